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

if [ ${#need[@]} -eq 0 ]; then
    exit 0
fi

echo "install-test-deps: installing ${need[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo=(sudo)
    else
        echo "install-test-deps: need root (or sudo) to install: ${need[*]}" >&2
        exit 1
    fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${need[@]}"
