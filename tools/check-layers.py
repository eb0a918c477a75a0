#!/usr/bin/env python3
"""The layers of the product code, checked by make lint.

  sys/       the seam between the program and the system: the table of system calls that fs/
             and console/ make theirs through, and the one read and write loop on it; it
             includes nothing of the product's
  base/      plain helpers that every layer may include (decimal numbers); it includes nothing
             of the product's and makes no call of the system
  fs/        the file layer, on sys/: the only code that calls the file system
  store/     the data file's rules, on fs/
  console/   the terminal and text, on sys/ and beside the others: it includes none of them
  formats/   the file formats (CSV, the class list, the workbooks), plain code on bytes: on base/,
             console/ for text, the record's shape in store/, and fs/ where a library writes
             only to a path
  cli/       the commands, on store/, fs/, console/ and formats/
  screens/   the menu and the screens, on store/, fs/ and console/; main.cpp, among them, also
             starts the commands (cli/)

An include that runs against these layers fails. So does a call of the system that a file's
layer is not allowed: the calls are an allow-list. A call of the system is a call of any
function that the C library exports (libc and libm, as `nm -D` lists them, so that a planted
::lseek, ::mmap or ::syscall is one whatever its name), a name of the C library qualified by ::
or std:: even where it is not called (a pointer to ::close taken), the C++ library's ways to the
system (streams on files, std::filesystem, threads), and the table of the seam (sys::) itself.
Outside sys/, which makes them all, each layer may use only the functions its list below names:
those that compute and never call the kernel, and what the layer's job needs and says. A call of
a workbook library (libzip's zip_*, libxlsxwriter's lxw_*, workbook_* and worksheet_*, expat's
XML_*) outside the workbook code fails too. Tests, fuzz targets, the benchmark and tools may do
any of it. The clocks of <chrono> count as no call: the kernel answers them without one. Exit
status 1 with each offence said as FILE:LINE: WHY.

--self-test plants such calls in a file of store/ and checks that each is found, and that what
the lists allow passes.
"""

import functools
import pathlib
import re
import subprocess
import sys

TOP = pathlib.Path(__file__).resolve().parent.parent

# What each layer's files may include of the product's folders.
MAY_INCLUDE = {
    "sys": {"sys"},
    "base": {"base"},
    "fs": {"base", "sys", "fs"},
    "store": {"base", "fs", "store"},
    "console": {"base", "sys", "console"},
    "formats": {"base", "fs", "store", "console", "formats"},
    "cli": {"base", "fs", "store", "console", "formats", "cli"},
    "screens": {"base", "fs", "store", "console", "screens"},
}
# The files that may include one layer more than their folder: main, among the screens, runs the
# commands.
MAY_ALSO_INCLUDE = {"screens/main.cpp": {"cli"}}

# The C library's functions that compute and never call the kernel: text, memory, numbers,
# characters. Every layer may use them.
PLAIN = set(
    "strlen strnlen memcpy memmove memset memcmp memchr strcmp strncmp strchr strrchr strstr "
    "strerror snprintf abs labs llabs fabs floor ceil round lround llround trunc fmod sqrt pow "
    "isdigit isalpha isalnum isspace isupper islower isxdigit isprint iscntrl tolower toupper "
    "strtol strtoul strtoll strtoull strtod isnan isinf isfinite".split()
) | {"free"}  # memory that a library handed over, given back
# The environment the program was started with, read only: where the data goes (HOME,
# XDG_DATA_HOME), the temporary folder (TMPDIR), the terminal (TERM), a fixed date
# (SOURCE_DATE_EPOCH).
ENVIRONMENT = {"getenv"}
# Messages and results written through stdio on the standard streams.
STDIO = set("fputs fprintf fwrite fflush printf puts putchar fputc".split())
# The clock and the calendar, for the dates that reports and history show.
CLOCK = set("time localtime_r gmtime_r strftime".split())
# The character sets of the locale, converted by the C library's own tables, and its collation.
CHARSETS = set("setlocale nl_langinfo iconv_open iconv iconv_close strxfrm".split())
# Sets of signals, made in memory; they are given to the kernel through the seam.
SIGNAL_SETS = set("sigemptyset sigfillset sigaddset sigdelset sigismember".split())

