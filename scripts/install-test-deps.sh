#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing scoredex needs (make deps, test,
# test-sanitize): the build tools and libraries, GoogleTest, libvterm, strace, the locale
# sources, Gnumeric's ssconvert, and the servers and FUSE clients of the shared-folder tests.
# Only the missing pieces are installed, so a prepared machine pays nothing.
set -euo pipefail

# shellcheck source=scripts/apt-install-missing.sh
. "$(dirname "$0")/apt-install-missing.sh"
need_test_tools
apt_install_missing install-test-deps
