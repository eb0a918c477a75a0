#!/usr/bin/env bash
# Installs, from Debian's packages, what make bench, screenshots and check-readme need: the
# test tools (the pseudo-terminal harness uses GoogleTest and libvterm; the screen figures run
# the program under strace) and Google Benchmark. Only the missing pieces are installed.
set -euo pipefail

# shellcheck source=scripts/apt-install-missing.sh
. "$(dirname "$0")/apt-install-missing.sh"
need_test_tools
need_file /usr/include/benchmark/benchmark.h libbenchmark-dev
apt_install_missing install-bench-deps
