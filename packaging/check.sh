#!/usr/bin/env bash
# Checks what users get: `make install` into a staging directory, the manual page's lint, the
# Debian package's fields, contents, bash completion, hardening, copyright, changelog and
# lintian report, then `make uninstall`. The installed and the packaged program each add a
# record from a script, so a broken binary fails here too.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    echo "check-package: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(scoredex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"
# CHANGELOG.md's headings, newest first, as "VERSION DAY" lines.
releases=$(sed -n 's/^## \([0-9.]*\) - \([0-9-]*\).*/\1 \2/p' CHANGELOG.md)
[ "$(sed -n '1s/ .*//p' <<<"$releases")" = "$version" ] || fail "CHANGELOG.md's newest entry is not $version"
release_day=$(sed -n '1s/.* //p' <<<"$releases")
pkg_dir=${PKG_DIR:-build-pkg}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the program at $1 with a script that adds one record, in a home of its own, and checks
# the 76-byte record it saves: "Ann", then 90 80 70 60 50 and the total 350, little-endian.
adds_a_record() {
    local home="$work/home-$2"
    mkdir -p "$home"
    printf '1\nAnn 90 80 70 60 50\nn\n5\n' |
        env -i PATH=/usr/bin:/bin HOME="$home" "$1" >/dev/null ||
        fail "$1 exited with status $?"
    local file="$home/.local/share/scoredex/scoredex.bin"
    [ -f "$file" ] || fail "$1 saved no data file at $file"
    [ "$(stat -c %s "$file")" -eq 76 ] || fail "$file is not one 76-byte record"
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 416e6e00 ] ||
        fail "$file does not start with the name Ann"
    [ "$(od -An -j 64 -tx1 "$file" | tr -d ' \n')" = 5a00500046003c0032005e01 ] ||
        fail "$file does not hold the marks 90 80 70 60 50 and the total 350"
}

# Exports the record that adds_a_record saved with the program at $1 as an .xlsx workbook, and
# imports it again: the program finds its workbook helper where it was installed.
exports_a_workbook() {
    local home="$work/home-$2"
    env -i PATH=/usr/bin:/bin HOME="$home" "$1" export --format=xlsx -o "$home/class.xlsx" ||
        fail "$1 export --format=xlsx exited with status $?"
    [ "$(head -c 2 "$home/class.xlsx")" = PK ] || fail "$1 exported no workbook"
    env -i PATH=/usr/bin:/bin HOME="$home" "$1" import "$home/class.xlsx" 2>/dev/null ||
        fail "$1 import of its own workbook exited with status $?"
    [ "$(stat -c %s "$home/.local/share/scoredex/scoredex.bin")" -eq 152 ] ||
        fail "$1 did not import the record of its own workbook"
}

echo "== make install DESTDIR=... PREFIX=/opt/scoredex"
stage="$work/stage"
make --no-print-directory install DESTDIR="$stage" PREFIX=/opt/scoredex >"$work/install.log" 2>&1 ||
    {
        cat "$work/install.log"
        fail "make install failed"
    }
expected_installed=$'opt/scoredex/bin/scoredex\nopt/scoredex/libexec/scoredex/scoredex-workbook\nopt/scoredex/share/bash-completion/completions/scoredex\nopt/scoredex/share/man/man1/scoredex.1'
installed=$(cd "$stage" && find . -type f -printf '%P\n' | sort)
[ "$installed" = "$expected_installed" ] ||
    fail "make install put these files in DESTDIR:"$'\n'"$installed"$'\n'"expected:"$'\n'"$expected_installed"
[ -x "$stage/opt/scoredex/bin/scoredex" ] || fail "the installed program is not executable"
adds_a_record "$stage/opt/scoredex/bin/scoredex" installed
exports_a_workbook "$stage/opt/scoredex/bin/scoredex" installed
cmp -s "$stage/opt/scoredex/share/bash-completion/completions/scoredex" completion/scoredex ||
    fail "the installed bash completion differs from completion/scoredex"
man_note="make install: man scoredex needs the man command, which is missing: install man-db"
if grep -qF "$man_note" "$work/install.log"; then fail "make install says man is missing, but it is there"; fi
# Where man is missing (a minimal system), make install says what reads the page. The same
# install again, with a PATH of links to every command but man.
no_man="$work/no-man"
mkdir "$no_man"
for tool in /usr/local/bin/* /usr/bin/* /bin/*; do
    name=${tool##*/}
    [ "$name" = man ] || [ -e "$no_man/$name" ] || ln -s "$tool" "$no_man/$name"
done
PATH=$no_man make --no-print-directory install DESTDIR="$work/stage-no-man" PREFIX=/opt/scoredex \
    >"$work/install-no-man.log" 2>&1 || {
    cat "$work/install-no-man.log"
    fail "make install without man failed"
}
grep -qxF "$man_note" "$work/install-no-man.log" ||
    fail "make install without man does not say that man scoredex needs man-db"

