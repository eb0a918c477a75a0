#!/usr/bin/env python3
"""The web report in a real browser: headless Chromium on pages that scoredex writes from data
files made here. The DOM holds every name as text and nothing a name brings in as markup; a
screenshot shows the chart's bars where the data puts them; on a phone's width and a desktop's,
measured in the rendered page, every column of the table is in view, no text is smaller than
11 px and the mark strips share one scale; a table wider than its window is shaded at the edge
it scrolls towards; the printed PDF holds every name in rank order on the
pages the print layout promises, on Letter and on A4.

    browser_test.py SCOREDEX-BINARY

Needs chromium, pdftotext and pdfinfo (scripts/install-browser-deps.sh). Every browser run is
headless, offline (requests go nowhere) and bounded by a timeout."""

import html
import html.parser
import json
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
# The print layout: rows on the first page, rows on each page after; the figures take the room
# of FIGURES_ROWS rows, on the table's last page when it has that room left, else on their own.
FIRST_PAGE_ROWS = 30
PAGE_ROWS = 36
FIGURES_ROWS = 20
# And the count of the grades one row more for each grade and four for its heading.
GRADES_HEADING_ROWS = 4
BAR_COLOUR = (0x1F, 0x5F, 0xA8)
# A phone's width and a desktop's, in CSS pixels; the smallest text the page may show.
PHONE = 390
DESKTOP = 1000
SMALLEST_TEXT = 11
# Put into a copy of the page (which carries no script of its own): what the browser laid out,
# as JSON in an element of the page around it (measured()), which --dump-dom then shows.
MEASURE = """<script>
(() => {
  const box = (e) => { const r = e.getBoundingClientRect();
                       return {left: r.left, right: r.right, top: r.top, bottom: r.bottom}; };
  // The part of e's box that is in view: inside the window and every box that clips it.
  const shown = (e) => {
    const b = box(e);
    let view = {left: 0, right: innerWidth};
    for (let a = e.parentElement; a; a = a.parentElement) {
      if (getComputedStyle(a).overflowX !== "visible") {
        const c = box(a);
        view = {left: Math.max(view.left, c.left), right: Math.min(view.right, c.right)};
      }
    }
    return {left: Math.max(b.left, view.left), right: Math.min(b.right, view.right)};
  };
  const texts = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const e = n.parentElement;
    if (!n.data.trim() || e.closest("title") || e.getClientRects().length === 0) continue;
    const scale = e instanceof SVGGraphicsElement ? e.getScreenCTM().a : 1;
    texts.push({text: n.data.trim(), px: parseFloat(getComputedStyle(e).fontSize) * scale});
  }
  for (const e of document.querySelectorAll("[data-label]")) {
    if (getComputedStyle(e, "::before").content === "none") continue;
    texts.push({text: e.dataset.label + " (label)",
                px: parseFloat(getComputedStyle(e, "::before").fontSize)});
  }
  const rows = [...document.querySelectorAll(".ranked tbody tr")].map((tr) =>
    [...tr.children].map((td) => ({cls: td.className, text: td.textContent, box: box(td),
                                   shown: shown(td)})));
  const strips = [...document.querySelectorAll("svg.strip")].map((svg) => {
    const left = box(svg).left;
    const middle = (e) => (box(e).left + box(e).right) / 2 - left;
    const labels = {};
    for (const t of svg.querySelectorAll("text.scale")) labels[t.textContent] = middle(t);
    const inside = (e) => box(e).top >= box(svg).top - .5 && box(e).bottom <= box(svg).bottom + .5;
    return {labels, labelsInside: [...svg.querySelectorAll("text.scale")].every(inside),
            marks: [...svg.querySelectorAll("line.mark")].map(middle),
            mean: middle(svg.querySelector("line.mean")), box: box(svg), shown: shown(svg),
            meanColour: getComputedStyle(svg.querySelector("line.mean")).stroke};
  });
  const scrolls = [...document.querySelectorAll(".scroll")].map((e) =>
    ({box: box(e), scrollWidth: e.scrollWidth, clientWidth: e.clientWidth}));
  const legend = document.querySelector(".legend");
  const legendMean = legend && legend.querySelector("line.mean");
  const cards = [...document.querySelectorAll(".card")].map((e) =>
    ({box: box(e), scrollWidth: e.scrollWidth, clientWidth: e.clientWidth}));
  const out = document.createElement("pre");
  out.id = "measured";
  out.textContent = JSON.stringify({
    width: innerWidth, pageWidth: document.documentElement.scrollWidth, texts, rows, strips,
    scrolls, cards,
    legend: legendMean && {text: legend.textContent, box: box(legend),
                           meanColour: getComputedStyle(legendMean).stroke}});
  parent.document.body.append(out);
})();
</script>"""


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


