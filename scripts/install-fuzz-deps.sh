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

if [ ${#need[@]} -eq 0 ]; then
    exit 0
fi

echo "install-fuzz-deps: installing ${need[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo=(sudo)
    else
        echo "install-fuzz-deps: need root (or sudo) to install: ${need[*]}" >&2
        exit 1
    fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${need[@]}"
