#!/usr/bin/env bash
# Installs, from Debian's packages, what building the program needs (make build, run, install):
# CMake, make, g++, pkg-config and the libraries the program links (libutf8proc, libzip, expat,
# libxlsxwriter); with the argument "package" (make package) also file and dpkg-dev, which CPack
# needs to name the libraries the package depends on. Only the missing pieces are installed, so
# a prepared machine pays nothing.
set -euo pipefail

# shellcheck source=scripts/apt-install-missing.sh
. "$(dirname "$0")/apt-install-missing.sh"
case ${1:-} in
"") need_build_tools ;;
package) need_package_tools ;;
*)
    echo "usage: $0 [package]" >&2
    exit 2
    ;;
esac
apt_install_missing install-build-deps
