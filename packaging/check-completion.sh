#!/usr/bin/env bash
# Checks the bash completion file given: it parses, it registers _scoredex for scoredex, and
# _scoredex, called as bash calls it (COMP_WORDS, COMP_CWORD), completes each line of the
# table below in a directory of known files; after -f only folders and .bin files.
#   packaging/check-completion.sh FILE
set -euo pipefail
export LC_ALL=C
file=$(realpath "$1")

fail() {
    echo "check-completion: $*" >&2
    exit 1
}

bash -n "$file" || fail "$file does not parse"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch 'class 1a.bin' notes.csv OLD.BIN bin.csv
mkdir sub

# shellcheck source=completion/scoredex
. "$file"
[[ "$(complete -p scoredex)" == "complete -F _scoredex scoredex" ]] ||
    fail "$file does not register _scoredex for scoredex: $(complete -p scoredex 2>&1)"

# Each case: the completions expected, sorted and joined by "|"; whether "=" splits words
# (split: as bash sets COMP_WORDBREAKS; whole: "=" taken out of it); then the words, the last
# one being completed, split at "=" as bash splits them.
failures=0
check() {
    local expected=$1 breaks=$2
    shift 2
    COMP_WORDS=(scoredex "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMP_WORDBREAKS=$' \t\n"\'@><=;|&(:'
    [ "$breaks" = split ] || COMP_WORDBREAKS=${COMP_WORDBREAKS//=/}
    COMPREPLY=()
    # As in an interactive shell: a compgen that finds nothing does not end the function.
    set +e
    _scoredex
    set -e
    local got
    got=$( ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|')
    if [ "$got" != "$expected" ]; then
        echo "check-completion: 'scoredex $*' ($breaks) completes to '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
}

check 'export' split ex
check 'add|delete|edit|export|history|import|list|redo|report|restore|settings|undo' split ''
check 'redo|report|restore' split re
check 'report' split rep
check 'undo' split un
check 'history' split hi
check '--file=|--help|--version|-V|-f|-h' split -
check '--file=' split --f
check 'OLD.BIN|class 1a.bin|sub' split -f ''
check 'class 1a.bin' split -f cl
check 'sub' split -f s
check '' split -f no
check 'OLD.BIN|class 1a.bin|sub' split --file =
check '' split --file = no
check 'class 1a.bin' split --file = c
check '--file=class 1a.bin' whole --file=cl
check '' whole --file=no
check '-fclass 1a.bin' split -fcl
check '' split -fno
check '-fsub' split -fs
check 'report' split -f notes.csv rep
check 'export' split --file = notes.csv ex
check '--format=|--output=|--subjects=|-o' split export -
check 'notes.csv' split export -o no
check 'OLD.BIN|bin.csv|class 1a.bin|notes.csv|sub' split export -o ''
check 'sub' split export --output = su
check '' split export ''
check 'notes.csv' split import no
check 'OLD.BIN|bin.csv|class 1a.bin|notes.csv|sub' split import ''
check '' split import notes.csv ''
check '--cards|--format=|--output=|--page-length=|--pass=|--school=|--sort=|--student=|--subjects=|--teacher=|--title=|--width=|-o' split report -
check '--page-length=|--pass=' split report --pa
check 'html|text' split report --format =
check '--format=html' whole report --format=h
check 'notes.csv' split report -o no
check 'notes.csv' split report --output = no
check '' split report --title = ''
check '' split report --pass 5
check 'redo|report|restore' split --file = notes.csv re
check '--sheet=|--subjects=' split import --s
check '--subjects=' split import --su
check 'csv|xlsx' split export --format =
check '--format=xlsx' whole export --format=x
check 'notes.csv' split import --sheet 'Class 7B' no
check '' split import --sheet = ''
check 'notes.csv' split import --subjects A,B,C,D,E no
check '' split import --subjects = A,B,C,D,E notes.csv ''
check '--subjects=' split export --su
check 'name|serial|surname|total' split report --sort =
check 'name' split report --sort = n
check '--sort=serial|--sort=surname' whole report --sort=s
check '--sort=surname' whole report --sort=su
check 'total' split report --sort t
check '' split export --sort = n
check 'class 1a.bin' split -f notes.csv report -f cl
check 'settings' split se
check '--grades=|--pass=|--range=|--school=|--subjects=|--teacher=|--title=' split settings -
check '--pass=' split settings --p
check '' split settings --grades = ''
check '' split report --student = ''
check '--width=' whole report --wi
check '' split settings --title = ''
check '' split settings ''
check 'add' split ad
check 'delete' split de
check 'edit|export' split e
check 'list' split li
check '' split add ''
check '' split add Ann 5 ''
check '--name=' split edit -
check '' split edit ''
check 'Sub1=|Sub2=|Sub3=|Sub4=|Sub5=' split edit 3 ''
check 'Sub1=|Sub2=|Sub3=|Sub4=|Sub5=' split edit --name = Anna 3 Su
check '' split edit --name = ''
check '' split delete ''
check '--sort=' split list -
check 'name|serial|total' split list --sort =
check '--sort=name' whole list --sort=n
check '' split list ''
[ "$failures" -eq 0 ] || fail "$failures of the completions above are wrong"
echo "check-completion: $file completes as expected"
