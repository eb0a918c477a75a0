#!/usr/bin/env python3
"""Plants small faults in the product code one at a time and sees whether the tests notice.

    tools/mutation.py [PATH ...]          (default: fs store console formats cli, those that exist)
    tools/mutation.py --whole-tree        (every product folder: base sys fs store console
                                           screens cli formats; a sample of 200 by default)

Each fault changes one thing on one line: a comparison (< <= > >= == !=), an arithmetic operator
(+ - * / % += -= ++ --), an integer constant off by one, a boolean (true/false, && and ||), a
removed `!`, or the condition of an if forced (true or false) or of a while forced false. Comment
text, string and character literals and preprocessor lines are never changed.

The work happens on a copy of the sources in MUTATION_DIR/src, so the work tree is never touched;
the copy's file is restored after every fault, whatever happens. For each fault the copy is
rebuilt incrementally in MUTATION_DIR/build (tests on, warnings not errors) and the unit and
script tests run, and the command line tests when they are built; the fault is killed when a
test fails or runs past the time limit, survived when all pass, and build-failed when it does not
compile.

With MUTATION_WORKERS above 1 the sample is shared out between that many workers, each with a
copy and a build of its own (MUTATION_DIR/w1, w2, ...), which take the next fault as they finish
the last; the results are the same as one worker's, in the sample's order.

The whole-tree mode (--whole-tree, or MUTATION_WHOLE=1) measures the product as a whole rather
than the folders a change touched: it samples every product folder, 200 faults unless
MUTATION_SAMPLE says otherwise, at MUTATION_SEED or, when that is unset, at a seed of its own that
it prints so that the run can be repeated; the screen tests always run, and the workers default
to JOBS / 2 (at least 1).

Environment:
    MUTATION_DIR      where the copy and its build live (build-mutation)
    MUTATION_SAMPLE   test only N faults, picked with MUTATION_SEED (all when unset or 0)
    MUTATION_SEED     the sample's seed (1)
    MUTATION_TIMEOUT  seconds one fault's tests may take before it counts as caught (30)
    MUTATION_SCREEN   0 to leave the screen tests out (faster, but console/ and screens/ then
                      look less tested than they are); they run by default, and always in the
                      whole-tree mode
    MUTATION_LIST     1 to print the faults that would be planted, and stop
    MUTATION_ONLY     a file of faults as MUTATION_LIST prints them: those it names are tried,
                      and no sample is drawn (each run writes its survivors so, to
                      MUTATION_DIR/survived.txt, to try them again after new tests)
    MUTATION_WHOLE    1 for the whole-tree mode, as --whole-tree
    MUTATION_WORKERS  faults tested side by side, each in its own copy and build (1; JOBS / 2
                      in the whole-tree mode)
    JOBS              parallel build jobs in all, shared between the workers (nproc)
"""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_PATHS = ["fs", "store", "console", "formats", "cli"]
PRODUCT_PATHS = ["base", "sys", "fs", "store", "console", "screens", "cli", "formats"]
WHOLE_TREE_SAMPLE = 200
SOURCE_SUFFIXES = (".cpp", ".h")
# The test programs, by target name; those a build does not have are left out.
TESTS = ["unit_tests", "script_tests", "cli_tests", "screen_tests"]
SCREEN_TESTS = ["screen_tests"]
BUILD_TIMEOUT = 1800  # seconds; the first build compiles everything


@dataclass(frozen=True)
class Mutant:
    path: str  # relative to the repository
    line: int  # 1-based
    kind: str
    original: str  # the whole line before
    mutated: str  # the whole line after


def env_int(name, default):
    value = os.environ.get(name, "")
    if value == "":
        return default
    try:
        return int(value)
    except ValueError:
        sys.exit(f"mutation: {name}={value!r} is not a number")


