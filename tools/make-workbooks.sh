#!/usr/bin/env bash
# make-workbooks.sh: remakes the workbooks that the import tests read, in tests/data/workbooks/,
# as two spreadsheet programs save them. From the class list "Class 7B.csv" (names in several
# scripts, a total that is a formula, an empty row) and "Seniors.csv":
#   libreoffice.xlsx, libreoffice.ods  LibreOffice Calc, the one sheet "Class 7B";
#   gnumeric.xlsx, gnumeric.ods        Gnumeric, the sheets "Class 7B.csv" and "Seniors.csv";
# and beside each workbook WORKBOOK.csv, its first sheet as the same program exports it as CSV
# in UTF-8, the records that the workbook must import to. From the lists as a teacher lays them
# out, "Class 9C.csv" (a title above the header, Surname and First name, English before Maths,
# an Average that is a formula, Comments), "Class 9C edited.csv" (three marks corrected, a
# student added), "Marks 9C.csv" (Student, a 105, an empty cell) and "Notes.csv" (no names):
#   gnumeric-9c.xlsx, gnumeric-9c.ods  Gnumeric, the sheets "Notes.csv" and "Class 9C.csv";
#   gnumeric-9c-edited.ods             Gnumeric, "Class 9C edited.csv";
#   gnumeric-marks.xlsx                Gnumeric, "Marks 9C.csv";
#   libreoffice-9c.xlsx, libreoffice-9c.ods, libreoffice-marks.ods, libreoffice-9c-edited.xlsx
#                                      LibreOffice Calc, the one sheet of each list.
# Needs libreoffice-calc-nogui and gnumeric (apt-get install --no-install-recommends
# libreoffice-calc-nogui gnumeric).
set -euo pipefail
# shellcheck source=tools/workbook-scratch.sh
. "$(dirname "$0")/workbook-scratch.sh"
into_scratch "Class 7B.csv" Seniors.csv "Class 9C.csv" "Class 9C edited.csv" "Marks 9C.csv" \
    Notes.csv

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
# The lists as a teacher lays them out.
libreoffice() { # LIST FORMAT WORKBOOK
    timeout 120 soffice --headless --infilter="Text - txt - csv (StarCalc):$csv_in" \
        --convert-to "$2" "$1" >/dev/null
    mv "${1%.csv}.$2" "$3"
}
libreoffice "Class 9C.csv" xlsx libreoffice-9c.xlsx
libreoffice "Class 9C.csv" ods libreoffice-9c.ods
libreoffice "Marks 9C.csv" ods libreoffice-marks.ods
libreoffice "Class 9C edited.csv" xlsx libreoffice-9c-edited.xlsx
for format in xlsx ods; do
    timeout 120 ssconvert --merge-to="gnumeric-9c.$format" Notes.csv "Class 9C.csv" 2>/dev/null
done
timeout 120 ssconvert "Class 9C edited.csv" gnumeric-9c-edited.ods 2>/dev/null
timeout 120 ssconvert "Marks 9C.csv" gnumeric-marks.xlsx 2>/dev/null
cp libreoffice.xlsx libreoffice.ods gnumeric.xlsx gnumeric.ods libreoffice-9c.xlsx \
    libreoffice-9c.ods libreoffice-marks.ods libreoffice-9c-edited.xlsx gnumeric-9c.xlsx \
    gnumeric-9c.ods gnumeric-9c-edited.ods gnumeric-marks.xlsx "$data/"
cp libreoffice.xlsx.csv libreoffice.ods.csv gnumeric.xlsx.csv gnumeric.ods.csv "$data/"
rm -f "$data/Class 7B.csv.csv"
ls -l "$data"
