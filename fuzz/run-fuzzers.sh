#!/usr/bin/env bash
# Runs each fuzz target for a bounded time and prints what it did.
#   fuzz/run-fuzzers.sh BUILD_DIR SECONDS [FIGURES_FILE]
# The repository's corpus is read as seed only: new units go to a temporary directory that is
# removed at the end. A crash input is kept in BUILD_DIR/artifacts/; to keep it as a regression
# test, copy it to fuzz/regressions/<target>/. With FIGURES_FILE the table is written there too.
set -euo pipefail

build=$(cd "$1" && pwd)
seconds=$2
figures=${3:-}
repo=$(cd "$(dirname "$0")/.." && pwd)
# The whole-program target is not fuzzed here: at about 60 runs a second it reached no line that
# the tests and the other targets miss. Its corpus is still replayed by make test
# (fuzz_replay_program); build-fuzz/fuzz/fuzz_program can be run by hand.
targets=(classlist datafile lineeditor lineinput safetext settings textwidth versions workbook)

# The targets save files and fsync them; on tmpfs that costs nothing.
base=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
work=$(mktemp -d "$base/scoredex-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Whatever a killed target leaves in its temporary directory goes with $work.
export TMPDIR="$work/tmp"
mkdir "$TMPDIR"
artifacts="$build/artifacts"
mkdir -p "$artifacts"
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

# -max_len: the data file target needs room for more than 100 records, the workbook target for
# the workbooks that spreadsheet programs save.
declare -A extra=(
    [classlist]="-max_len=4096"
    [datafile]="-max_len=8192"
    [lineeditor]="-max_len=1024"
    [lineinput]="-max_len=4096"
    [program]="-max_len=1024 -len_control=0"
    [safetext]="-max_len=1024"
    [settings]="-max_len=4096"
    [textwidth]="-max_len=512"
    [versions]="-max_len=2048"
    [workbook]="-max_len=16384"
)

table="| target | seconds | executions | corpus | crashes |"$'\n'"|---|---|---|---|---|"
failed=()
for target in "${targets[@]}"; do
    binary="$build/fuzz/fuzz_$target"
    [ -x "$binary" ] || { echo "run-fuzzers: $binary is not built" >&2; exit 1; }
    mkdir "$work/$target"
    dict=()
    [ -f "$repo/fuzz/dict/$target.dict" ] && dict=("-dict=$repo/fuzz/dict/$target.dict")
    log="$work/$target.log"
    echo "run-fuzzers: $target for ${seconds}s"
    status=0
    start=$(date +%s)
    # shellcheck disable=SC2086  # extra holds several options
    "$binary" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" "${dict[@]}" ${extra[$target]} \
        "$work/$target" "$repo/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    took=$(($(date +%s) - start))
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1 || true)
    corpus=$(grep -o 'corp: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2 || true)
    [ -n "$executions" ] || executions=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#' || true)
    crashes=$(grep -c 'Test unit written to' "$log" || true)
    if [ "$status" -ne 0 ]; then
        failed+=("$target")
        [ "$crashes" -gt 0 ] || crashes=1
        echo "run-fuzzers: $target failed (status $status); the end of its log:" >&2
        tail -n 60 "$log" >&2
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true
    table+=$'\n'"| $target | $took | ${executions:-?} | ${corpus:-?} | $crashes |"
done

echo
echo "$table"
[ -z "$figures" ] || echo "$table" >"$figures"
if [ ${#failed[@]} -gt 0 ]; then
    echo "run-fuzzers: failed: ${failed[*]}; inputs in $artifacts" >&2
    exit 1
fi
