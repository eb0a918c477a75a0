#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing scoredex needs,
# but only the pieces that are missing, so a prepared machine pays nothing.
set -euo pipefail

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
command -v pkg-config >/dev/null 2>&1 || need+=(pkg-config)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/vterm.h ] || need+=(libvterm-dev)
command -v clang-format >/dev/null 2>&1 || need+=(clang-format)
command -v run-clang-tidy >/dev/null 2>&1 || need+=(clang-tidy)
command -v strace >/dev/null 2>&1 || need+=(strace)
# make bench, make package and its check.
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
command -v file >/dev/null 2>&1 || need+=(file)
command -v man >/dev/null 2>&1 || need+=(man-db)
command -v groff >/dev/null 2>&1 || need+=(groff-base)
command -v mandoc >/dev/null 2>&1 || need+=(mandoc)
command -v lintian >/dev/null 2>&1 || need+=(lintian)

# shellcheck source=scripts/apt-install-missing.sh
. "$(dirname "$0")/apt-install-missing.sh"
apt_install_missing install-test-deps "${need[@]}"
