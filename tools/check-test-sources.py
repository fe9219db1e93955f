#!/usr/bin/env python3
"""Checks that every test source compiles on its own, outside a unity batch.

The test build compiles its sources in batches (TOVREL_TEST_UNITY), where a file may use
a name that only an earlier file of its batch brings in; such a file breaks every build
that compiles the test sources one at a time. This configures a build folder without
batches (build/syntax; configure only, nothing is built) and runs the compiler on each
test source with -fsyntax-only, several at a time.

    python3 tools/check-test-sources.py [--jobs N] [files...]
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))


def syntax_command(entry):
    words = shlex.split(entry['command'])
    if os.path.basename(words[0]) == 'ccache':
        words = words[1:]
    out = []
    skip = False
    for w in words:
        if skip:
            skip = False
        elif w == '-o':
            skip = True
        elif w == '-c':
            out.append('-fsyntax-only')
        elif w.startswith('-flto') or w == '-ffat-lto-objects':
            pass
        else:
            out.append(w)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--jobs', type=int, default=os.cpu_count())
    ap.add_argument('--build', default=os.path.join(ROOT, 'build', 'syntax'))
    ap.add_argument('files', nargs='*', help='test sources to check (default: all)')
    a = ap.parse_args()
    subprocess.run(['cmake', '-S', ROOT, '-B', a.build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Debug',
                    '-DTOVREL_TEST_UNITY=OFF', '-DTOVREL_BENCH=OFF'], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(a.build, 'compile_commands.json')) as f:
        entries = json.load(f)
    tests = os.path.join(ROOT, 'tests') + os.sep
    wanted = {os.path.abspath(x) for x in a.files}
    entries = [e for e in entries if e['file'].startswith(tests) and (not wanted or e['file'] in wanted)]

    def check(entry):
        r = subprocess.run(syntax_command(entry), cwd=entry['directory'], capture_output=True, text=True)
        return entry['file'], r.returncode, r.stderr

    start = time.time()
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as ex:
        for path, code, err in ex.map(check, entries):
            if code != 0:
                failed += 1
                print(err, end='', file=sys.stderr)
                print('does not compile on its own: %s' % os.path.relpath(path, ROOT), file=sys.stderr)
    print('%d test sources checked in %.0f s, %d fail' % (len(entries), time.time() - start, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
