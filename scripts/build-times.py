#!/usr/bin/env python3
"""Where a build's time went: the edges of a build folder's .ninja_log summed
by kind (compiling the libraries, the tests, the benchmarks; archiving;
linking a test program, which includes listing its tests). Usage:

    scripts/build-times.py build/test [more build folders...]

Times are each edge's wall time, so with -jN they add up to about N times
the build's wall time; on a loaded machine they grow with the load. Use them
to compare kinds within one build, and /usr/bin/time's user+sys to compare
builds.
"""
import collections
import sys


def kind(outputs):
    out = min(outputs, key=len)
    if any(o.endswith('.gch') for o in outputs):
        return 'precompiled header'
    if out.endswith('.o'):
        for folder in ('tests/', 'bench/', 'tools/'):
            if out.startswith(folder):
                return 'compile ' + folder.rstrip('/')
        return 'compile src'
    if out.endswith('.a'):
        return 'archive'
    # gtest_discover_tests lists a test program's tests right after its link.
    if any(o.endswith('_tests.cmake') for o in outputs):
        return 'link test + list tests'
    if 'CMakeFiles' in out or out.endswith(('.cmake', '.ninja')):
        return 'other'
    return 'link program'


def summarize(folder):
    # One line per output; the outputs of one edge share its start, end and
    # command hash. A later run of an edge replaces the earlier one.
    edges = {}
    latest = {}
    with open(f'{folder}/.ninja_log') as log:
        for line in log:
            if line.startswith('#'):
                continue
            start, end, _, output, command = line.rstrip('\n').split('\t')
            latest[output] = (command, int(start), int(end))
    for output, key in latest.items():
        edges.setdefault(key, []).append(output)
    totals = collections.defaultdict(lambda: [0, 0])
    for (_, start, end), outputs in edges.items():
        entry = totals[kind(outputs)]
        entry[0] += 1
        entry[1] += end - start
    print(folder)
    for name, (count, ms) in sorted(totals.items(), key=lambda item: -item[1][1]):
        print(f'  {name:24s} {count:5d} edges {ms / 1000:9.1f} s')
    print(f'  {"all":24s} {len(edges):5d} edges {sum(t[1] for t in totals.values()) / 1000:9.1f} s')


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for folder in sys.argv[1:]:
        summarize(folder)
