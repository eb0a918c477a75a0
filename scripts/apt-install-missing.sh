# shellcheck shell=bash
# Sourced by the install scripts: apt_install_missing WHO PACKAGE... installs the packages
# named (none when the list is empty) from Debian's archive, through sudo when not root.
apt_install_missing() {
    local who=$1
    shift
    [ $# -eq 0 ] && return 0
    echo "$who: installing $*"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "$who: need root (or sudo) to install: $*" >&2
            return 1
        fi
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "$@"
}
