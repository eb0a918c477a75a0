#!/usr/bin/env python3
"""The web report in a real browser: headless Chromium on pages that scoredex writes from data
files made here. The DOM holds every name as text and nothing a name brings in as markup; a
screenshot shows the chart's bars where the data puts them; the printed PDF holds every name in
rank order on the pages the print layout promises, on Letter and on A4.

    browser_test.py SCOREDEX-BINARY

Needs chromium, pdftotext and pdfinfo (scripts/install-browser-deps.sh). Every browser run is
headless, offline (requests go nowhere) and bounded by a timeout."""

import html.parser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

SCOREDEX = None  # set from the command line
BROWSER_SECONDS = 90
# The print layout: rows on the first page, rows on each page after; the figures take the last.
FIRST_PAGE_ROWS = 30
PAGE_ROWS = 36
BAR_COLOUR = (0x1F, 0x5F, 0xA8)


def record(name, marks):
    """One 76-byte record: the name's bytes and a zero byte, five marks and their total."""
    raw = name.encode("utf-8") if isinstance(name, str) else name
    total = (sum(marks) + 32768) % 65536 - 32768
    return struct.pack("<64s5hh", raw[:63], *marks, total)


def ranked(records):
    """The serial numbers (from 1) by total, highest first, equal totals in serial order."""
    totals = [sum(marks) for _, marks in records]
    return sorted(range(1, len(records) + 1), key=lambda s: -totals[s - 1])


class Page:
    """A report written by the program from `records`, in a directory of its own."""

    def __init__(self, directory, records, *options):
        self.directory = directory
        data = os.path.join(directory, "class.bin")
        with open(data, "wb") as out:
            out.write(b"".join(record(name, marks) for name, marks in records))
        self.path = os.path.join(directory, "class.html")
        env = dict(os.environ, SOURCE_DATE_EPOCH="1766102400", HOME=directory)
        result = subprocess.run(
            [SCOREDEX, "-f", data, "report", "--format=html", "-o", self.path, *options],
            capture_output=True, text=True, timeout=30, env=env, check=False)
        if result.returncode != 0:
            raise AssertionError(f"scoredex report failed ({result.returncode}): {result.stderr}")
        with open(self.path, encoding="utf-8") as page:
            self.text = page.read()

    def url(self):
        return "file://" + self.path


def chromium(directory, *arguments):
    """Runs headless Chromium with `arguments`; its standard output."""
    command = [
        "chromium", "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
        "--disable-background-networking", "--disable-component-update", "--disable-extensions",
        "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1",
        "--proxy-server=http://127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND",
        "--user-data-dir=" + os.path.join(directory, "profile"), *arguments]
    if os.geteuid() == 0:
        command.insert(2, "--no-sandbox")  # Chromium refuses to run as root with its sandbox
    result = subprocess.run(command, capture_output=True, timeout=BROWSER_SECONDS, check=False,
                            env=dict(os.environ, HOME=directory))
    if result.returncode != 0:
        raise AssertionError(f"chromium failed ({result.returncode}): {result.stderr[-2000:]!r}")
    return result.stdout


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as png:
        data = png.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is no PNG")
    position, chunks = 8, {}
    idat = b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IDAT":
            idat += body
        else:
            chunks[kind] = body
        position += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    if depth != 8 or colour not in (2, 6):
        raise AssertionError(f"{path}: depth {depth}, colour type {colour} is not read here")
    channels = 4 if colour == 6 else 3
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + predictor) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


