#!/usr/bin/env bash
# shellcheck disable=SC2016 # the backquotes in patterns are the README's, not the shell's
# Checks that the README's table of make targets says, for each target, the Debian packages
# that its install scripts (scripts/install-*-deps.sh, run by the Makefile's recipe and by the
# targets it depends on) would install on a machine that has none of them.
#   tools/check-readme-deps.sh [README]
set -euo pipefail
cd "$(dirname "$0")/.."
readme=${1:-README.md}

fail() {
    echo "check-readme-deps: $*" >&2
    exit 1
}

# Each script run with every test answering "missing", printing its list instead of installing.
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
cp scripts/install-*-deps.sh "$sandbox"/
cat >"$sandbox/apt-install-missing.sh" <<EOF
# shellcheck shell=bash
. "$PWD/scripts/apt-install-missing.sh"
need_command() { need+=("\$2"); }
need_file() { need+=("\$2"); }
compgen() { return 1; }
apt_install_missing() { printf '%s\n' "\${need[@]}"; }
EOF

# The packages of "./scripts/install-NAME-deps.sh [ARG]", one a line.
script_packages() {
    bash "$sandbox/$(basename "$1")" ${2:+"$2"}
}

# The packages that `make TARGET` installs: its prerequisites' and its recipe's, one a line.
target_packages() {
    local target=$1 prerequisites line script argument
    prerequisites=$(sed -n "s/^$target:\(.*\)$/\1/p" Makefile)
    for line in $prerequisites; do target_packages "$line"; done
    # The recipe: the tab-indented lines after the target's own.
    while read -r script argument; do
        script_packages "$script" "$argument"
    done < <(awk -v target="$target:" '
        index($0, target) == 1 { inside = 1; next }
        inside && /^\t/ { if ($1 ~ /^\.\/scripts\/install-.*-deps\.sh$/) print $1, $2; next }
        { inside = 0 }' Makefile)
}

# The packages a row of the README's table names, one a line: its backquoted words, and those
# of the row of a target it names as "as `make OTHER`".
row_packages() {
    local row installs reference other
    row=$(grep -E "^\| \`make $1\` \|" "$readme" | head -1)
    [ -n "$row" ] || fail "$readme has no row for make $1"
    installs=${row%|}
    installs=${installs##*|}
    if [[ $installs =~ as\ \`make\ ([a-z-]+)\` ]]; then
        reference=${BASH_REMATCH[0]}
        other=${BASH_REMATCH[1]}
        installs=${installs/"$reference"/}
        row_packages "$other"
    fi
    grep -o '`[^`]*`' <<<"$installs" | tr -d '`' || true
}

failures=0
targets=$(grep -oE '^\| `make [a-z-]+` \|' "$readme" | sed -E 's/^\| `make ([a-z-]+)` \|/\1/')
[ -n "$targets" ] || fail "$readme has no table of make targets"
for target in $targets; do
    grep -q "^$target:" Makefile || fail "$readme names make $target, which the Makefile lacks"
    want=$(target_packages "$target" | sort -u | paste -sd ' ')
    said=$(row_packages "$target" | sort -u | paste -sd ' ')
    if [ "$want" != "$said" ]; then
        echo "check-readme-deps: $readme says make $target installs '$said'; its scripts install '$want'" >&2
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || fail "$failures of the rows of $readme's table are not the scripts' lists"
echo "check-readme-deps: $readme names what each make target installs"
