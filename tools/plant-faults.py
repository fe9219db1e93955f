#!/usr/bin/env python3
"""Plants small faults in source files one at a time and tells which test catches each.

Usage (from the repository's root; keep cores 0-1 free on a shared machine):

    taskset -c 2-7 python3 tools/plant-faults.py Code/Game/items Code/Game/app \\
        --seed 100 -n 150 --jobs 3

Each fault is one change drawn at random (with --seed) from simple rules: a comparison
(< <=, > >=, == !=), && ||, + -, += -=, a numeric constant, true false, a return value
replaced by {}, one statement removed. Comments, strings, preprocessor lines, logging
calls and asserts are left alone. A fault is planted alone in a copy of the work tree
(build/faults/job-N/src, one per --jobs), the test program is rebuilt incrementally in the
copy's own build folder (no sanitizers, no unity batches, the mold linker, -O1), and it
runs the suites of the tests folder that mirrors the source's folder (tests/<folder>) plus
the whole-program flow tests (tests/Code/Pc), with --all-tests then every other test, with a
time limit. The audio library's sources (Kordwell/KWAudioBase, Kordwell/pc/SONVALEDLL) are judged
by their own test program, sonvale_tests; the tests that start a process of their own (the
program on an X server, death tests) are left out of every filter. The copy's file is
restored afterwards; the work tree itself is never changed.

One line per fault: file:line, the change, and the first test that failed (or "survived",
or "not built" when the fault does not compile), then totals per folder. --list prints the
faults without running them; --pick 3,17 runs only those numbers of the same draw, to
check survivors again after a test was added. The first run of a job builds its copy;
later runs only sync changed files. --test-config builds the copies as tools/run-tests.sh
does (sanitizers, unity batches), so that a compiler cache filled by test builds serves the
game's objects; each fault then costs more. See docs/fault-planting.md for what a fault costs.
"""
import argparse
import ast
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
FLOW_TESTS = 'tests/Code/Pc'
# The test build's configuration (tools/run-tests.sh), for --test-config.
TEST_CONFIGURE = ['-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Debug', '-DTOVREL_SANITIZE=ON', '-DTOVREL_ODR_CHECK=ON',
                  '-DTOVREL_TEST_UNITY=ON', '-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=mold',
                  '-DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=mold', '-DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=mold']
CONFIGURE = ['-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo',
             '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG', '-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG',
             '-DTOVREL_BENCH=OFF', '-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=mold',
             '-DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=mold', '-DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=mold']
ENV = dict(os.environ, SDL_VIDEODRIVER='offscreen', SDL_AUDIODRIVER='dummy', CCACHE_NOHASHDIR='1')

# The tests that need a process of their own: minutes each, and never a folder's own check.
OWN_PROCESS = 'ProgramProcess*.*:*DeathTest.*'
# Source folders whose tests live in the audio library's test program.
AUDIO_FOLDERS = ('Kordwell/KWAudioBase', 'Kordwell/pc/SONVALEDLL')
PROGRAMS = ('tovrel_tests', 'sonvale_tests')

# Calls whose lines carry no behaviour a test should pin: logging (the audio library's
# debug text too) and asserts.
SKIP_CALL = re.compile(r'\b(KWLog\w*|XLog\w*|Log[A-Z]\w*|\w*_LOG_\w*|\w*LOG\w*|KWAudioDebug\w*|psiDebugPrint\w*|'
                       r'assert|static_assert|'
                       r'\w*ASSERT\w*|printf|fprintf|snprintf|puts|std::cerr|std::cout|std::clog)\b')
BINARY = {'<': '<=', '<=': '<', '>': '>=', '>=': '>', '==': '!=', '!=': '==', '&&': '||', '||': '&&',
          '+': '-', '-': '+', '+=': '-=', '-=': '+='}
BINARY_RE = re.compile(r'(?<=\s)(<=|>=|==|!=|&&|\|\||\+=|-=|<|>|\+|-)(?=\s)')
NUMBER_RE = re.compile(r'(?<![\w.])(0[xX][0-9a-fA-F]+|\d+\.\d*(?:[eE][-+]?\d+)?|\.\d+(?:[eE][-+]?\d+)?'
                       r'|\d+[eE][-+]?\d+|\d+)([fFuUlL]*)(?![\w.])')
