#!/usr/bin/env python3
"""Prints a process's private memory (Private_Clean + Private_Dirty of
/proc/PID/smaps) by kind of mapping: the heap, anonymous mappings (other
threads' malloc arenas, big allocations, image surfaces), fonts, shared
libraries, shared memory, others; and each anonymous mapping holding over
2 MiB on its own line as anon-<mapping size>. With FILES=1 in the
environment, each file holding over 1 MiB of it also gets its own line, as
file:<name>.

Usage: measure-smaps.py PID [PREFIX]   lines: PREFIX kind MiB, largest first
"""
import os
import re
import sys


def kind_of(name):
    if name == "":
        return "anon"
    if name == "[heap]":
        return "heap"
    if re.search(r"\.(ttf|otf|ttc)$", name):
        return "fonts"
    if ".so" in name:
        return "libraries"
    if name.startswith(("/dev/dri", "/dev/shm", "/memfd:")):
        return "shared-mem"
    return "other-kernel" if name.startswith("[") else "other-files"


def main():
    pid, prefix = sys.argv[1], " ".join(sys.argv[2:])
    maps, cur = [], None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                fields = line.split()
                if re.fullmatch(r"[0-9a-f]+-[0-9a-f]+", fields[0]):
                    lo, hi = (int(x, 16) for x in fields[0].split("-"))
                    name = " ".join(fields[5:])
                    cur = [kind_of(name), (hi - lo) >> 20, 0, name]
                    maps.append(cur)
                elif fields[0] in ("Private_Clean:", "Private_Dirty:") and cur:
                    cur[2] += int(fields[1])
    except OSError:
        return
    lines, kinds, files = [], {}, {}
    for kind, span, kb, name in maps:
        kinds[kind] = kinds.get(kind, 0) + kb
        if kind == "anon" and kb > 2048:
            lines.append((f"anon-{span}M", kb))
        if name.startswith("/"):
            files[name] = files.get(name, 0) + kb
    lines += kinds.items()
    if os.environ.get("FILES"):
        lines += [(f"file:{os.path.basename(n)}", kb) for n, kb in files.items() if kb > 1024]
    for name, kb in sorted(lines, key=lambda x: -x[1]):
        print(f"{prefix} {name:<16} {kb / 1024:7.1f}")


main()