# What each layer may call of the C library; sys/ calls it all.
MAY_CALL = {
    "base": PLAIN,
    "fs": PLAIN | ENVIRONMENT | {"fflush"},  # standard error flushed before it is sent elsewhere
    "store": PLAIN | ENVIRONMENT,
    "console": PLAIN | ENVIRONMENT | CHARSETS | SIGNAL_SETS,
    "formats": PLAIN,
    "cli": PLAIN | ENVIRONMENT | STDIO | CLOCK | {"getopt_long"},
    "screens": PLAIN,
}
# Files that may call more than their layer: main sets SIGXFSZ aside before anything else, so
# that a write past the file size limit fails with EFBIG instead of ending the program, and sets
# the heap's steps of growth and of giving back.
MAY_ALSO_CALL = {"screens/main.cpp": {"signal", "mallopt"}}
# The layers that may use the seam's table (sys::Calls()).
MAY_USE_SEAM = {"sys", "fs", "console"}

# The workbook code: the format files by these names.
WORKBOOK_CODE = re.compile(r"^formats/(Workbook|Zip|Xml|Xlsx|Ods)[^/]*\.(cpp|h)$")
WORKBOOK_CALL = re.compile(r"(?<![\w.>:])(?:::)?((?:zip|lxw|workbook|worksheet|XML)_\w+)\s*\(")
# The C++ library's ways to the system, outside sys/.
STREAM_RE = re.compile(
    r"\bstd::(ifstream|ofstream|fstream|filebuf|filesystem|thread|jthread|this_thread|"
    r"system|cin|cout|cerr|clog)\b"
)
SEAM_RE = re.compile(r"(?<![\w:])sys::")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^/"]+)/[^"]*"', re.M)
# A name qualified by :: or std::, or a call of a plain name that is no member's (x.open(),
# x->read()) and no other namespace's (console::read()).
NAME_RE = re.compile(r"(?<![\w.>:])(?:(::|std::)([A-Za-z_]\w*)\b|([A-Za-z_]\w*)\s*\()")

# What stands before a name that declares it, as in `Change step(path)`: a type, not a word that
# goes before a call.
DECLARED_AFTER = re.compile(r"([A-Za-z_][\w:]*)(?:<[^<>;{}()]*>)?[\s*&]+$")
NOT_A_TYPE = {"return", "co_return", "throw", "else", "do", "case", "new", "delete", "sizeof",
              "not", "and", "or", "co_await"}

STRING_OR_COMMENT = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S
)


@functools.cache
def system_functions():
    """Every function the C library exports, as the compiler links it."""
    names = set()
    for library in ("libc.so.6", "libm.so.6"):
        found = subprocess.run(
            ["c++", f"-print-file-name={library}"], capture_output=True, text=True, check=False
        ).stdout.strip()
        if not found or not pathlib.Path(found).exists():
            sys.exit(f"check-layers: the compiler finds no {library} to read the C library from")
        listed = subprocess.run(
            ["nm", "-D", "--defined-only", found], capture_output=True, text=True, check=True
        ).stdout
        for line in listed.splitlines():
            fields = line.split()
            if len(fields) == 3 and fields[1] in "TWi":
                names.add(fields[2].split("@")[0])
    if "open" not in names or "lseek" not in names:
        sys.exit("check-layers: nm listed no open or lseek in the C library")
    return names


def code_only(text):
    """The text with comments and literals blanked, its lines where they were."""

    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))

    return STRING_OR_COMMENT.sub(blank, text)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def problems_in(relative, text):
    """The offences of the product file `relative` whose text is `text`."""
    layer = relative.split("/", 1)[0]
    problems = []
    allowed = MAY_INCLUDE[layer] | MAY_ALSO_INCLUDE.get(relative, set())
    for match in INCLUDE_RE.finditer(text):
        folder = match.group(1)
        if folder in MAY_INCLUDE and folder not in allowed:
            problems.append(
                f"{relative}:{line_of(text, match.start())}: {layer}/ may not include {folder}/"
            )
    code = code_only(text)

    def say(match, why):
        problems.append(f"{relative}:{line_of(code, match.start())}: {why}")

    if not WORKBOOK_CODE.match(relative):
        for match in WORKBOOK_CALL.finditer(code):
            say(match, f"{match.group(1)} is a workbook library's call, which only the workbook "
                "code makes")
    if layer == "sys":
        return problems
    if layer not in MAY_USE_SEAM:
        for match in SEAM_RE.finditer(code):
            say(match, f"the seam (sys::) is for fs/ and console/; {layer}/ goes through them")
    for match in STREAM_RE.finditer(code):
        say(match, f"{match.group(0)} reaches the system, which only sys/ does")
    may_call = MAY_CALL[layer] | MAY_ALSO_CALL.get(relative, set())
    functions = system_functions()
    for match in NAME_RE.finditer(code):
        name = match.group(2) or match.group(3)
        if match.group(3):
            declared = DECLARED_AFTER.search(code, max(0, match.start() - 120), match.start())
            if declared and declared.group(1) not in NOT_A_TYPE:
                continue  # a variable of ours made by its constructor
        if name in functions and name not in may_call:
            shown = (match.group(1) or "") + name
            say(match, f"{shown} is a call to the system that {layer}/ may not make (its list "
                "is in tools/check-layers.py); fs/ and console/ make theirs through sys/")
    return problems


