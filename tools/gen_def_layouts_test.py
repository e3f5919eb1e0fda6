#!/usr/bin/env python3
"""The layout generator refuses broken descriptions: each case changes one line of the
committed description and expects the generator to fail with the reason's words."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "gen_def_layouts.py")
DATA = os.path.join(HERE, "data", "def_layouts.txt")

CASES = [
    ("versions J10..L12 extends 2c", "versions J10..M12 extends 2c", "share versions"),
    ("  66:4 -> 120\n", "  68:4 -> 120\n", "runs past the file size"),
    ("  !58:4 -> 132\n", "  58:4 -> 132\n", "set twice"),
    ("  62:4 -> 124\n", "  !62:4 -> 124\n", "replaces nothing"),
    ("  42:2u -> 132\n", "  42:2u -> 206\n", "past the element size"),
    ("size 84 versions G10 hook", "size 84 versions G10,J10 hook", "share versions"),
    ("layout 3b piece 3 size 64 versions default",
     "layout 3b piece 3 size 64 versions >F11..K11", "have no layout"),
    ("extends 2f hook", "extends 3b hook", "extends no earlier layout"),
    ("piece 44 size 0", "piece 45 size 0", "pieces must be"),
    ("  152:4 -> 16 extra\n", "  152:4 -> 19 extra\n", "side value"),
]


def main():
    with open(DATA, encoding="utf-8") as f:
        text = f.read()
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for old, new, words in CASES:
            if old not in text:
                print("the description no longer holds %r" % old)
                failed += 1
                continue
            path = os.path.join(tmp, "broken.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(old, new, 1))
            r = subprocess.run([sys.executable, GEN, "--check", path, os.devnull],
                               capture_output=True, text=True)
            if r.returncode != 2 or words not in r.stderr:
                print("%r -> %r: exit %d, %s" % (old, new, r.returncode, r.stderr.strip()))
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
