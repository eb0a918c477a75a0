#!/usr/bin/env python3
"""The layers of the product code, checked by make lint.

  base/      plain helpers that every layer may include (decimal numbers); it includes nothing
             of the product's and makes no call of the system
  fs/        the file layer: the C library alone, and the only code that calls the file system
  store/     the data file's rules, on fs/
  console/   the terminal and text, beside the others: it includes none of them, and makes its
             own calls on descriptors 0 to 2 only
  formats/   the file formats (CSV, the class list, the workbooks), plain code on bytes: on base/,
             console/ for text, the record's shape in store/, and fs/ where a library writes
             only to a path
  cli/       the commands, on store/, fs/, console/ and formats/
  screens/   the menu and the screens, on store/, fs/ and console/; main.cpp, among them, also
             starts the commands (cli/)

An include that runs against these layers fails, and so does a call of the system's file
operations (open, read, write, rename, stat, ...) in a product file outside fs/ and console/.
Tests, fuzz targets, the benchmark and tools may do either. Exit status 1 with each offence said
as FILE:LINE: WHY.
"""

import pathlib
import re
import sys

TOP = pathlib.Path(__file__).resolve().parent.parent

# What each layer's files may include of the product's folders.
MAY_INCLUDE = {
    "base": {"base"},
    "fs": {"base", "fs"},
    "store": {"base", "fs", "store"},
    "console": {"base", "console"},
    "formats": {"base", "fs", "store", "console", "formats"},
    "cli": {"base", "fs", "store", "console", "formats", "cli"},
    "screens": {"base", "fs", "store", "console", "screens"},
}
# The files that may include one layer more than their folder: main, among the screens, runs the
# commands.
MAY_ALSO_INCLUDE = {"screens/main.cpp": {"cli"}}
# The layers whose files make file system calls of their own.
MAY_CALL = {"fs", "console"}
# Files outside those layers that may still make calls of their own: none.
CALLS_PENDING: set[str] = set()

FILE_CALLS = (
    "open openat openat2 creat read pread readv write pwrite writev close close_range "
    "rename renameat renameat2 stat lstat fstat fstatat statx unlink unlinkat mkdir mkdirat "
    "rmdir link linkat symlink symlinkat readlink readlinkat fsync fdatasync sync_file_range "
    "chmod fchmod fchmodat chown fchown lchown fchownat flock lockf fcntl ftruncate truncate "
    "opendir fdopendir readdir closedir scandir futimens utimensat utimes access faccessat "
    "dup dup2 dup3 pipe pipe2 mkfifo mknod fopen fdopen freopen tmpfile mkstemp mkdtemp "
    "realpath chdir fchdir posix_fallocate fallocate sendfile copy_file_range"
).split()
# A call, with or without ::, that is no member's (x.open(), x->read()) and no name of ours.
CALL_RE = re.compile(r"(?<![\w.>])(?:::|std::)?(" + "|".join(FILE_CALLS) + r")\s*\(")
STREAM_RE = re.compile(r"\b(std::)?(ifstream|ofstream|fstream|filesystem)\b")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^/"]+)/[^"]*"', re.M)

STRING_OR_COMMENT = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S
)


def code_only(text):
    """The text with comments and literals blanked, its lines where they were."""

    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))

    return STRING_OR_COMMENT.sub(blank, text)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def check(path, relative):
    layer = relative.split("/", 1)[0]
    text = path.read_text(encoding="utf-8")
    problems = []
    allowed = MAY_INCLUDE[layer] | MAY_ALSO_INCLUDE.get(relative, set())
    for match in INCLUDE_RE.finditer(text):
        folder = match.group(1)
        if folder in MAY_INCLUDE and folder not in allowed:
            problems.append(
                f"{relative}:{line_of(text, match.start())}: {layer}/ may not include {folder}/"
            )
    if layer not in MAY_CALL and relative not in CALLS_PENDING:
        code = code_only(text)
        for regex in (CALL_RE, STREAM_RE):
            for match in regex.finditer(code):
                problems.append(
                    f"{relative}:{line_of(code, match.start())}: {match.group(0).rstrip('(')} "
                    "is a file system call, which only fs/ makes"
                )
    return problems


def main():
    problems = []
    for layer in sorted(MAY_INCLUDE):
        for path in sorted((TOP / layer).rglob("*")):
            if path.suffix in (".cpp", ".h", ".c"):
                problems += check(path, path.relative_to(TOP).as_posix())
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-layers: {len(problems)} problems", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
