# workbook-scratch.sh: the set-up that the scripts remaking the test workbooks share
# (make-workbooks.sh, make-writer-workbooks.sh), sourced by each under `set -euo pipefail`. It
# refuses any argument the script was given, sets `data` to tests/data/workbooks, where the
# class lists are read and the workbooks go, and `work` to a scratch folder that goes when the
# script ends. `into_scratch LIST...` then copies the lists from `data` into it and goes there,
# with HOME there too, so that the programs' profiles go with it.
# shellcheck shell=bash
[ $# -eq 0 ] || {
    echo "usage: $0" >&2
    exit 2
}
data=$(cd "$(dirname "$0")/../tests/data/workbooks" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

into_scratch() {
    local list
    for list in "$@"; do cp "$data/$list" "$work/"; done
    cd "$work" || exit
    export HOME=$work
}