# The start of a raw string literal, R"delimiter( with its prefix; it ends at )delimiter".
RAW_STRING = re.compile(r'(?<![\w])(?:u8|[uUL])?R"([^()\\\s]{0,16})\(')


def masked_lines(text):
    """The file's lines with comments, string and character literals (raw ones too, over as
    many lines as they take) blanked out (spaces of the same length), so that positions found
    in them are positions in the real line. Preprocessor lines are blanked whole."""
    out = []
    in_block = False
    raw_end = None  # what ends the raw string literal the line starts in
    for line in text.split("\n"):
        chars = list(line)
        i = 0
        if not in_block and raw_end is None and line.lstrip().startswith("#"):
            out.append(" " * len(line))
            continue
        while i < len(chars):
            if raw_end is not None:
                end = line.find(raw_end, i)
                stop = len(chars) if end == -1 else end + len(raw_end)
                for k in range(i, stop):
                    chars[k] = " "
                i = stop
                if end != -1:
                    raw_end = None
                continue
            raw = RAW_STRING.match(line, i)
            if raw:
                raw_end = ")" + raw.group(1) + '"'
                for k in range(i, raw.end()):
                    chars[k] = " "
                i = raw.end()
                continue
            if in_block:
                if line.startswith("*/", i):
                    chars[i] = chars[i + 1] = " "
                    i += 2
                    in_block = False
                else:
                    chars[i] = " "
                    i += 1
                continue
            if line.startswith("//", i):
                for j in range(i, len(chars)):
                    chars[j] = " "
                break
            if line.startswith("/*", i):
                in_block = True
                chars[i] = chars[i + 1] = " "
                i += 2
                continue
            quote = chars[i]
            # A ' between digits is a digit separator, not a character literal.
            if quote == "'" and i > 0 and line[i - 1].isalnum():
                i += 1
                continue
            if quote in "\"'":
                j = i + 1
                while j < len(chars) and chars[j] != quote:
                    j += 2 if chars[j] == "\\" else 1
                for k in range(i, min(j + 1, len(chars))):
                    chars[k] = " "
                i = j + 1
                continue
            i += 1
        out.append("".join(chars))
    return out


# Each rule: a kind, a pattern found in the masked line, and what the match becomes. Binary
# operators are taken only with a space on each side, as the formatter writes them; that keeps
# template brackets, pointers and references out.
COMPARISONS = {" < ": " <= ", " <= ": " < ", " > ": " >= ", " >= ": " > ", " == ": " != ",
               " != ": " == "}
ARITHMETIC = {" + ": " - ", " - ": " + ", " * ": " / ", " / ": " * ", " % ": " * ",
              " += ": " -= ", " -= ": " += ", "++": "--", "--": "++"}
BOOLEANS = {"true": "false", "false": "true", " && ": " || ", " || ": " && "}
NUMBER = re.compile(r"(?<![\w.'])(0[xX][0-9a-fA-F']+|\d[\d']*)([uUlL]*)(?![\w.'])")


def off_by_one(literal, delta):
    digits = literal.replace("'", "")
    if digits[:2].lower() == "0x":
        value = int(digits, 16) + delta
        if value < 0:
            return None
        text = f"{value:x}" if any(c.islower() for c in digits[2:]) else f"{value:X}"
        return digits[:2] + text.zfill(len(digits) - 2)
    if len(digits) > 1 and digits.startswith("0"):
        return None  # octal: none in this code, and easy to get wrong
    value = int(digits) + delta
    return str(value) if value >= 0 else None


def find_all(masked, token):
    start = masked.find(token)
    while start >= 0:
        yield start
        start = masked.find(token, start + 1)