echo "== the manual page"
# The version and the day come from the build: man/scoredex.1 names neither itself.
grep -qx '\.TH SCOREDEX 1 @SCOREDEX_RELEASE_DATE@ "scoredex @PROJECT_VERSION@" "User Commands"' \
    man/scoredex.1 || fail "man/scoredex.1's .TH line does not take the version from the build"
page=$pkg_dir/man/scoredex.1
grep -qx "\.TH SCOREDEX 1 $release_day \"scoredex $version\" \"User Commands\"" "$page" ||
    fail "$page's .TH line does not name version $version of $release_day"
grep -q '@[A-Z_]*@' "$page" && fail "$page holds a placeholder the build did not fill in"
for section in NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT '"EXIT STATUS"' '"DATA FILE FORMAT"' \
    '"SCRIPTED USE"'; do
    grep -qx "\.SH $section" "$page" || fail "$page has no $section section"
done
groff_warnings=$(groff -ww -man -z "$page" 2>&1)
[ -z "$groff_warnings" ] || fail "groff -ww warns about $page:"$'\n'"$groff_warnings"
if command -v mandoc >/dev/null 2>&1; then
    mandoc -T lint "$page" || fail "mandoc -T lint reports the messages above for $page"
fi
man_warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "man -l $page warns:"$'\n'"$man_warnings"

echo "== make package"
make --no-print-directory package >"$work/package.log" 2>&1 ||
    {
        cat "$work/package.log"
        fail "make package failed"
    }
arch=$(dpkg --print-architecture)
deb=$pkg_dir/scoredex_${version}_${arch}.deb
[ -f "$deb" ] || fail "make package made no $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = scoredex ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ "$(field Section)" = education ] || fail "Section is $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
    fail "Maintainer '$(field Maintainer)' is not Name <address>"
# dpkg-shlibdeps finds the C and C++ runtime libraries the binary links, libutf8proc, and the
# workbook libraries: libzip, expat and libxlsxwriter.
for library in libc6 libstdc++6 libutf8proc2 libzip4 libexpat1 libxlsxwriter4; do
    [[ ", $(field Depends)" == *", $library "* ]] || fail "Depends '$(field Depends)' lacks $library"
done

# Where dpkg-shlibdeps is missing CPack skips the library scan, warns, and would make a package
# with no Depends field; the build fails instead and leaves no package behind. The same build
# again with the scan turned off shows it.
cp "$deb" "$work/package.deb"
if (cd "$pkg_dir" && cpack -G DEB -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF) >"$work/no-shlibdeps.log" 2>&1; then
    cat "$work/no-shlibdeps.log"
    fail "make package succeeded without dpkg-shlibdeps"
fi
grep -q 'would have no Depends field' "$work/no-shlibdeps.log" ||
    {
        cat "$work/no-shlibdeps.log"
        fail "make package without dpkg-shlibdeps failed for another reason"
    }
[ ! -e "$deb" ] || fail "make package without dpkg-shlibdeps left $deb in place"
mv "$work/package.deb" "$deb"

contents=$(dpkg-deb -c "$deb")
expected_contents=$'./usr/bin/scoredex\n./usr/libexec/scoredex/scoredex-workbook\n./usr/share/bash-completion/completions/scoredex\n./usr/share/doc/scoredex/changelog.gz\n./usr/share/doc/scoredex/copyright\n./usr/share/man/man1/scoredex.1.gz'
packaged=$(grep -v '/$' <<<"$contents" | sed 's/.* //' | sort)
[ "$packaged" = "$expected_contents" ] ||
    fail "$deb holds these files:"$'\n'"$packaged"$'\n'"expected:"$'\n'"$expected_contents"
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/scoredex$' <<<"$contents" ||
    fail "./usr/bin/scoredex is not root's with mode 0755"
if grep -v ' root/root ' <<<"$contents"; then fail "files above are not owned by root"; fi

unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
for program in usr/bin/scoredex usr/libexec/scoredex/scoredex-workbook; do
    [ "$(file -b "$unpacked/$program" | grep -c 'not stripped')" -eq 0 ] ||
        fail "the packaged $program is not stripped"
done
zcat "$unpacked/usr/share/man/man1/scoredex.1.gz" | cmp -s - "$page" ||
    fail "the packaged manual page differs from $page"
adds_a_record "$unpacked/usr/bin/scoredex" packaged
exports_a_workbook "$unpacked/usr/bin/scoredex" packaged

echo "== the bash completion"
completion="$unpacked/usr/share/bash-completion/completions/scoredex"
cmp -s "$completion" completion/scoredex || fail "the packaged bash completion differs from completion/scoredex"
./packaging/check-completion.sh "$completion" || fail "the packaged bash completion does not complete as it should"

