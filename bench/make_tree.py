#!/usr/bin/env python3
"""Writes a reproducible tree of N files for the duplicate-finder benchmark.

Mix: mostly small files (like a system tree), a tail of large ones; about a
quarter are copies of an earlier file, some are same-size files differing
only in their first, middle or last byte, a few are empty or hidden.
Usage: make_tree.py DIR [N] [SEED]
"""
import os
import random
import sys


def main():
    root = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    os.makedirs(root, exist_ok=True)
    written = []  # (path, content)
    per_dir = 200
    for i in range(count):
        folder = os.path.join(root, "d%03d" % (i // (per_dir * 50)), "s%03d" % ((i // per_dir) % 50))
        if i % per_dir == 0:
            os.makedirs(folder, exist_ok=True)
        name = ("." if rng.random() < 0.01 else "") + "f%07d%s" % (i, rng.choice([".txt", ".bin", ".so", ".mp3", ""]))
        roll = rng.random()
        if written and roll < 0.25:
            content = rng.choice(written)[1]  # a true duplicate
        elif written and roll < 0.32:
            base = rng.choice(written)[1]
            if len(base) == 0:
                content = b"x"
            else:
                pos = rng.choice([0, len(base) // 2, len(base) - 1])
                content = base[:pos] + bytes([base[pos] ^ 0xFF]) + base[pos + 1:]
        elif roll < 0.33:
            content = b""
        else:
            # log-uniform sizes, 1 B .. 4 MiB, most of them small
            size = int(2 ** rng.uniform(0, 14)) if rng.random() < 0.99 else int(2 ** rng.uniform(14, 22))
            content = rng.randbytes(size)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(content)
        if len(written) < 20000 or rng.random() < 0.1:
            written.append((path, content))
        elif rng.random() < 0.01:
            written[rng.randrange(len(written))] = (path, content)


if __name__ == "__main__":
    main()