def measured(page, width):
    """What Chromium laid out for `page` in a viewport `width` CSS pixels wide (MEASURE). The
    page is shown in a frame of that width, since a headless window is never narrower than 500
    pixels; the frame shares its origin with the page around it, where MEASURE leaves what it
    found for --dump-dom."""
    framed = page.text.replace("</body>", MEASURE + "\n</body>", 1)
    frame = os.path.join(page.directory, f"measured-{width}.html")
    with open(frame, "w", encoding="utf-8") as out:
        out.write('<!DOCTYPE html>\n<html><body style="margin: 0">'
                  f'<iframe width="{width}" height="1000" style="border: 0" '
                  f'srcdoc="{html.escape(framed, quote=True)}"></iframe></body></html>\n')
    dom = chromium(page.directory, f"--window-size={width + 100},1100", "--dump-dom",
                   "file://" + frame).decode("utf-8")
    found = re.search(r'<pre id="measured">(.*?)</pre>', dom, re.S)
    if found is None:
        raise AssertionError(f"the measuring script left nothing at width {width}")
    return json.loads(html.unescape(found.group(1)))


def printed_pages(rows, grades=0):
    """The rows of the ranked table on each printed page, as the print layout promises them,
    and whether the figures take a page of their own; `grades` that every student reaches."""
    pages = [min(rows, FIRST_PAGE_ROWS)]
    while sum(pages) < rows:
        pages.append(min(PAGE_ROWS, rows - sum(pages)))
    room = FIRST_PAGE_ROWS if len(pages) == 1 else PAGE_ROWS
    figures = FIGURES_ROWS + (GRADES_HEADING_ROWS + grades if grades else 0)
    return pages, pages[-1] + figures > room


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
        # Every student is in the table once; the subjects' table and the ten bands follow.
        self.assertEqual(dom.tags.count("tr"), 1 + len(records) + 1 + 5 + 1 + 1 + 10)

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

        # The chart's geometry, as the browser holds it: lengths in proportion to the counts.
        dom = parse(chromium(self.directory, "--dump-dom", page.url()).decode("utf-8"))
        bars = [rect for rect in dom.rects if rect.get("class") == "bar"]
        self.assertEqual([int(bar["data-count"]) for bar in bars], counts)
        for bar, count in zip(bars, counts):
            self.assertAlmostEqual(float(bar["width"].rstrip("%")), 100 * count / max(counts),
                                   delta=0.05)

        # The pixels: each band with students is one block of the bar colour, top to bottom, as
        # long as its count says, all from one left edge; on a desktop's width and a phone's,
        # whose window is tall enough to hold the page.
        for width, height in ((DESKTOP, 2000), (PHONE, 4200)):
            with self.subTest(width=width):
                self.check_bars_drawn(page, width, height, counts)

    def check_bars_drawn(self, page, window_width, window_height, counts):
        png = os.path.join(self.directory, f"class-{window_width}.png")
        chromium(self.directory, f"--window-size={window_width},{window_height}",
                 "--screenshot=" + png, page.url())
        width, height, rows = read_png(png)
        self.assertEqual((width, height), (window_width, window_height))
        colours = {pixel for row in rows[::10] for pixel in row[::10]}
        self.assertGreater(len(colours), 20, "the screenshot is blank")
        lines = {}
        for y, row in enumerate(rows):
            xs = [x for x, pixel in enumerate(row) if pixel == BAR_COLOUR]
            if xs:
                lines[y] = (min(xs), max(xs))
        self.assertTrue(lines, "no bar drawn in the bars' colour")
        self.assertLess(max(lines), height - 1, "the window holds the whole chart")
        blocks, last = [], None
        for y in sorted(lines):
            if last is None or y != last + 1:
                blocks.append([])
            blocks[-1].append(y)
            last = y
        lengths = [max(lines[y][1] - lines[y][0] + 1 for y in block) for block in blocks]
        lefts = {min(lines[y][0] for y in block) for block in blocks}
        filled = [count for count in counts if count > 0]
        self.assertEqual(len(blocks), len(filled), f"bar blocks at {[b[0] for b in blocks]}")
        self.assertLessEqual(max(lefts) - min(lefts), 1, "the bars share a left edge")
        self.assertLessEqual(max(lines[y][1] for y in lines), window_width, "bars in view")
        for measured_length, count in zip(lengths, filled):
            self.assertAlmostEqual(measured_length / max(lengths), count / max(filled),
                                   delta=0.03)
        # Bands keep their places: the gaps between the blocks' middles are whole bands.
        middles = [(block[0] + block[-1]) / 2 for block in blocks]
        band_indexes = [i for i, count in enumerate(counts) if count > 0]
        pitch = (middles[-1] - middles[0]) / (band_indexes[-1] - band_indexes[0])
        for middle, index in zip(middles, band_indexes):
            self.assertAlmostEqual(middle, middles[0] + (index - band_indexes[0]) * pitch,
                                   delta=1.5)

    def test_every_column_text_and_scale_on_a_phone_and_a_desktop(self):
        marks = [[0, 100, 50, 73, 12], [100, 0, 50, 27, 88], [64, 58, 50, 91, 45]]
        records = [(name, marks[i % 3]) for i, name in enumerate([
            "Ann Lee", "Maximilian Alexander Wolfeschlegelstein", "Zo\u00eb Martin",
            "\u674e\u5c0f\u9f8d", "Kwame Mensah", "Priya Shah", "Tom O'Neil", "Ben Okafor",
            "Mary Jane Watts", "Dmitri Ivanov", "Nguy\u1ec5n V\u0103n An", "\u0141ukasz Nowak"])]
        page = Page(self.directory, records, "--pass=50", "--title=Class 7b, autumn term",
                    "--subjects=Mathematics,English Literature,Science,History,Art and Design")
        for width in (PHONE, DESKTOP):
            with self.subTest(width=width):
                layout = measured(page, width)
                self.assertEqual(layout["width"], width, "the window is as wide as asked")
                self.assertLessEqual(layout["pageWidth"], width, "the page scrolls sideways")
                self.check_every_column_in_view(layout, len(records))
                small = [t for t in layout["texts"] if t["px"] < SMALLEST_TEXT - 0.01]
                self.assertEqual(small, [], "text smaller than 11 px")
                self.assertGreater(len(layout["texts"]), 100, "the texts were found")
                self.check_one_scale(layout, records)

    def check_every_column_in_view(self, layout, students):
        """Every cell of every row of the Students table is in view whole, the name and the
        total side by side."""
        self.assertEqual(len(layout["rows"]), students)
        for row in layout["rows"]:
            self.assertEqual(len(row), 11, "rank, SNo, name, five marks, total, average, passed")
            for cell in row:
                box, shown = cell["box"], cell["shown"]
                self.assertGreaterEqual(box["left"], 0, cell["text"])
                self.assertLessEqual(box["right"], layout["width"], cell["text"])
                self.assertAlmostEqual(shown["left"], box["left"], delta=0.5, msg=cell["text"])
                self.assertAlmostEqual(shown["right"], box["right"], delta=0.5, msg=cell["text"])
            name = next(cell for cell in row if cell["cls"] == "name")
            total = next(cell for cell in row if cell["cls"] == "total")
            self.assertLess(name["box"]["right"], total["box"]["left"] + 0.5)
            self.assertLess(abs(name["box"]["top"] - total["box"]["top"]), 4, "on one line")

    def check_one_scale(self, layout, records):
        """Each strip shows its marks and mean on the same scale, 0 at the same place in every
        strip and 100 too, labelled 0, 50 and 100; the legend names the mean's line."""
        strips = layout["strips"]
        self.assertEqual(len(strips), 5)
        first = strips[0]["labels"]
        self.assertEqual(sorted(first, key=int), ["0", "50", "100"])
        zero, hundred = first["0"], first["100"]
        self.assertGreater(hundred - zero, 150, "a scale long enough to read")
        self.assertAlmostEqual(first["50"], (zero + hundred) / 2, delta=0.5)
        for m, strip in enumerate(strips):
            self.assertTrue(strip["labelsInside"], "the scale's labels are drawn in the strip")
            for label, x in strip["labels"].items():
                self.assertAlmostEqual(x, first[label], delta=0.5, msg=f"subject {m + 1}")
            at = [zero + (hundred - zero) * marks[m] / 100 for _, marks in records]
            for measured_x, expected in zip(sorted(strip["marks"]), sorted(at)):
                self.assertAlmostEqual(measured_x, expected, delta=1, msg=f"subject {m + 1}")
            mean = sum(marks[m] for _, marks in records) / len(records)
            self.assertAlmostEqual(strip["mean"], zero + (hundred - zero) * mean / 100, delta=1)
            self.assertGreaterEqual(strip["shown"]["left"], strip["box"]["left"] - 0.5)
            self.assertLessEqual(strip["box"]["right"], layout["width"])
            self.assertAlmostEqual(strip["shown"]["right"], strip["box"]["right"], delta=0.5)
        legend = layout["legend"]
        self.assertIsNotNone(legend, "a legend for the strips")
        self.assertIn("mean", legend["text"])
        self.assertIn("0 to 100", legend["text"])
        self.assertEqual(legend["meanColour"], strips[0]["meanColour"])
        self.assertLessEqual(legend["box"]["right"], layout["width"])

    def test_a_table_wider_than_its_window_shows_a_shadow_where_it_scrolls(self):
        # Long subject names make the Students table wider than a window of 700 pixels, which
        # shows it as a table, not as cards; at 1000 pixels it fits.
        records = [(f"Student {n}", [n, 2 * n, 3 * n, 4 * n, 5 * n]) for n in range(1, 7)]
        page = Page(self.directory, records,
                    "--subjects=Mathematics,English Literature,Science,History,Art and Design")
        for width, scrolls in ((700, True), (DESKTOP, False)):
            with self.subTest(width=width):
                table = measured(page, width)["scrolls"][0]
                self.assertEqual(table["scrollWidth"] > table["clientWidth"], scrolls)
                png = os.path.join(self.directory, f"wide-{width}.png")
                chromium(self.directory, f"--window-size={width},900", "--screenshot=" + png,
                         page.url())
                _, _, rows = read_png(png)
                box = table["box"]
                top, bottom = int(box["top"]) + 2, int(box["bottom"]) - 2
                left, right = int(box["left"]), int(box["right"])

                def brightness(x0, x1):
                    pixels = [rows[y][x] for y in range(top, bottom) for x in range(x0, x1)]
                    return sum(sum(p) for p in pixels) / (3 * len(pixels))

                # The edge the table scrolls towards is shaded; the other is not, nor is either
                # edge of a table that fits.
                at_left, at_right = brightness(left, left + 3), brightness(right - 3, right)
                self.assertGreater(at_left, 225, "no shadow at the left edge")
                if scrolls:
                    self.assertLess(at_right, at_left - 25, "a shadow at the right edge")
                else:
                    self.assertGreater(at_right, 225, "no shadow at a table that fits")

    def test_printed_pages_hold_every_name_in_rank_order(self):
        # A class of 10 on one page; the figures beside 16 rows on a later page; a class of 100,
        # whose figures take a page of their own.
        for students, promised in ((10, 1), (46, 2), (100, 4)):
            with self.subTest(students=students):
                self.check_printed_pages(students, promised)
        # With five grades the figures need nine rows' more room: a class of 10 prints on 2
        # pages, one of 40 (10 rows on the second page) on 3, one of 37 (7 rows) on 2.
        for students, promised in ((10, 2), (40, 3), (37, 2)):
            with self.subTest(students=students, grades=5):
                self.check_printed_pages(students, promised, "A:80,B:65,C:50,D:40,E:0")

    def check_printed_pages(self, students, promised, grades=""):
        records = [(f"Student {n:03d}", [(n * 37) % 101, (n * 7) % 100, (n * 11) % 100, 5, 9])
                   for n in range(1, students + 1)]
        directory = os.path.join(self.directory, str(students) + grades)
        os.mkdir(directory)
        if grades:
            with open(os.path.join(directory, "class.bin.settings"), "w",
                      encoding="utf-8") as out:
                out.write("grades=" + grades + "\n")
        page = Page(directory, records, "--pass=50",
                    "--subjects=Mathematics,English,Science,History,Art")
        order = [f"Student {serial:03d}" for serial in ranked(records)]
        rows_per_page, own_page = printed_pages(len(records), grades.count(":"))
        names_per_page = rows_per_page + [0] if own_page else rows_per_page
        self.assertEqual(len(names_per_page), promised)

        # Letter is Chromium's own paper; A4 is asked for in a copy of the page.
        a4 = os.path.join(directory, "a4.html")
        with open(a4, "w", encoding="utf-8") as out:
            out.write(page.text.replace("</style>", "@page { size: A4; }\n</style>", 1))
        for paper, url, size in (("Letter", page.url(), "(letter)"), ("A4", "file://" + a4, "(A4)")):
            with self.subTest(paper=paper):
                pdf = os.path.join(directory, paper + ".pdf")
                chromium(directory, "--no-pdf-header-footer", "--print-to-pdf=" + pdf, url)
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
                self.assertEqual([len(names) for names in on_pages], names_per_page)
                for number, text_of_page in enumerate(pages[:len(rows_per_page)], 1):
                    self.assertRegex(text_of_page, r"Rank\s+SNo\s+Name",
                                     f"page {number} repeats the table's header row")
                self.assertIn("Subjects", pages[-1])
                self.assertIn("Totals in ten bands", pages[-1])
                self.assertIn("Class mean total", pages[-1])
                if grades:
                    self.assertIn("Grades by average", pages[-1])

    def test_cards_print_one_page_each_and_read_on_a_phone(self):
        # A class of 25, one name long enough to wrap on a phone, long subject names, grades.
        records = [(f"Student {n:03d}" + (" Wolfeschlegelsteinhausenberger" if n == 7 else ""),
                    [(n * 37) % 101, (n * 7) % 100, (n * 11) % 100, 50, 100 - n])
                   for n in range(1, 26)]
        with open(os.path.join(self.directory, "class.bin.settings"), "w",
                  encoding="utf-8") as out:
            out.write("title=Class 7b, autumn term\nschool=Hill Street School\n"
                      "teacher=Ms Reed\ngrades=A:80,B:65,C:50,D:40\n")
        page = Page(self.directory, records, "--cards", "--pass=50",
                    "--subjects=Mathematics,English Literature,Science,History,Art and Design")
        written = parse(page.text)
        for tag in ("script", "link", "img", "iframe", "object", "embed"):
            self.assertNotIn(tag, written.tags)
        for attribute in ("src", "href"):
            self.assertNotIn(attribute, written.attributes)

        # On a phone: nothing scrolls sideways, no text below 11 px.
        layout = measured(page, PHONE)
        self.assertEqual(layout["width"], PHONE)
        self.assertLessEqual(layout["pageWidth"], PHONE, "the page scrolls sideways")
        self.assertEqual(len(layout["cards"]), len(records))
        for card in layout["cards"]:
            self.assertLessEqual(card["scrollWidth"], card["clientWidth"], "a card scrolls")
            self.assertGreaterEqual(card["box"]["left"], 0)
            self.assertLessEqual(card["box"]["right"], PHONE)
        small = [t for t in layout["texts"] if t["px"] < SMALLEST_TEXT - 0.01]
        self.assertEqual(small, [], "text smaller than 11 px")
        self.assertGreater(len(layout["texts"]), 25 * 30, "the texts were found")

        # In print, one page a card on Letter and on A4, each holding its student's name and no
        # other's, in rank order.
        order = [f"Student {serial:03d}" for serial in ranked(records)]
        a4 = os.path.join(self.directory, "a4.html")
        with open(a4, "w", encoding="utf-8") as out:
            out.write(page.text.replace("</style>", "@page { size: A4; }\n</style>", 1))
        for paper, url in (("Letter", page.url()), ("A4", "file://" + a4)):
            with self.subTest(paper=paper):
                pdf = os.path.join(self.directory, paper + ".pdf")
                chromium(self.directory, "--no-pdf-header-footer", "--print-to-pdf=" + pdf, url)
                info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True,
                                      timeout=30, check=True).stdout
                self.assertRegex(info, r"Pages:\s+%d\n" % len(records))
                text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True,
                                      text=True, timeout=30, check=True).stdout
                pages = text.split("\f")
                if pages and not pages[-1].strip():
                    pages.pop()
                self.assertEqual(len(pages), len(records))
                self.assertEqual([re.findall(r"Student \d{3}", p) for p in pages],
                                 [[name] for name in order])
                for text_of_page in pages:
                    self.assertIn("Hill Street School", text_of_page)
                    self.assertIn("Teacher", text_of_page)
                    self.assertIn("English Literature", text_of_page)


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