BOOL_RE = re.compile(r'\b(true|false)\b')
RETURN_RE = re.compile(r'^(\s*)return\s+(.+);\s*$')
CALL_STMT = re.compile(r'^[\w:.\->\[\]*&]*\w\s*(<[^;]*>)?\s*\(.*\)\s*;$')
ASSIGN_STMT = re.compile(r'^[^\s=(]+\s*(=|\+=|-=|\*=|/=|\|=|&=|\^=|<<=|>>=)\s*[^=].*;$')
INCR_STMT = re.compile(r'^((\+\+|--)[\w.\->\[\]]+|[\w.\->\[\]]+(\+\+|--));$')
NOT_STMT = re.compile(r'^(return|break|continue|case|default|goto|using|typedef|namespace|template|'
                      r'static_assert|friend|public|private|protected|delete)\b')


def mask(text):
    """The text with comments, string and character literals and preprocessor lines
    blanked (newlines kept), so that offsets match the original."""
    out = list(text)
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == '#':
            j = i
            while j < n and not (text[j] == '\n' and text[j - 1] != '\\'):
                j += 1
            for k in range(i, j):
                if out[k] != '\n':
                    out[k] = ' '
            i = j
            continue
        if c == '\n':
            line_start = True
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = ' '
            i = j
            continue
        if text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if out[k] != '\n':
                    out[k] = ' '
            i = j
            continue
        raw = re.match(r'R"([^(\s]*)\(', text[i:i + 20]) if c == 'R' and (i == 0 or not text[i - 1].isalnum()) else None
        if raw:
            end = text.find(')' + raw.group(1) + '"', i)
            j = n if end < 0 else end + len(raw.group(1)) + 2
            for k in range(i, j):
                if out[k] != '\n':
                    out[k] = ' '
            i = j
            continue
        if c in '"\'':
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            end = j + 1 if j < n and text[j] == c else j  # an unclosed quote ends at its line
            for k in range(i, end):
                out[k] = ' '
            i = end
            continue
        i += 1
    return ''.join(out)


def bump(number, suffix):
    """A nearby different constant: an integer plus one (a single hex bit moves up one
    place), a floating value doubled (zero becomes one)."""
    if number.lower().startswith('0x'):
        v = int(number, 16)
        w = v << 1 if v and v & (v - 1) == 0 else v + 1
        return '0x%X' % w + suffix
    if re.fullmatch(r'\d+', number) and 'f' not in suffix.lower():
        return str(int(number) + 1) + suffix
    v = float(number)
    w = 1.0 if v == 0 else v * 2
    return repr(w) + suffix


def candidates(path):
    """Every fault the rules allow in one file: (rule, line, column, old text, new text)."""
    with open(os.path.join(ROOT, path), encoding='utf-8', errors='surrogateescape') as f:
        text = f.read()
    lines = text.split('\n')
    masked = mask(text).split('\n')
    assert len(lines) == len(masked), path
    found = []
    depth_skip = 0  # open parentheses of a logging or assert call that goes on below
    previous = ''
    for number, (code, real) in enumerate(zip(masked, lines), start=1):
        stripped = code.strip()
        if depth_skip > 0:
            depth_skip += code.count('(') - code.count(')')
            if stripped:
                previous = stripped
            continue
        if SKIP_CALL.search(code):
            depth_skip = max(0, code.count('(') - code.count(')'))
            if stripped:
                previous = stripped
            continue
        if not stripped:
            continue
        for m in BINARY_RE.finditer(code):
            op = m.group(1)
            kind = 'logic' if op in ('&&', '||') else 'arithmetic' if op in ('+', '-', '+=', '-=') else 'comparison'
            found.append((kind, number, m.start(), op, BINARY[op]))
        for m in NUMBER_RE.finditer(code):
            if code[max(0, m.start() - 1)] == '[' and stripped.endswith('];'):
                continue  # an array's size in a declaration
            found.append(('constant', number, m.start(), m.group(0), bump(m.group(1), m.group(2))))
        for m in BOOL_RE.finditer(code):
            found.append(('bool', number, m.start(), m.group(1), 'false' if m.group(1) == 'true' else 'true'))
        r = RETURN_RE.match(code)
        if r and r.group(2).strip() not in ('{}', '0', 'nullptr', 'false', 'true', '0.0f', '0.0'):
            start = len(r.group(1))
            found.append(('return', number, start, real[start:].rstrip(), 'return {};'))
        complete = previous.endswith((';', '{', '}', ':', ')')) or previous in ('else', 'do', '')
        if (complete and stripped.count('(') == stripped.count(')') and '{' not in stripped
                and '}' not in stripped and not NOT_STMT.match(stripped)
                and (CALL_STMT.match(stripped) or ASSIGN_STMT.match(stripped) or INCR_STMT.match(stripped))):
            start = len(code) - len(code.lstrip())
            found.append(('statement', number, start, real[start:].rstrip(), ';'))
        previous = stripped
    return [(c[0], (path, *c[1:])) for c in found]