def mutants_of_line(path, number, line, masked):
    found = []

    def add(kind, start, end, replacement):
        mutated = line[:start] + replacement + line[end:]
        if mutated != line:
            found.append(Mutant(path, number, kind, line, mutated))

    stripped = masked.strip()
    if not stripped or "static_assert" in masked:
        return found
    for token, replacement in COMPARISONS.items():
        for at in find_all(masked, token):
            add("comparison", at, at + len(token), replacement)
    has_string = '"' in line
    for token, replacement in ARITHMETIC.items():
        for at in find_all(masked, token):
            if token in ("++", "--"):
                # Not a piece of a longer run of + or -, nor of "+=".
                if (at > 0 and masked[at - 1] in "+-") or masked[at + 2 : at + 3] in ("+", "-", "="):
                    continue
            elif has_string and token in (" + ", " += "):
                continue  # string concatenation: a minus would not build
            add("arithmetic", at, at + len(token), replacement)
    for token, replacement in BOOLEANS.items():
        for at in find_all(masked, token):
            if token.isalpha():
                before = masked[at - 1] if at > 0 else " "
                after = masked[at + len(token)] if at + len(token) < len(masked) else " "
                if before.isalnum() or before == "_" or after.isalnum() or after == "_":
                    continue
            add("boolean", at, at + len(token), replacement)
    for at in find_all(masked, "!"):
        if masked[at + 1 : at + 2] != "=":
            add("negation removed", at, at + 1, "")
    for match in NUMBER.finditer(masked):
        literal = match.group(1)
        for delta in (1, -1):
            changed = off_by_one(literal, delta)
            if changed is not None:
                add("constant", match.start(1), match.end(1), changed)
    for keyword, forced in (("if (", ("true || ", "false && ")), ("while (", ("false && ",))):
        for at in find_all(masked, keyword):
            before = masked[at - 1] if at > 0 else " "
            if before.isalnum() or before == "_":
                continue
            end = at + len(keyword)
            for prefix in forced:
                add("condition forced", end, end, prefix)
    return found


def describe(m):
    return f"{m.path}:{m.line}: {m.kind}: {m.mutated.strip()}"


def source_files(paths):
    files = []
    for path in paths:
        full = os.path.join(REPO, path)
        if os.path.isfile(full):
            files.append(path)
        elif os.path.isdir(full):
            for root, _, names in os.walk(full):
                for name in names:
                    if name.endswith(SOURCE_SUFFIXES):
                        files.append(os.path.relpath(os.path.join(root, name), REPO))
    return sorted(set(files))


def all_mutants(files):
    mutants = []
    for path in files:
        with open(os.path.join(REPO, path), encoding="utf-8") as f:
            text = f.read()
        lines = text.split("\n")
        for number, (line, masked) in enumerate(zip(lines, masked_lines(text)), start=1):
            mutants.extend(mutants_of_line(path, number, line, masked))
    return mutants


def repository_files():
    """What git would check out, plus new files not yet committed."""
    listed = subprocess.run(
        ["git", "-C", REPO, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        check=True, capture_output=True).stdout.decode().split("\0")
    return [name for name in listed if name and os.path.isfile(os.path.join(REPO, name))]


def sync_copy(source_dir):
    """Makes source_dir hold the repository's files, copying only those that differ so that the
    build stays incremental."""
    for name in repository_files():
        src = os.path.join(REPO, name)
        dst = os.path.join(source_dir, name)
        with open(src, "rb") as f:
            data = f.read()
        if os.path.isfile(dst):
            with open(dst, "rb") as f:
                if f.read() == data:
                    continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        # A fresh modification time: the source's own may be older than what the last run
        # built from the copy, and the build would keep that.
        shutil.copy(src, dst)


# The test and build processes still running, by worker, so that a stop can end them all.
LIVE = set()
LIVE_LOCK = threading.Lock()
STOP = threading.Event()


def started(process):
    with LIVE_LOCK:
        LIVE.add(process)
    return process


def finished(process):
    with LIVE_LOCK:
        LIVE.discard(process)


def kill_live():
    with LIVE_LOCK:
        for process in LIVE:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except OSError:
                pass


def run(command, timeout, log):
    """Runs `command`; its status, or None when it took longer than `timeout` seconds. The
    process group is killed on a timeout so that no test program is left running."""
    with open(log, "ab") as out:
        process = started(subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT,
                                           start_new_session=True))
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return None
        finally:
            finished(process)