echo "== hardening"
# What lintian checks too, said plainly: full RELRO, immediate binding, a position-independent
# executable, stack canaries, and every file compiled with the fortified libc calls.
for elf in "$unpacked/usr/bin/scoredex" "$unpacked/usr/libexec/scoredex/scoredex-workbook"; do
    readelf -lW "$elf" | grep -q GNU_RELRO || fail "$elf has no read-only relocations (RELRO)"
    readelf -dW "$elf" | grep -q 'FLAGS.*BIND_NOW' || fail "$elf is not linked with -z now"
    readelf -dW "$elf" | grep -q 'FLAGS_1.*PIE' || fail "$elf is not a position-independent executable"
    # grep reads all of nm's output: with -q it would stop at the match, and nm, still writing,
    # would die of SIGPIPE and fail the pipeline.
    nm -D "$elf" | grep ' __stack_chk_fail' >/dev/null || fail "$elf has no stack protector"
done
unfortified=$(grep '"command"' "$pkg_dir/compile_commands.json" |
    grep -v -- '-D_FORTIFY_SOURCE=2 .*-fstack-protector-strong\|-fstack-protector-strong .*-D_FORTIFY_SOURCE=2' || true)
[ -z "$unfortified" ] || fail "built without -D_FORTIFY_SOURCE=2 -fstack-protector-strong:"$'\n'"$unfortified"

echo "== the copyright file and the changelog"
doc="$unpacked/usr/share/doc/scoredex"
cmp -s "$doc/copyright" packaging/copyright || fail "the packaged copyright differs from packaging/copyright"
[ "$(head -n 1 packaging/copyright)" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "packaging/copyright is not in the machine-readable format"
grep -qx 'Files: \*' packaging/copyright || fail "packaging/copyright has no Files: * paragraph"
[ "$(grep -c '^License: Expat$' packaging/copyright)" -eq 2 ] ||
    fail "packaging/copyright does not name the Expat licence for Files: * and give its text"
# The licence text, indented and with "." for blank lines, is LICENSE's from its first sentence.
sed -n '/^License: Expat$/{n;:text;/^ /{s/^ //;s/^\.$//;p;n;b text}}' packaging/copyright |
    sed -n '/^Permission/,$p' >"$work/licence"
sed -n '/^Permission/,$p' LICENSE | cmp -s - "$work/licence" ||
    fail "the licence text in packaging/copyright differs from LICENSE"
grep -qx 'Copyright (c) 2026 the scoredex developers' LICENSE || fail "LICENSE names no copyright holder"

gzip -dc "$doc/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "the packaged changelog's newest entry is not $version"
[ "$(dpkg-parsechangelog -l "$work/changelog" --format rfc822 --all | sed -n 's/^Version: //p')" = \
    "$(cut -d ' ' -f 1 <<<"$releases")" ] ||
    fail "the packaged changelog's versions are not CHANGELOG.md's"
[ "$(date -u -d "@$(dpkg-parsechangelog -l "$work/changelog" -S Timestamp)" +%F)" = "$release_day" ] ||
    fail "the packaged changelog's newest entry is not dated $release_day"

echo "== lintian --pedantic"
# Every tag counts, info and pedantic ones too. Its status tells only whether it ran; the tags
# are read from its report.
status=0
lintian --pedantic --display-info --fail-on none "$deb" >"$work/lintian.log" 2>&1 ||
    status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian could not check $deb (status $status)"
# But one: a "misspelling" in the programs that is the start of the word lintian offers for it
# ("mor more", "nam name") is the first bytes of a short literal that the compiler stores as
# an immediate operand of its instructions, the rest in the next one; no text holds it.
grep -Ev '^I: scoredex: spelling-error-in-binary ([a-z]+) \1[a-z]+ \[usr/(bin/scoredex|libexec/scoredex/scoredex-workbook)\]$' \
    "$work/lintian.log" >"$work/lintian-tags.log" || true
if grep -q '^[A-Z]: ' "$work/lintian-tags.log"; then
    fail "lintian reports the tags above for $deb"
fi

echo "== make uninstall DESTDIR=... PREFIX=/opt/scoredex"
# A file of another program's beside ours must stay; make package ran since make install, so
# this also shows that CPack's own staging does not steer what is removed.
touch "$stage/opt/scoredex/bin/other-program"
make --no-print-directory uninstall DESTDIR="$stage" PREFIX=/opt/scoredex >"$work/uninstall.log" 2>&1 ||
    {
        cat "$work/uninstall.log"
        fail "make uninstall failed"
    }
left=$(cd "$stage" && find . -type f -printf '%P\n' | sort)
[ "$left" = opt/scoredex/bin/other-program ] ||
    fail "make uninstall left these files in DESTDIR:"$'\n'"$left"$'\n'"expected only opt/scoredex/bin/other-program"

echo "check-package: $deb, make install and make uninstall are in order"
