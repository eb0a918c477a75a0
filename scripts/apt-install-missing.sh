# shellcheck shell=bash
# Sourced by the install scripts. Each script collects the Debian packages it finds missing in
# the array need (need_command and need_file, or the shared lists below), then
# apt_install_missing WHO installs them, nothing when none is missing, through sudo when not root.
need=()

# need_command COMMAND PACKAGE: PACKAGE when COMMAND is not on the PATH.
need_command() {
    command -v "$1" >/dev/null 2>&1 || need+=("$2")
}

# need_file PATH PACKAGE: PACKAGE when PATH does not exist.
need_file() {
    [ -e "$1" ] || need+=("$2")
}

# The libraries the program links, found through pkg-config: libutf8proc, its Unicode data;
# libzip and expat, which read workbooks; libxlsxwriter, which writes them.
need_libraries() {
    need_command pkg-config pkg-config
    need_file /usr/include/utf8proc.h libutf8proc-dev
    need_file /usr/include/zip.h libzip-dev
    need_file /usr/include/expat.h libexpat1-dev
    need_file /usr/include/xlsxwriter.h libxlsxwriter-dev
}

# Building the program: CMake, make, the C++ compiler (g++ brings the C and C++ headers) and
# the libraries.
need_build_tools() {
    need_command cmake cmake
    need_command make make
    need_command g++ g++
    need_libraries
}

# Making the Debian package: the build tools, file (CPack's scan for the program's libraries) and
# dpkg-dev (dpkg-shlibdeps, which names them in the Depends field).
need_package_tools() {
    need_build_tools
    need_command file file
    need_command dpkg-shlibdeps dpkg-dev
}

# The web report in a real browser: Chromium, pdftotext and pdfinfo, Python 3 for the checks,
# and the fonts the page asks for first.
need_browser_tools() {
    need_command chromium chromium
    need_command pdftotext poppler-utils
    need_command python3 python3
    need_file /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf fonts-dejavu-core
}

# The shared-folder tests: a Samba server and OpenSSH's in a network namespace of their own
# (iproute2's ip), each share mounted twice through FUSE (fuse3's fusermount3) by smbnetfs and
# sshfs; smbclient, Samba's own client, to look at a share by hand.
need_share_tools() {
    need_command /usr/sbin/ip iproute2
    need_command fusermount3 fuse3
    need_command /usr/sbin/smbd samba
    need_command smbclient smbclient
    need_command smbnetfs smbnetfs
    need_command /usr/sbin/sshd openssh-server
    need_command sshfs sshfs
}

# The test suite and the pseudo-terminal harness it shares with the benchmarks: GoogleTest and
# GoogleMock (Debian packages them apart), libvterm (found through pkg-config), strace for the
# save fault tests, and Gnumeric's ssconvert, a second spreadsheet program that reads the
# exported workbooks back (about 90 MB without the recommended packages).
need_test_tools() {
    need_build_tools
    need_file /usr/include/gtest/gtest.h libgtest-dev
    need_file /usr/include/gmock/gmock.h libgmock-dev
    need_file /usr/include/vterm.h libvterm-dev
    need_command strace strace
    need_command ssconvert gnumeric
    need_command unzip unzip
    # The character map and locale source the screen tests build an ISO-8859-1 locale from.
    need_file /usr/share/i18n/charmaps/ISO-8859-1.gz locales
    need_share_tools
}

apt_install_missing() {
    local who=$1
    [ ${#need[@]} -eq 0 ] && return 0
    echo "$who: installing ${need[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "$who: need root (or sudo) to install: ${need[*]}" >&2
            return 1
        fi
    fi
    export DEBIAN_FRONTEND=noninteractive
    # Another install (a second make, unattended upgrades) may hold dpkg's lock: wait for it
    # rather than fail at once.
    local wait=(-o DPkg::Lock::Timeout=600)
    "${sudo[@]}" apt-get "${wait[@]}" update -q
    "${sudo[@]}" apt-get "${wait[@]}" install -y -q --no-install-recommends "${need[@]}"
}
