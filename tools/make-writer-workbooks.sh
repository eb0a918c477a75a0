#!/usr/bin/env bash
# make-writer-workbooks.sh: remakes the workbooks that the import tests read as the libraries
# schools' systems write them, in tests/data/workbooks/, from the class list "Class 7B.csv"
# (Name, five subjects, a Total that is the sum of the marks):
#   sheetjs-formulas.ods       SheetJS: every Maths mark a formula (of:=80+1) it did not work
#                              out, stored as 0;
#   sheetjs-flat.fods          SheetJS: the list as a flat OpenDocument file;
#   sheetjs-formulas.xlsx      SheetJS: Total as <f>SUM(B2:F2)</f> and each Maths mark as
#                              <f>80+1</f>, with no stored values;
#   sheetjs-hidden.xlsx        SheetJS: a hidden first sheet "Notes", then "Class 7B";
#   exceljs-formulas.xlsx      exceljs: a hidden first sheet, then Total and Maths as formulas
#                              with no stored values;
#   exceljs-picture.xlsx       exceljs: the same with a picture of just over 1 MiB on the sheet;
#   xlsx-populate-formulas.xlsx, excel4node-formulas.xlsx
#                              xlsx-populate and excel4node: the same as exceljs's, no picture;
#   calligra.ods               Calligra Sheets, "Class 7B.csv" as it is.
# Needs node and npm, the libraries installed at the versions below in a scratch folder, and
# calligrasheets (apt-get install --no-install-recommends calligrasheets).
set -euo pipefail
# shellcheck source=tools/workbook-scratch.sh
. "$(dirname "$0")/workbook-scratch.sh"
into_scratch "Class 7B.csv"
export npm_config_cache=$work/.npm
npm init -y >/dev/null
timeout 300 npm install --no-audit --no-fund --silent xlsx@0.18.5 exceljs@4.4.0 \
    xlsx-populate@1.21.0 excel4node@1.8.2

cat >make.js <<'SCRIPT'
'use strict';
const fs = require('fs');
const zlib = require('zlib');
const XLSX = require('xlsx');
const ExcelJS = require('exceljs');
const XlsxPopulate = require('xlsx-populate');
const xl = require('excel4node');

// The students of "Class 7B.csv": its name and five marks, its empty row left out.
const students = fs.readFileSync('Class 7B.csv', 'utf8').split('\n').slice(1)
    .filter((line) => line.trim() !== '')
    .map((line) => line.split(','))
    .map((f) => ({name: f[1], marks: f.slice(2, 7).map(Number)}));
const header = ['Name', 'Maths', 'English', 'Science', 'History', 'Art', 'Total'];
const notes = [['Notes'], ['Marks as entered in the autumn term']];
const total = (row) => `SUM(B${row}:F${row})`;  // row counts from 1, the header's row

// SheetJS: cells as objects, so that a formula goes without a value or with a wrong one.
function sheetjsSheet(cellOf) {
    const rows = [header.map((h) => ({t: 's', v: h}))];
    students.forEach((s, i) => {
        const row = [{t: 's', v: s.name}, ...s.marks.map((m) => ({t: 'n', v: m}))];
        row.push({t: 'n', f: total(i + 2)});
        rows.push(row.map((cell, column) => cellOf(cell, column, i + 2)));
    });
    const sheet = {};
    rows.forEach((row, r) => row.forEach((cell, c) => {
        sheet[XLSX.utils.encode_cell({r, c})] = cell;
    }));
    sheet['!ref'] = XLSX.utils.encode_range({s: {r: 0, c: 0}, e: {r: rows.length - 1, c: 6}});
    return sheet;
}
function sheetjsBook(sheets, hidden = []) {
    const book = XLSX.utils.book_new();
    for (const [name, sheet] of sheets) XLSX.utils.book_append_sheet(book, sheet, name);
    book.Workbook = {Sheets: sheets.map(([name]) => ({name, Hidden: hidden.includes(name) ? 1 : 0}))};
    return book;
}
const asIs = (cell) => cell;
// Each Maths mark m as the formula m-1+1 (of:=80+1), saved as 0 or with no value at all.
const mathsFormula = (m) => `${m - 1}+1`;
const uncalculated = (cell, column) =>
    column === 1 ? {t: 'n', v: 0, f: mathsFormula(cell.v)} : cell;
const valueless = (cell, column) => (column === 1 ? {t: 'n', f: mathsFormula(cell.v)} : cell);
XLSX.writeFile(sheetjsBook([['Class 7B', sheetjsSheet(uncalculated)]]), 'sheetjs-formulas.ods');
XLSX.writeFile(sheetjsBook([['Class 7B', sheetjsSheet(asIs)]]), 'sheetjs-flat.fods');
XLSX.writeFile(sheetjsBook([['Class 7B', sheetjsSheet(valueless)]]), 'sheetjs-formulas.xlsx');
XLSX.writeFile(sheetjsBook([['Notes', XLSX.utils.aoa_to_sheet(notes)],
                            ['Class 7B', sheetjsSheet(asIs)]], ['Notes']),
               'sheetjs-hidden.xlsx');