FAULT_LINE = re.compile(r"""^#(\d+) (\S+?):(\d+)(?::(\d+))?: ('(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*") -> """
                        r"""('(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*")""")


def replayed(log):
    """The faults a run's log lists, by their numbers there, each found again in its file as
    it is now: the same change on the line nearest to the one logged (lines move when code
    above them changes, and a new draw from the same seed would pick other faults), and on
    that line at the logged column, where a line holds the same change more than once (logs
    written before columns were printed name none)."""
    faults = {}
    with open(log, encoding='utf-8', errors='replace') as f:
        for x in f:
            m = FAULT_LINE.match(x)
            if not m:
                continue
            number, path, line = int(m.group(1)), m.group(2), int(m.group(3))
            col = int(m.group(4)) - 1 if m.group(4) else None
            old, new = ast.literal_eval(m.group(5)), ast.literal_eval(m.group(6))
            same = [c for _, c in candidates(path) if c[3].strip() == old and c[4] == new]
            if not same:
                print('#%d %s:%d: %r is no longer there' % (number, path, line, old))
                continue
            faults[number] = min(same, key=lambda c: (abs(c[1] - line), c[2] != col))
    return sorted(faults.items())


def source_files(args, headers):
    ends = ('.cpp', '.h') if headers else ('.cpp',)
    files = []
    for p in args:
        p = os.path.relpath(os.path.abspath(p), ROOT)
        if os.path.isdir(os.path.join(ROOT, p)):
            for d, _, names in os.walk(os.path.join(ROOT, p)):
                files += [os.path.relpath(os.path.join(d, x), ROOT) for x in names if x.endswith(ends)]
        else:
            files.append(p)
    return sorted(files)


def suites_of(folder):
    """The test suites defined in a tests folder (not below it): gtest filter patterns."""
    names = set()
    d = os.path.join(ROOT, folder)
    if os.path.isdir(d):
        for x in sorted(os.listdir(d)):
            if x.endswith('.cpp'):
                with open(os.path.join(d, x), encoding='utf-8', errors='replace') as f:
                    names |= set(re.findall(r'\b(?:TEST|TEST_F|TEST_P)\(\s*(\w+)\s*,', f.read()))
    return sorted(names)


def program_of(path):
    """The test program that holds the tests of a source file's folder."""
    return 'sonvale_tests' if path.startswith(tuple(f + '/' for f in AUDIO_FOLDERS)) else 'tovrel_tests'


def test_filter(path, all_tests):
    """(test program, gtest filter) pairs to run in turn for a fault in path. The folder's own
    tests come first (they fail sooner), then the flow tests; with all_tests, then every other
    test of both programs, so that a fault caught by a test elsewhere costs a whole run but
    one caught near its code stops as soon."""
    every = lambda programs: [(p, '-' + OWN_PROCESS) for p in programs]
    program = program_of(path)
    others = [p for p in PROGRAMS if p != program]
    if program != 'tovrel_tests':
        # The audio library's test program is small and its mixer and stream suites drive the
        # base library's code from the shared library's side: all of it judges every fault.
        return every([program] + (others if all_tests else []))
    own = suites_of('tests/' + os.path.dirname(path))
    flow = suites_of(FLOW_TESTS)
    patterns = lambda ss: [p for s in ss for p in (s + '.*', '*/' + s + '.*')]
    first = [(program, ':'.join(patterns(ss)) + '-' + OWN_PROCESS) for ss in (own, flow) if ss]
    if not all_tests:
        return first
    return first + [(program, '-' + ':'.join(patterns(own + flow) + [OWN_PROCESS]))] + every(others)