class Build:
    def __init__(self, top, jobs, tests):
        self.top = top
        self.source = os.path.join(top, "src")
        self.build = os.path.join(top, "build")
        self.jobs = jobs
        self.wanted = tests
        self.tests = []

    def configure(self, log):
        os.makedirs(self.source, exist_ok=True)
        sync_copy(self.source)
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        status = run(["cmake", "-S", self.source, "-B", self.build, *generator,
                      "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DSCOREDEX_TESTS=ON",
                      "-DSCOREDEX_WERROR=OFF"], 600, log)
        if status != 0:
            sys.exit(f"mutation: configuring {self.build} failed; see {log}")
        self.tests = [name for name in self.wanted if self.has_target(name)]
        if not self.tests:
            sys.exit("mutation: the build has none of the test programs " + " ".join(self.wanted))

    def has_target(self, name):
        # Ninja lists its targets as "name: rule"; make's help target as "... name".
        if os.path.isfile(os.path.join(self.build, "build.ninja")):
            command = ["ninja", "-C", self.build, "-t", "targets", "all"]
        else:
            command = ["cmake", "--build", self.build, "--target", "help"]
        listing = subprocess.run(command, capture_output=True, text=True).stdout
        return re.search(rf"^(\.\.\. )?{re.escape(name)}(:|$)", listing, re.M) is not None

    def compile(self, timeout, log):
        return run(["cmake", "--build", self.build, "-j", str(self.jobs), "--target", "scoredex",
                    *self.tests], timeout, log)

    def test(self, timeout, log):
        """True when every test program passes, False when one fails or the time runs out. The
        programs run side by side; the first failure stops them all."""
        deadline = time.monotonic() + timeout
        with open(log, "ab") as out:
            processes = [started(subprocess.Popen(
                [self.binary(name), "--gtest_fail_fast", "--gtest_brief=1"], cwd=self.build,
                stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                start_new_session=True)) for name in self.tests]
        try:
            while time.monotonic() < deadline and not STOP.is_set():
                statuses = [process.poll() for process in processes]
                if any(status not in (None, 0) for status in statuses):
                    return False
                if all(status == 0 for status in statuses):
                    return True
                time.sleep(0.02)
            return False
        finally:
            for process in processes:
                if process.poll() is None:
                    os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                finished(process)
            self.kill_strays()

    def kill_strays(self):
        """Kills what the test programs started in sessions of their own (the program on a
        pseudo-terminal, a program they run) and left running when they were killed: a mutant
        that loops would otherwise go on using a core after the run."""
        prefix = os.path.join(self.build, "")
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                exe = os.readlink(f"/proc/{entry}/exe")
            except OSError:
                continue
            if exe.startswith(prefix):
                try:
                    os.kill(int(entry), signal.SIGKILL)
                except OSError:
                    pass

    def binary(self, name):
        for root, _, names in os.walk(self.build):
            if name in names:
                return os.path.join(root, name)
        sys.exit(f"mutation: {name} was built but is not in {self.build}")


def planted(build, mutant):
    """The mutant's file in the copy, changed for the duration of a with block and restored
    afterwards, on a signal too."""

    class Planted:
        def __enter__(self):
            self.path = os.path.join(build.source, mutant.path)
            with open(self.path, encoding="utf-8") as f:
                self.text = f.read()
            lines = self.text.split("\n")
            if lines[mutant.line - 1] != mutant.original:
                sys.exit(f"mutation: {mutant.path}:{mutant.line} changed under the run")
            lines[mutant.line - 1] = mutant.mutated
            write_newer(self.path, "\n".join(lines))
            return self

        def __exit__(self, *_):
            write_newer(self.path, self.text)

    return Planted()