// A PNG of noise from a fixed seed, which deflate cannot shrink: 620x620 RGB, about 1.1 MiB.
function noisePng(side) {
    let seed = 31;  // xorshift32
    const next = () => {
        seed ^= seed << 13;
        seed ^= seed >>> 17;
        seed ^= seed << 5;
        return seed & 0xff;
    };
    const raw = Buffer.alloc(side * (side * 3 + 1));
    for (let y = 0; y < side; ++y) {
        for (let x = 1; x <= side * 3; ++x) raw[y * (side * 3 + 1) + x] = next();
    }
    const crcTable = Array.from({length: 256}, (_, n) => {
        let c = n;
        for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        return c >>> 0;
    });
    const crc = (bytes) => {
        let c = 0xffffffff;
        for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
        return (c ^ 0xffffffff) >>> 0;
    };
    const chunk = (type, body) => {
        const out = Buffer.alloc(body.length + 12);
        out.writeUInt32BE(body.length, 0);
        out.write(type, 4, 'ascii');
        body.copy(out, 8);
        out.writeUInt32BE(crc(out.subarray(4, 8 + body.length)), 8 + body.length);
        return out;
    };
    const ihdr = Buffer.alloc(13);
    ihdr.writeUInt32BE(side, 0);
    ihdr.writeUInt32BE(side, 4);
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 2;  // RGB
    return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                          chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw, {level: 9})),
                          chunk('IEND', Buffer.alloc(0))]);
}

async function exceljs(file, picture) {
    const book = new ExcelJS.Workbook();
    book.created = book.modified = new Date(Date.UTC(2026, 8, 1));
    const hidden = book.addWorksheet('Notes', {state: 'hidden'});
    notes.forEach((row) => hidden.addRow(row));
    const sheet = book.addWorksheet('Class 7B');
    sheet.addRow(header);
    students.forEach((s, i) => sheet.addRow([s.name, {formula: mathsFormula(s.marks[0])},
                                             ...s.marks.slice(1), {formula: total(i + 2)}]));
    if (picture) {
        const image = book.addImage({buffer: noisePng(620), extension: 'png'});
        sheet.addImage(image, 'I2:P20');
    }
    await book.xlsx.writeFile(file);
}

async function xlsxPopulate(file) {
    const book = await XlsxPopulate.fromBlankAsync();
    const hidden = book.sheet(0).name('Notes');
    notes.forEach((row, r) => hidden.cell(r + 1, 1).value(row[0]));
    const sheet = book.addSheet('Class 7B');
    header.forEach((h, c) => sheet.cell(1, c + 1).value(h));
    students.forEach((s, i) => {
        sheet.cell(i + 2, 1).value(s.name);
        s.marks.forEach((m, c) => sheet.cell(i + 2, c + 2).value(m));
        sheet.cell(i + 2, 2).formula(mathsFormula(s.marks[0]));
        sheet.cell(i + 2, 7).formula(total(i + 2));
    });
    sheet.active(true);
    hidden.hidden(true);
    await book.toFileAsync(file);
}

async function excel4node(file) {
    const book = new xl.Workbook({dateFormat: 'yyyy-mm-dd'});
    const hidden = book.addWorksheet('Notes', {hidden: true});
    notes.forEach((row, r) => hidden.cell(r + 1, 1).string(row[0]));
    const sheet = book.addWorksheet('Class 7B');
    header.forEach((h, c) => sheet.cell(1, c + 1).string(h));
    students.forEach((s, i) => {
        sheet.cell(i + 2, 1).string(s.name);
        s.marks.slice(1).forEach((m, c) => sheet.cell(i + 2, c + 3).number(m));
        sheet.cell(i + 2, 2).formula(mathsFormula(s.marks[0]));
        sheet.cell(i + 2, 7).formula(total(i + 2));
    });
    await new Promise((resolve, reject) => book.write(file, (e) => (e ? reject(e) : resolve())));
}

(async () => {
    await exceljs('exceljs-formulas.xlsx', false);
    await exceljs('exceljs-picture.xlsx', true);
    await xlsxPopulate('xlsx-populate-formulas.xlsx');
    await excel4node('excel4node-formulas.xlsx');
})().catch((e) => {
    console.error(e);
    process.exit(1);
});
SCRIPT
node make.js
QT_QPA_PLATFORM=offscreen timeout 120 calligraconverter --batch "Class 7B.csv" calligra.ods \
    >/dev/null 2>&1
# Some of Calligra's saves write each local header's time 2 s before its directory entry's;
# calligra-times.ods is its save with that done to every entry, as those saves are.
python3 - <<'PYTHON'
import struct, zipfile
data = bytearray(open("calligra.ods", "rb").read())
for entry in zipfile.ZipFile("calligra.ods").infolist():
    (time,) = struct.unpack_from("<H", data, entry.header_offset + 10)
    struct.pack_into("<H", data, entry.header_offset + 10, time - 1)
open("calligra-times.ods", "wb").write(data)
PYTHON
cp calligra.ods calligra-times.ods sheetjs-formulas.ods sheetjs-flat.fods sheetjs-formulas.xlsx sheetjs-hidden.xlsx \
    exceljs-formulas.xlsx exceljs-picture.xlsx xlsx-populate-formulas.xlsx \
    excel4node-formulas.xlsx "$data/"
ls -l "$data"