class Job:
    def __init__(self, number, test_config):
        self.dir = os.path.join(ROOT, 'build', 'faults', 'job-%d' % number)
        self.src = os.path.join(self.dir, 'src')
        # The test configuration's folder lies where the test build's does, so that its
        # compile commands, and so the compiler cache's entries, are the same.
        self.build = os.path.join(self.src, 'build', 'test') if test_config else os.path.join(self.dir, 'build')
        self.options = TEST_CONFIGURE if test_config else CONFIGURE
        self.env = dict(ENV, CCACHE_BASEDIR=self.src)

    def sync(self):
        """Brings the copy to the work tree's state (tracked and untracked files that git
        does not ignore); unchanged files are not touched, so the build stays incremental."""
        listed = subprocess.run(['git', 'ls-files', '-z', '--cached', '--others', '--exclude-standard'],
                                cwd=ROOT, check=True, capture_output=True).stdout.decode().split('\0')
        wanted = set()
        for rel in filter(None, listed):
            src = os.path.join(ROOT, rel)
            if not os.path.isfile(src):
                continue
            wanted.add(rel)
            dst = os.path.join(self.src, rel)
            if os.path.isfile(dst) and same(src, dst):
                continue
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            # A changed file takes the time of the copy, not its own: the copy's objects may be
            # newer than the work tree's file (built before a merge brought it), and ninja must
            # still rebuild them.
            shutil.copy(src, dst)
        for d, dirs, names in os.walk(self.src):
            if d == self.src and 'build' in dirs:
                dirs.remove('build')
            for x in names:
                rel = os.path.relpath(os.path.join(d, x), self.src)
                if rel not in wanted:
                    os.remove(os.path.join(d, x))

    def configure(self, folders):
        """Configures the build folder to compile the given test folders only (all: empty)."""
        cache = os.path.join(self.build, 'CMakeCache.txt')
        want = 'TOVREL_TEST_FOLDERS:STRING=' + ';'.join(folders)
        if os.path.isfile(os.path.join(self.build, 'build.ninja')) and want in open(cache).read().split('\n'):
            return
        subprocess.run(['cmake', '-S', self.src, '-B', self.build, '-DTOVREL_TEST_FOLDERS=' + ';'.join(folders)]
                       + self.options, env=self.env, check=True, stdout=subprocess.DEVNULL)

    def make(self, build_jobs, targets, progress=None):
        """Builds the test programs; with progress (a label), prints the build's step count
        about once a minute, for the long first build of a copy."""
        command = ['cmake', '--build', self.build, '-j', str(build_jobs), '--target', *targets]
        if progress is None:
            r = subprocess.run(command, env=self.env, capture_output=True, text=True)
            return r.returncode == 0, r.stdout + r.stderr
        p = subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True, errors='replace')
        output, last = [], time.time()
        for x in p.stdout:
            output.append(x)
            step = re.match(r'\[(\d+)/(\d+)\]', x)
            if step and time.time() - last >= 60:
                last = time.time()
                print('%s: step %s of %s' % (progress, step.group(1), step.group(2)), flush=True)
        p.wait()
        return p.returncode == 0, ''.join(output[-200:])

    def run(self, filters, timeout):
        """Runs each (program, filter) pair's tests in turn, stopping at the first failure:
        None when all pass, else what caught the fault."""
        for program, flt in filters:
            exe = os.path.join(self.build, 'tests', program)
            try:
                r = subprocess.run([exe, '--gtest_brief=1', '--gtest_fail_fast', '--gtest_filter=' + flt],
                                   cwd=self.build, env=self.env, capture_output=True, text=True,
                                   errors='replace', timeout=timeout)
            except subprocess.TimeoutExpired as e:
                out = e.stdout.decode(errors='replace') if isinstance(e.stdout, bytes) else (e.stdout or '')
                running = re.findall(r'\[ RUN      \] (\S+)', out)
                return 'time limit' + (' in ' + running[-1] if running else '')
            if r.returncode != 0:
                failed = re.findall(r'\[  FAILED  \] (\S+?)(?:,|\s|$)', r.stdout)
                if failed:
                    return failed[0]
                # --gtest_brief prints no test's start: a sanitizer's report names the place.
                report = re.search(r'(runtime error: .*|ERROR: AddressSanitizer: \S+)', r.stderr)
                return 'crash (exit %d%s)' % (r.returncode, ': ' + report.group(1)[:80] if report else '')
        return None