class DomParser(html.parser.HTMLParser):
    """The elements and attributes of a document, and its text, entities decoded."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.attributes, self.text, self.rects = [], [], [], []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.attributes.extend(name for name, _ in attrs)
        if tag == "rect":
            self.rects.append(dict(attrs))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_data(self, data):
        self.text.append(data)


def parse(document):
    parser = DomParser()
    parser.feed(document)
    parser.close()
    return parser


HOSTILE_NAMES = [
    "<img src=x onerror=alert(1)>",
    "</td></tr></table><script>alert(2)</script>",
    "Tom \"Tiny\" O'Neil & <b>Co</b>",
    "<svg onload=alert(3)>",
    "&amp; stays &lt;text&gt;",
    "Zo\u00eb \u674e\u5c0f\u9f8d",
]


class BrowserTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="scoredex-browser-")
        self.addCleanup(shutil.rmtree, self.directory, True)

    def test_names_made_of_html_stay_text(self):
        records = [(name, [10 * i, 20, 30, 40, 50]) for i, name in enumerate(HOSTILE_NAMES)]
        records.append((b"Bell\x07 and \x1b[2J", [1, 1, 1, 1, 1]))
        page = Page(self.directory, records, "--title=<i>7a</i> & 'friends'",
                    "--subjects=<u>Maths</u>,Eng\"lish,Sci,His,<br>", "--pass=20")
        self.assertTrue(page.text.startswith("<!DOCTYPE html>\n<html lang=\"en\">"))
        self.assertIn('<meta charset="utf-8">', page.text)
        # Self-contained: no script, and nothing that would fetch a file.
        written = parse(page.text)
        for tag in ("script", "link", "img", "iframe", "object", "embed", "image", "use"):
            self.assertNotIn(tag, written.tags)
        for attribute in ("src", "href", "xlink:href", "srcset"):
            self.assertNotIn(attribute, written.attributes)
        style = page.text[page.text.index("<style>"):page.text.index("</style>")]
        for needle in ("url(", "@import", "@font-face"):
            self.assertNotIn(needle, style)

        dom = parse(chromium(self.directory, "--dump-dom", page.url()).decode("utf-8"))
        for tag in ("img", "script", "b", "i", "u", "br"):
            self.assertNotIn(tag, dom.tags, "a name or option brought in an element")
        for attribute in ("onerror", "onload", "src"):
            self.assertNotIn(attribute, dom.attributes)
        text = "".join(dom.text)
        for name in HOSTILE_NAMES + ["Bell? and ?[2J"]:
            self.assertIn(name, text)
        self.assertIn("<i>7a</i> & 'friends'", text)
        for subject in ("<u>Maths</u>", "Eng\"lish", "<br>"):
            self.assertIn(subject, text)
        # Every student is in the table once.
        self.assertEqual(dom.tags.count("tr"), 1 + len(records) + 1 + 5 + 1)

    def test_screenshot_shows_the_bars_where_the_data_puts_them(self):
        # Thirty students, totals from 100 to 400: ten bands 30 wide, holding these counts.
        counts = [1, 2, 6, 2, 0, 0, 4, 8, 3, 4]
        records = []
        for band, count in enumerate(counts):
            for k in range(count):
                total = 400 - k if band == 9 else 100 + 30 * band + k
                records.append((f"Pupil {len(records) + 1}", [total - 40, 10, 10, 10, 10]))
        self.assertEqual(len(records), 30)
        page = Page(self.directory, records)

        # The chart's geometry, as the browser holds it: heights in proportion to the counts.
        dom = parse(chromium(self.directory, "--dump-dom", page.url()).decode("utf-8"))
        bars = [rect for rect in dom.rects if rect.get("class") == "bar"]
        self.assertEqual([int(bar["data-count"]) for bar in bars], counts)
        tallest = max(int(bar["height"]) for bar in bars)
        for bar, count in zip(bars, counts):
            self.assertEqual(int(bar["height"]), round(count * tallest / max(counts)))
            self.assertEqual(int(bar["y"]) + int(bar["height"]), 200, "bars stand on the baseline")
        self.assertEqual([int(bar["x"]) for bar in bars], sorted(int(bar["x"]) for bar in bars))

        # The pixels: each band with students is one block of the bar colour, left to right, as
        # tall as its count says, all on one baseline; on a desktop's width and a phone's.
        for width in (1000, 390):
            with self.subTest(width=width):
                self.check_bars_drawn(page, width, counts)

    def check_bars_drawn(self, page, window_width, counts):
        png = os.path.join(self.directory, f"class-{window_width}.png")
        chromium(self.directory, f"--window-size={window_width},2000", "--screenshot=" + png,
                 page.url())
        width, height, rows = read_png(png)
        self.assertEqual((width, height), (window_width, 2000))
        colours = {pixel for row in rows[::10] for pixel in row[::10]}
        self.assertGreater(len(colours), 20, "the screenshot is blank")
        columns = {}
        for y, row in enumerate(rows):
            for x, pixel in enumerate(row):
                if pixel == BAR_COLOUR:
                    columns.setdefault(x, []).append(y)
        self.assertTrue(columns, "no bar drawn in the bars' colour")
        blocks, last = [], None
        for x in sorted(columns):
            if last is None or x != last + 1:
                blocks.append([])
            blocks[-1].append(x)
            last = x
        heights = [max(len(columns[x]) for x in block) for block in blocks]
        bottoms = {max(max(columns[x]) for x in block) for block in blocks}
        filled = [count for count in counts if count > 0]
        self.assertEqual(len(blocks), len(filled), f"bar blocks at {[b[0] for b in blocks]}")
        self.assertLessEqual(max(bottoms) - min(bottoms), 1, "the bars share a baseline")
        for measured, count in zip(heights, filled):
            self.assertAlmostEqual(measured / max(heights), count / max(filled), delta=0.03)
        # Bands keep their places: the gaps between the blocks' centres are whole bands.
        centres = [(block[0] + block[-1]) / 2 for block in blocks]
        band_indexes = [i for i, count in enumerate(counts) if count > 0]
        pitch = (centres[-1] - centres[0]) / (band_indexes[-1] - band_indexes[0])
        for centre, index in zip(centres, band_indexes):
            self.assertAlmostEqual(centre, centres[0] + (index - band_indexes[0]) * pitch,
                                   delta=1.5)

    def test_printed_pages_hold_every_name_in_rank_order(self):
        records = [(f"Student {n:03d}", [(n * 37) % 101, (n * 7) % 100, (n * 11) % 100, 5, 9])
                   for n in range(1, 101)]
        page = Page(self.directory, records, "--pass=50")
        order = [f"Student {serial:03d}" for serial in ranked(records)]
        rows_per_page = [FIRST_PAGE_ROWS]
        while sum(rows_per_page) < len(records):
            rows_per_page.append(min(PAGE_ROWS, len(records) - sum(rows_per_page)))
        promised = len(rows_per_page) + 1  # the subject figures and the chart take the last page

        # Letter is Chromium's own paper; A4 is asked for in a copy of the page.
        a4 = os.path.join(self.directory, "a4.html")
        with open(a4, "w", encoding="utf-8") as out:
            out.write(page.text.replace("</style>", "@page { size: A4; }\n</style>", 1))
        for paper, url, size in (("Letter", page.url(), "(letter)"), ("A4", "file://" + a4, "(A4)")):
            with self.subTest(paper=paper):
                pdf = os.path.join(self.directory, paper + ".pdf")
                chromium(self.directory, "--no-pdf-header-footer", "--print-to-pdf=" + pdf, url)
                info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True,
                                      timeout=30, check=True).stdout
                self.assertRegex(info, r"Page size:.*" + re.escape(size))
                self.assertRegex(info, r"Pages:\s+%d\n" % promised)
                text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True,
                                      text=True, timeout=30, check=True).stdout
                pages = text.split("\f")
                if pages and not pages[-1].strip():
                    pages.pop()
                self.assertEqual(len(pages), promised)
                on_pages = [re.findall(r"Student \d{3}", p) for p in pages]
                self.assertEqual(sum(on_pages, []), order, "every name once, in rank order")
                self.assertEqual([len(names) for names in on_pages], rows_per_page + [0])
                for number, text_of_page in enumerate(pages[:-1], 1):
                    self.assertRegex(text_of_page, r"Rank\s+SNo\s+Name",
                                     f"page {number} repeats the table's header row")
                self.assertIn("Subjects", pages[-1])
                self.assertIn("Totals in ten bands", pages[-1])


def main():
    global SCOREDEX
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    SCOREDEX = os.path.abspath(sys.argv[1])
    for tool in ("chromium", "pdftotext", "pdfinfo"):
        if shutil.which(tool) is None:
            print(f"browser_test: {tool} is missing (scripts/install-browser-deps.sh)",
                  file=sys.stderr)
            return 1
    program = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
