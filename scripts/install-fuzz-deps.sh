#!/usr/bin/env bash
# Installs, from Debian's packages, what building and running the fuzz targets needs: clang 14
# and its runtimes (libFuzzer, the sanitizers), llvm-symbolizer for readable stacks, CMake and
# make. Only the missing pieces are installed, so a prepared machine pays nothing.
set -euo pipefail

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v make >/dev/null 2>&1 || need+=(make)
command -v clang++-14 >/dev/null 2>&1 || need+=(clang-14)
compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' >/dev/null ||
    need+=(libclang-rt-14-dev)
[ -x /usr/lib/llvm-14/bin/llvm-symbolizer ] || need+=(llvm-14)

# shellcheck source=scripts/apt-install-missing.sh
. "$(dirname "$0")/apt-install-missing.sh"
apt_install_missing install-fuzz-deps "${need[@]}"