def write_newer(path, text):
    """Writes `text` to `path` with a modification time past the file's last, so that the build
    sees every change, however close together."""
    before = os.stat(path).st_mtime_ns
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    now = max(time.time_ns(), before + 1)
    os.utime(path, ns=(now, now))


def raise_on_signal(signum, _frame):
    raise KeyboardInterrupt(f"signal {signum}")


def prepare(build, timeout, log):
    """Configures and builds the copy and checks that the unchanged code passes its tests."""
    build.configure(log)
    if build.compile(BUILD_TIMEOUT, log) != 0 or not build.test(timeout, log):
        sys.exit(f"mutation: the unchanged code does not build or pass its tests; see {log}")


def try_mutant(build, mutant, index, timeout, log):
    with open(log, "a") as f:
        f.write(f"\n=== {index}: {mutant.path}:{mutant.line} {mutant.kind}\n"
                f"--- {mutant.original}\n+++ {mutant.mutated}\n")
    with planted(build, mutant):
        status = build.compile(BUILD_TIMEOUT, log)
        if status is None:
            sys.exit(f"mutation: the build took over {BUILD_TIMEOUT} s; see {log}")
        if status != 0:
            return "build failed"
        return "survived" if build.test(timeout, log) else "killed"


class Worker(threading.Thread):
    """One copy and build, taking the next fault from the shared queue until none is left."""

    def __init__(self, build, queue, outcomes, progress):
        super().__init__(daemon=True)
        self.build = build
        self.queue = queue
        self.outcomes = outcomes
        self.progress = progress
        self.log = os.path.join(build.top, "mutation.log")
        self.failure = None

    def prepare(self, timeout):
        self.timeout = timeout
        os.makedirs(self.build.top, exist_ok=True)
        with open(self.log, "w"):
            pass

    def run(self):
        try:
            prepare(self.build, self.timeout, self.log)
            while not STOP.is_set():
                with self.progress["lock"]:
                    if not self.queue:
                        break
                    index, mutant = self.queue.pop(0)
                outcome = try_mutant(self.build, mutant, index, self.timeout, self.log)
                if STOP.is_set():
                    break
                with self.progress["lock"]:
                    self.outcomes[index - 1] = outcome
                    self.progress["done"] += 1
                    print(f"[{self.progress['done']}/{self.progress['total']}] {outcome:12} "
                          f"{mutant.path}:{mutant.line} {mutant.kind}: {mutant.mutated.strip()}",
                          flush=True)
            # Leave the copy's build matching the unchanged code.
            if not STOP.is_set():
                self.build.compile(BUILD_TIMEOUT, self.log)
        except BaseException as failure:  # sys.exit in a thread ends only the thread
            self.failure = failure
            STOP.set()


