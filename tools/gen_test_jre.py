#!/usr/bin/env python3
"""The Java runtime archive for tests: "jre-windows.tar.gz" whose "miscw/jrew/bin/java" is a
small program that runs the machine's own OpenJDK java with its arguments.  The archive is
byte-reproducible (fixed times, owners and modes, no name or time in the gzip header), so its
SHA-1 digest stays the same from run to run.

  gen_test_jre.py OUT            writes the archive to OUT
  gen_test_jre.py --digest       prints the archive's SHA-1 digest
"""
import gzip
import hashlib
import io
import sys
import tarfile

FIXED_TIME = 1_600_000_000
LAUNCHER = b'#!/bin/sh\nexec /usr/bin/java "$@"\n'


def member(name, kind, mode, data=b""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.mtime = FIXED_TIME
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    return info, io.BytesIO(data) if kind == tarfile.REGTYPE else None


def archive():
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name in ("miscw/", "miscw/jrew/", "miscw/jrew/bin/"):
            tar.addfile(*member(name, tarfile.DIRTYPE, 0o755))
        tar.addfile(*member("miscw/jrew/bin/java", tarfile.REGTYPE, 0o755, LAUNCHER))
    out = io.BytesIO()
    with gzip.GzipFile(fileobj=out, mode="wb", filename="", mtime=0) as z:
        z.write(raw.getvalue())
    return out.getvalue()


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--digest":
        print(hashlib.sha1(archive()).hexdigest())
        return 0
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], "wb") as f:
        f.write(archive())
    return 0


if __name__ == "__main__":
    sys.exit(main())