def same(a, b):
    sa, sb = os.stat(a), os.stat(b)
    if sa.st_size != sb.st_size:
        return False
    with open(a, 'rb') as fa, open(b, 'rb') as fb:
        return fa.read() == fb.read()


def plant(job, fault, filters, timeout, build_jobs, targets):
    path, line, col, old, new = fault
    target = os.path.join(job.src, path)
    with open(target, encoding='utf-8', errors='surrogateescape') as f:
        original = f.read()
    lines = original.split('\n')
    text = lines[line - 1]
    assert text[col:col + len(old)] == old, (path, line, old)
    lines[line - 1] = text[:col] + new + text[col + len(old):]
    start = time.time()
    try:
        with open(target, 'w', encoding='utf-8', errors='surrogateescape') as f:
            f.write('\n'.join(lines))
        built, _ = job.make(build_jobs, targets)
        result = job.run(filters, timeout) if built else 'not built'
    finally:
        with open(target, 'w', encoding='utf-8', errors='surrogateescape') as f:
            f.write(original)
    return result, time.time() - start


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('paths', nargs='+', help='source files or folders (relative to the repository root)')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('-n', type=int, default=20, help='number of faults')
    ap.add_argument('--jobs', type=int, default=1, help='faults run side by side, each in a copy of its own')
    ap.add_argument('--build-jobs', type=int, default=2,
                    help='compile jobs of each copy (per copy: the first copy\'s first build runs alone with '
                         'jobs x build-jobs compiles, filling the compiler cache the others build from)')
    ap.add_argument('--timeout', type=float, default=300, help='seconds per test run')
    ap.add_argument('--all-tests', action='store_true',
                    help='after the folder and flow tests, run every other test too')
    ap.add_argument('--headers', action='store_true', help='plant in headers too (each rebuilds its includers)')
    ap.add_argument('--test-config', action='store_true',
                    help='build the copies as the test build is (sanitizers, unity batches), so that a '
                         'compiler cache filled by the test build serves their first build')
    ap.add_argument('--list', action='store_true', help='print the faults drawn and stop')
    ap.add_argument('--pick', help='comma-separated fault numbers of the draw to run (e.g. survivors)')
    ap.add_argument('--replay', metavar='LOG', help='run the faults an earlier run printed (its log), found '
                    'again in the files as they are now, instead of a new draw (with --pick: some of them)')
    a = ap.parse_args()

    files = source_files(a.paths, a.headers)
    pool = {}
    for p in files:
        for rule, c in candidates(p):
            pool.setdefault(rule, []).append(c)
    # A rule first, each as likely as another, then one of its faults: numeric constants,
    # by far the most numerous, would otherwise crowd out the comparisons and conditions.
    rng = random.Random(a.seed)
    rules = sorted(pool)
    drawn, seen = [], set()
    total = sum(len(v) for v in pool.values())
    while len(drawn) < min(a.n, total):
        f = rng.choice(pool[rng.choice(rules)])
        if f not in seen:
            seen.add(f)
            drawn.append(f)
    numbered = replayed(a.replay) if a.replay else list(enumerate(drawn, start=1))
    if a.pick:
        keep = {int(x) for x in a.pick.split(',')}
        numbered = [(i, f) for i, f in numbered if i in keep]
    describe = lambda i, f: '#%d %s:%d:%d: %r -> %r' % (i, f[0], f[1], f[2] + 1, f[3].strip(), f[4])
    print('%d candidate faults in %d files (%s); seed %d' % (total, len(files), ', '.join(
        '%s %d' % (r, len(pool[r])) for r in rules), a.seed))
    if a.list:
        for i, f in numbered:
            print(describe(i, f))
        return 0

    if not shutil.which('mold'):
        sys.exit('mold is not installed: bash tools/install-deps.sh mold')
    jobs = [Job(k, a.test_config) for k in range(1, max(1, a.jobs) + 1)]

    # Only the test folders that the faults run are built (all with --all-tests).
    folders = [] if a.all_tests else sorted({os.path.dirname(f[0]) for _, f in numbered
                                             if program_of(f[0]) == 'tovrel_tests'
                                             and os.path.isdir(os.path.join(ROOT, 'tests', os.path.dirname(f[0])))}
                                            | {os.path.relpath(FLOW_TESTS, 'tests')})

    # The test programs the faults run: the game's tests, the audio library's, or both.
    targets = sorted({p for _, f in numbered for p, _ in test_filter(f[0], a.all_tests)})

    def prepare(job, build_jobs=None):
        job.sync()
        job.configure(folders)
        jobs_now = build_jobs or a.build_jobs
        print('building %s with %d compile jobs' % (os.path.relpath(job.dir, ROOT), jobs_now), flush=True)
        ok, log = job.make(jobs_now, targets, progress=os.path.relpath(job.dir, ROOT))
        if not ok:
            raise SystemExit('the unchanged copy %s does not build:\n%s' % (job.dir, log[-3000:]))
    print('preparing %d copies under build/faults' % len(jobs), flush=True)
    # The first copy builds alone with every compile job, filling the compiler cache that
    # the others then build from.
    build_jobs_alone = a.build_jobs * len(jobs)
    prepare(jobs[0], build_jobs_alone)
    with concurrent.futures.ThreadPoolExecutor(len(jobs)) as ex:
        list(ex.map(prepare, jobs[1:]))

    # The unchanged program must pass what each fault will run; the folders are checked
    # side by side, one copy each.
    filters = {}
    for _, f in numbered:
        filters.setdefault(os.path.dirname(f[0]), test_filter(f[0], a.all_tests))
    for folder, flt in filters.items():
        if not flt:
            sys.exit('no tests judge faults in %s: tests/%s defines no suite' % (folder, folder))

    free = list(jobs)
    lock = threading.Lock()

    # Folders with the same tests to run are checked once; with every test, each program's
    # whole run is the one check (each fault's tests are a share of it).
    checks = {}
    for folder, flt in filters.items():
        checks.setdefault(tuple(flt), []).append(folder)
    if a.all_tests:
        checks = {((p, '-' + OWN_PROCESS),): ['every folder (%s)' % p] for p in targets}

    def baseline(item):
        flt, folders = item
        folder = ', '.join(folders)
        with lock:
            job = free.pop()
        try:
            start = time.time()
            caught = job.run(flt, a.timeout)
        finally:
            with lock:
                free.append(job)
        with lock:
            print('tests for %s %s in %.0f s' % (folder, 'fail: ' + caught if caught else 'pass unchanged',
                                                time.time() - start), flush=True)
        return caught

    with concurrent.futures.ThreadPoolExecutor(len(jobs)) as ex:
        if any(list(ex.map(baseline, checks.items()))):
            sys.exit('without a fault, some tests fail (above): mend them before planting')
    results = {}

    def one(item):
        i, f = item
        with lock:
            job = free.pop()
        try:
            result, seconds = plant(job, f, filters[os.path.dirname(f[0])], a.timeout, a.build_jobs, targets)
        finally:
            with lock:
                free.append(job)
        with lock:
            results[i] = result
            print('%s: %s (%.0f s)' % (describe(i, f), 'survived' if result is None else
                                       result if result == 'not built' else 'caught by ' + result, seconds),
                  flush=True)

    start = time.time()
    with concurrent.futures.ThreadPoolExecutor(len(jobs)) as ex:
        list(ex.map(one, numbered))

    totals = {}
    for i, f in numbered:
        t = totals.setdefault(os.path.dirname(f[0]), [0, 0, 0, []])
        r = results[i]
        if r == 'not built':
            t[2] += 1
        elif r is None:
            t[1] += 1
            t[3].append(i)
        else:
            t[0] += 1
    print('\nfolder: caught / survived / not built (survivors)')
    for folder, (c, s, nb, surv) in sorted(totals.items()):
        print('%s: %d / %d / %d (%s)' % (folder, c, s, nb, ','.join(map(str, surv))))
    print('all: %d faults in %.0f s' % (len(numbered), time.time() - start))
    return 0


if __name__ == '__main__':
    sys.exit(main())
