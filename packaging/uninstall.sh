#!/usr/bin/env bash
# make uninstall: removes from DESTDIR and PREFIX the files that make install puts there.
#   packaging/uninstall.sh BUILD_DIR DESTDIR PREFIX
# CMake's install_manifest.txt cannot say which files those are: every install rewrites it,
# CPack's own staging for make package too (which lists /usr/bin/scoredex). So the build is
# installed with the same PREFIX into a scratch directory, and each file found there is removed
# from DESTDIR. Directories stay, as they may hold other programs' files.
set -euo pipefail

build=$1
destdir=$2
prefix=$3
case $prefix in
/*) ;;
*)
    echo "uninstall: PREFIX must be an absolute path, not '$prefix'" >&2
    exit 1
    ;;
esac

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" >/dev/null

while IFS= read -r path; do
    target="$destdir/$path"
    if [ -e "$target" ] || [ -L "$target" ]; then
        echo "-- Removing: $target"
        rm -f -- "$target"
    fi
done < <(cd "$scratch" && find . \( -type f -o -type l \) -printf '%P\n' | sort)