def check_tree():
    problems = []
    for layer in sorted(MAY_INCLUDE):
        for path in sorted((TOP / layer).rglob("*")):
            if path.suffix in (".cpp", ".h", ".c"):
                relative = path.relative_to(TOP).as_posix()
                problems += problems_in(relative, path.read_text(encoding="utf-8"))
    return problems


# Planted in store/, each must be found; "--" marks where.
PLANTED = [
    "off_t at = ::lseek(fd, 0, SEEK_SET);",
    "int size = ::ioctl(0, TIOCGWINSZ, &window);",
    "struct statfs disk; ::statfs(path, &disk);",
    "void* map = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);",
    "long n = ::syscall(SYS_getdents64, fd, buffer, size);",
    "zip_t* archive = zip_open(path, ZIP_RDONLY, &error);",
    "ssize_t n = read(fd, buffer, size);",
    "return write(fd, buffer, size);",
    "if (ok) unlink(path); else rename(from, to);",
    "int closed = std::fclose(file);",
    "auto close_it = &::close;",
    "std::ofstream out(path);",
    "int e = sys::Calls().unlink(path);",
    "(void)std::fputs(text, stderr);",
    '#include "console/Terminal.h"',
]
# Each passes where it stands.
ALLOWED = [
    ("store/Example.cpp", "std::size_t n = ::strnlen(name, 40); std::memcpy(to, from, n);"),
    ("store/Example.cpp", "file.read(buffer); view->write(bytes); Folder::open(name);"),
    ("store/Example.cpp", "Change step(path, hold); const Folder link(path); std::string time(8, ' ');"),
    ("store/Example.cpp", "// ::unlink(path) in a comment, and \"::rename(\" in a literal"),
    ("cli/Example.cpp", "(void)std::fputs(text, stderr); std::time_t now = std::time(nullptr);"),
    ("formats/Zip.cpp", "zip_t* archive = zip_open(path, ZIP_RDONLY, &error);"),
    ("formats/WorkbookWrite.cpp", "lxw_workbook* book = workbook_new(path);"),
    ("fs/Example.cpp", "if (sys::Calls().fsync(fd) != 0) return Status::IoError(\"fsync\", p, e);"),
    ("console/Example.cpp", "iconv_t to = ::iconv_open(\"UTF-8\", name); sigemptyset(&set);"),
    ("screens/main.cpp", "(void)std::signal(SIGXFSZ, SIG_IGN);"),
    ("screens/main.cpp", "(void)mallopt(M_TOP_PAD, kHeapStep);"),
    ("screens/main.cpp", "(void)mallopt(M_TRIM_THRESHOLD, kHeapKept);"),
]
# The workbook code, and files that are none of it.
WORKBOOK_FILES = ["formats/Workbook.cpp", "formats/WorkbookWrite.cpp", "formats/Xlsx.cpp",
                  "formats/Zip.h", "formats/Ods.cpp", "formats/Xml.cpp"]
NOT_WORKBOOK_FILES = ["cli/Export.cpp", "cli/Workbook.cpp", "store/Zip.cpp", "formats/Csv.cpp",
                      "formats/ClassList.cpp", "formats/sub/Zip.cpp"]


def self_test():
    failures = []
    for planted in PLANTED:
        text = f"#include \"store/Example.h\"\n\nvoid Example() {{\n    {planted}\n}}\n"
        found = problems_in("store/Example.cpp", text)
        if not any(problem.startswith("store/Example.cpp:4: ") for problem in found):
            failures.append(f"not found in store/: {planted}")
    for relative, allowed in ALLOWED:
        found = problems_in(relative, f"void Example() {{\n    {allowed}\n}}\n")
        failures += [f"{relative}: refused: {allowed}: {problem}" for problem in found]
    failures += [f"not taken for workbook code: {f}" for f in WORKBOOK_FILES
                 if not WORKBOOK_CODE.match(f)]
    failures += [f"taken for workbook code: {f}" for f in NOT_WORKBOOK_FILES
                 if WORKBOOK_CODE.match(f)]
    for failure in failures:
        print(f"check-layers --self-test: {failure}", file=sys.stderr)
    if failures:
        return 1
    print(f"check-layers --self-test: {len(PLANTED)} planted offences found, "
          f"{len(ALLOWED)} allowed ones passed")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if sys.argv[1:]:
        print("usage: check-layers.py [--self-test]", file=sys.stderr)
        return 2
    problems = check_tree()
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-layers: {len(problems)} problems", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
