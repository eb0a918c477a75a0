#!/usr/bin/env bash
# Installs, from Debian's packages, what make bench needs: the test tools (the benchmark drives
# the program through the tests' pseudo-terminal harness, which uses GoogleTest and libvterm,
# and counts a save's system calls under strace). Only the missing pieces are installed.
set -euo pipefail

# shellcheck source=scripts/apt-install-missing.sh
. "$(dirname "$0")/apt-install-missing.sh"
need_test_tools
apt_install_missing install-bench-deps
