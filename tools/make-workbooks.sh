#!/usr/bin/env bash
# make-workbooks.sh: remakes the workbooks that the import tests read, in tests/data/workbooks/,
# as two spreadsheet programs save them. From the class list "Class 7B.csv" (names in several
# scripts, a total that is a formula, an empty row) and "Seniors.csv":
#   libreoffice.xlsx, libreoffice.ods  LibreOffice Calc, the one sheet "Class 7B";
#   gnumeric.xlsx, gnumeric.ods        Gnumeric, the sheets "Class 7B.csv" and "Seniors.csv";
# and beside each workbook WORKBOOK.csv, its first sheet as the same program exports it as CSV
# in UTF-8, the records that the workbook must import to. Needs libreoffice-calc-nogui and
# gnumeric (apt-get install --no-install-recommends libreoffice-calc-nogui gnumeric).
set -euo pipefail
[ $# -eq 0 ] || {
    echo "usage: $0" >&2
    exit 2
}
data=$(cd "$(dirname "$0")/../tests/data/workbooks" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data/Class 7B.csv" "$data/Seniors.csv" "$work/"
cd "$work"
export HOME=$work # LibreOffice's profile goes with the scratch folder

# CSV in: comma separated, double quotes, UTF-8 (76), from line 1, formulas evaluated.
# CSV out: the same, each text field quoted as the program does by default.
csv_in='44,34,76,1,,0,false,true,false,false,false,false,true'
csv_out='44,34,76'
for format in xlsx ods; do
    timeout 120 soffice --headless --infilter="Text - txt - csv (StarCalc):$csv_in" \
        --convert-to "$format" "Class 7B.csv" >/dev/null
    mv "Class 7B.$format" "libreoffice.$format"
    timeout 120 soffice --headless --convert-to "csv:Text - txt - csv (StarCalc):$csv_out" \
        "libreoffice.$format" >/dev/null
    mv libreoffice.csv "libreoffice.$format.csv"

    timeout 120 ssconvert --merge-to="gnumeric.$format" "Class 7B.csv" Seniors.csv 2>/dev/null
    timeout 120 ssconvert "gnumeric.$format" "gnumeric.$format.csv" 2>/dev/null
done
cp libreoffice.xlsx libreoffice.ods gnumeric.xlsx gnumeric.ods ./*.csv "$data/"
rm -f "$data/Class 7B.csv.csv"
ls -l "$data"
