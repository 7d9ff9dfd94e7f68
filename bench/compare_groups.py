#!/usr/bin/env python3
"""Compares two duplicate listings in the fdupes layout (paths, a blank line
between groups). Paths are raw bytes. Names of one file (hard links) are
collapsed to its (device, inode) first: jdupes lists every name of a linked
file next to a true copy, quelvo-find lists one name per file. A group that
collapses to a single file is no group.
Usage: compare_groups.py A.txt B.txt   (exit 0 when equal)
"""
import os
import sys


def groups(path):
    data = open(path, "rb").read()
    result = set()
    for block in data.split(b"\n\n"):
        members = set()
        for line in block.split(b"\n"):
            if line:
                st = os.lstat(line)
                members.add((st.st_dev, st.st_ino))
        if len(members) >= 2:
            result.add(frozenset(members))
    return result


def main():
    a, b = groups(sys.argv[1]), groups(sys.argv[2])
    files = lambda gs: sum(len(g) for g in gs)
    print("groups: %d vs %d; files: %d vs %d" % (len(a), len(b), files(a), files(b)))
    if a == b:
        print("identical groups")
        return 0
    print("only in %s: %d groups, only in %s: %d groups" % (sys.argv[1], len(a - b), sys.argv[2], len(b - a)))
    return 1


if __name__ == "__main__":
    sys.exit(main())
