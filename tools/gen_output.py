"""The last step of the table generators under tools/: write the generated text, or with
--check compare it with the committed file."""

import sys


def emit(text, src, dst, check):
    """Writes `text` to `dst` (0), or with `check` compares them: 0 when equal, 1 (with a
    message naming `src`) when the committed file is not what its description gives."""
    if check:
        try:
            with open(dst, encoding="ascii") as f:
                current = f.read()
        except OSError:
            current = None
        if current != text:
            print("%s is not what %s gives; run %s" % (dst, src, sys.argv[0]), file=sys.stderr)
            return 1
        return 0
    with open(dst, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    return 0
