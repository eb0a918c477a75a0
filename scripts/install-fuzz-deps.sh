#!/usr/bin/env bash
# Installs, from Debian's packages, what building and running the fuzz targets needs: clang 14
# and its runtimes (libFuzzer, the sanitizers), llvm-symbolizer for readable stacks, CMake,
# make and the libraries the program links (libutf8proc, libzip, expat, libxlsxwriter). Only the
# missing pieces are installed, so a prepared machine pays nothing.
set -euo pipefail

# shellcheck source=scripts/apt-install-missing.sh
. "$(dirname "$0")/apt-install-missing.sh"
need_command cmake cmake
need_command make make
need_libraries
need_command clang++-14 clang-14
compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' >/dev/null ||
    need+=(libclang-rt-14-dev)
need_file /usr/lib/llvm-14/bin/llvm-symbolizer llvm-14
apt_install_missing install-fuzz-deps
