#!/usr/bin/env bash
# Installs, from Debian's packages, what building the program needs (make build, run, install,
# package): CMake, make, g++, pkg-config and the libraries the program links (libutf8proc).
# Only the missing pieces are installed, so a prepared machine pays nothing.
set -euo pipefail

# shellcheck source=scripts/apt-install-missing.sh
. "$(dirname "$0")/apt-install-missing.sh"
need_build_tools
apt_install_missing install-build-deps
