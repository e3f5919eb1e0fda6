#!/usr/bin/env python3
"""The test runtime archive "jre-windows.tar.gz" of the launcher's tests, made reproducibly
(sorted members, fixed times, owners and modes, gzip without a name or time), so that its
SHA-1 digest is a constant of the build (ZORVA_RUNTIME_SHA1's default).

Its "miscw/jrew/bin/java" and "miscw/jrew32/bin/java" are small programs that write their
arguments, one a line, to the file $STARTPAD_RECORD (when set) and then run the machine's
OpenJDK java with them when $STARTPAD_REAL_JAVA names it, else end with $STARTPAD_EXIT (0).

  runtime_archive.py OUT      writes the archive
  runtime_archive.py --sha1   prints the digest of the archive it makes
"""
import gzip
import hashlib
import io
import sys
import tarfile

WHEN = 1_600_000_000

LAUNCHER = b"""#!/bin/sh
if [ -n "$STARTPAD_RECORD" ]; then
    : > "$STARTPAD_RECORD.new"
    for a in "$0" "$@"; do printf '%s\\n' "$a" >> "$STARTPAD_RECORD.new"; done
    printf 'FREETYPE_PROPERTIES=%s\\n' "$FREETYPE_PROPERTIES" >> "$STARTPAD_RECORD.new"
    mv "$STARTPAD_RECORD.new" "$STARTPAD_RECORD"
fi
if [ -n "$STARTPAD_REAL_JAVA" ]; then exec "$STARTPAD_REAL_JAVA" "$@"; fi
exit "${STARTPAD_EXIT:-0}"
"""


def build():
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        def add(name, data=None, mode=0o755):
            info = tarfile.TarInfo(name)
            info.mtime = WHEN
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            info.mode = mode
            if data is None:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
        for d in ["miscw/", "miscw/jrew/", "miscw/jrew/bin/", "miscw/jrew/lib/",
                  "miscw/jrew/lib/server/", "miscw/jrew32/", "miscw/jrew32/bin/"]:
            add(d)
        add("miscw/jrew/bin/java", LAUNCHER)
        add("miscw/jrew/release", b'JAVA_VERSION="17"\n', 0o644)
        add("miscw/jrew32/bin/java", LAUNCHER)
    out = io.BytesIO()
    with gzip.GzipFile(fileobj=out, mode="wb", filename="", mtime=0, compresslevel=9) as gz:
        gz.write(raw.getvalue())
    return out.getvalue()


def main(argv):
    data = build()
    if len(argv) == 2 and argv[1] == "--sha1":
        print(hashlib.sha1(data).hexdigest())
        return 0
    if len(argv) == 2:
        with open(argv[1], "wb") as f:
            f.write(data)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