def main():
    arguments = sys.argv[1:]
    whole = "--whole-tree" in arguments or os.environ.get("MUTATION_WHOLE") == "1"
    arguments = [a for a in arguments if a != "--whole-tree"]
    if whole and arguments:
        sys.exit("mutation: the whole-tree mode takes no paths")
    exists = [p for p in (PRODUCT_PATHS if whole else DEFAULT_PATHS)
              if os.path.exists(os.path.join(REPO, p))]
    paths = arguments or exists
    top = os.path.join(REPO, os.environ.get("MUTATION_DIR") or "build-mutation")
    sample = env_int("MUTATION_SAMPLE", WHOLE_TREE_SAMPLE if whole else 0)
    if whole and os.environ.get("MUTATION_SEED", "") == "":
        seed = random.SystemRandom().randrange(1, 1_000_000)
    else:
        seed = env_int("MUTATION_SEED", 1)
    timeout = env_int("MUTATION_TIMEOUT", 30)
    jobs = env_int("JOBS", os.cpu_count() or 2)
    workers = env_int("MUTATION_WORKERS", max(1, jobs // 2) if whole else 1)
    if workers < 1:
        sys.exit(f"mutation: MUTATION_WORKERS={workers} is below 1")
    tests = TESTS
    if os.environ.get("MUTATION_SCREEN") == "0" and not whole:
        tests = [t for t in TESTS if t not in SCREEN_TESTS]

    files = source_files(paths)
    if not files:
        sys.exit("mutation: no source files in " + " ".join(paths))
    mutants = all_mutants(files)
    total = len(mutants)
    only = os.environ.get("MUTATION_ONLY", "")
    sampled = 0 < sample < total and not only
    if sampled:
        mutants = sorted(random.Random(seed).sample(mutants, sample),
                         key=lambda m: (m.path, m.line, m.kind, m.mutated))
    if only:
        with open(only, encoding="utf-8") as f:
            named = {line.strip() for line in f}
        mutants = [m for m in mutants if describe(m) in named]
    print(f"mutation: {len(mutants)} of {total} faults in {len(files)} files "
          f"({' '.join(paths)})" + (f", seed {seed}" if sampled else "")
          + (f", those in {only}" if only else ""), flush=True)
    if os.environ.get("MUTATION_LIST") == "1":
        for m in mutants:
            print(describe(m))
        return 0

    signal.signal(signal.SIGTERM, raise_on_signal)
    signal.signal(signal.SIGHUP, raise_on_signal)
    workers = min(workers, max(1, len(mutants)))
    tops = [top] if workers == 1 else [os.path.join(top, f"w{n}") for n in range(1, workers + 1)]
    queue = list(enumerate(mutants, start=1))
    outcomes = [None] * len(mutants)
    progress = {"lock": threading.Lock(), "done": 0, "total": len(mutants)}
    team = [Worker(Build(t, max(1, jobs // workers), tests), queue, outcomes, progress)
            for t in tops]
    for worker in team:
        worker.prepare(timeout)
    print(f"mutation: tests: {' '.join(t for t in tests)}; {workers} worker(s); log in "
          + ", ".join(w.log for w in team), flush=True)
    started_at = time.monotonic()
    for worker in team:
        worker.start()
    try:
        while any(worker.is_alive() for worker in team):
            for worker in team:
                worker.join(timeout=0.2)
    except KeyboardInterrupt:
        STOP.set()
        kill_live()
        for worker in team:
            worker.join()
        raise
    for worker in team:
        if worker.failure is not None:
            raise worker.failure

    results = {"killed": [], "survived": [], "build failed": []}
    for mutant, outcome in zip(mutants, outcomes):
        results[outcome].append(mutant)
    killed, survived = len(results["killed"]), len(results["survived"])
    with open(os.path.join(top, "survived.txt"), "w", encoding="utf-8") as f:
        f.writelines(describe(m) + "\n" for m in results["survived"])
    print()
    if results["survived"]:
        print("Survived:")
        for m in results["survived"]:
            print(f"  {m.path}:{m.line} ({m.kind})")
            print(f"    - {m.original.strip()}")
            print(f"    + {m.mutated.strip()}")
        print()
    kinds = sorted({m.kind for m in mutants})
    print("| fault | caught | survived | did not build |")
    print("|---|---|---|---|")
    for kind in kinds:
        counts = [sum(m.kind == kind for m in results[o]) for o in results]
        print(f"| {kind} | {counts[0]} | {counts[1]} | {counts[2]} |")
    print()
    tested = killed + survived
    share = f"{100 * killed / tested:.0f}%" if tested else "-"
    print(f"mutation: {killed} of {tested} faults caught ({share}); {survived} survived, "
          f"{len(results['build failed'])} did not build; "
          f"{time.monotonic() - started_at:.0f} s" + (f"; seed {seed}" if sampled else ""))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt as stop:
        sys.exit(f"mutation: stopped ({stop}); the copy's file was restored")
