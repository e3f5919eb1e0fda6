#!/usr/bin/env python3
"""Test archives of the tar reader, made with Python's tarfile, and the check of an unpacked
tree against an archive's own listing.

  tar_archives.py make KIND OUT       writes the archive KIND (see KINDS) to OUT
  tar_archives.py check ARCHIVE DEST PREFIX
                                      compares the tree DEST with the members of ARCHIVE whose
                                      names are PREFIX or start with PREFIX + "/": files (bytes,
                                      times, the owner's execute permission, read-only), empty
                                      files, directories (times); links and every other member
                                      must not be there, nor anything the archive does not hold.
                                      Prints "OK", or the differences and exits 1.
"""
import gzip
import io
import os
import stat
import sys
import tarfile

BASE_TIME = 1_600_000_000


def add_file(tar, name, data, mode=0o644, when=None):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    info.mtime = when if when is not None else BASE_TIME
    tar.addfile(info, io.BytesIO(data))


def add_dir(tar, name, when, mode=0o755):
    info = tarfile.TarInfo(name)
    info.type = tarfile.DIRTYPE
    info.mode = mode
    info.mtime = when
    tar.addfile(info)


def add_link(tar, name, target, kind, when):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = target
    info.mtime = when
    tar.addfile(info)


def runtime_members(tar):
    """The members of a small runtime, with every case the reader has to get right."""
    t = BASE_TIME
    add_dir(tar, "miscw/", t + 10)
    add_dir(tar, "miscw/jrew/", t + 20)
    add_dir(tar, "miscw/jrew/bin/", t + 30)
    add_file(tar, "miscw/jrew/bin/java", b"#!/bin/sh\necho java\n", 0o755, t + 40)
    add_file(tar, "miscw/jrew/release", b"JAVA_VERSION=\"17\"\n" * 50, 0o644, t + 50)
    add_file(tar, "miscw/jrew/empty", b"", 0o644, t + 60)
    add_file(tar, "miscw/jrew/readonly", b"locked\n", 0o444, t + 70)
    # A name that fills the 100-byte field exactly, and longer ones through "L" members.
    name100 = "miscw/jrew/" + "a" * (100 - len("miscw/jrew/"))
    assert len(name100) == 100
    add_file(tar, name100, b"hundred", 0o644, t + 80)
    long1 = "miscw/jrew/lib/" + "/".join(["segment%02d" % i for i in range(12)]) + "/deep.txt"
    assert len(long1) > 100
    add_file(tar, long1, os.urandom(70000), 0o644, t + 90)
    long2 = "miscw/jrew/" + "b" * 200 + "/file"
    add_file(tar, long2, b"two hundred", 0o640, t + 100)
    # A directory given after its files keeps its own time.
    add_file(tar, "miscw/jrew/late/inside", b"inside", 0o644, t + 110)
    add_dir(tar, "miscw/jrew/late/", t + 120)
    # Links are not made; a long link target needs a "K" member.
    add_link(tar, "miscw/jrew/link", "bin/java", tarfile.SYMTYPE, t + 130)
    add_link(tar, "miscw/jrew/longlink", "x" * 150, tarfile.SYMTYPE, t + 135)
    add_link(tar, "miscw/jrew/hard", "miscw/jrew/bin/java", tarfile.LNKTYPE, t + 140)
    # Outside the prefix: never written.
    add_file(tar, "other/file", b"other", 0o644, t + 150)
    add_file(tar, "miscwx/evil", b"sibling", 0o644, t + 160)
    # A big file whose data spans many reads.
    add_file(tar, "miscw/jrew/lib/modules", os.urandom(300000) + b"z" * 200001, 0o644, t + 170)


def make_gnu(out):
    with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as tar:
        runtime_members(tar)


def make_pax(out):
    # A global header ("g") and member headers ("x") with data of several blocks.
    with tarfile.open(out, "w:gz", format=tarfile.PAX_FORMAT,
                      pax_headers={"comment": "global " * 200}) as tar:
        t = BASE_TIME
        for i, (name, data) in enumerate([("miscw/jrew/bin/java", b"java"),
                                          ("miscw/jrew/conf/net.properties", b"a=b\n" * 300),
                                          ("miscw/jrew/" + "p" * 80, b"pax name")]):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o755 if name.endswith("java") else 0o644
            info.mtime = t + 10 * i
            info.pax_headers = {"comment": "member %d " % i * 150}
            tar.addfile(info, io.BytesIO(data))
        add_dir(tar, "miscw/jrew/", t + 100)


def name_members(tar):
    """Long and non-ASCII names, as every form of the archive keeps them: the ustar form in its
    prefix field (so each long name splits at a "/" into at most 155 and 100 bytes), the GNU
    form in "L" members, the pax form in "path" records."""
    t = BASE_TIME
    add_dir(tar, "miscw/", t + 10)
    add_dir(tar, "miscw/jrew/", t + 20)
    add_file(tar, "miscw/jrew/za\u017c\u00f3\u0142\u0107.txt", "zażółć".encode(), 0o644, t + 30)
    add_file(tar, "miscw/jrew/\u0142\u0105ka", b"#!/bin/sh\n", 0o755, t + 40)
    deep = "miscw/jrew/lib/" + "katalog_" * 12
    add_dir(tar, deep + "/", t + 50)
    add_file(tar, deep + "/" + "plik_" * 18 + ".txt", b"long " * 300, 0o644, t + 60)
    polish = "miscw/jrew/" + "\u017ad\u017ab\u0142o/" * 14
    add_file(tar, polish + "\u0142\u0105ka_\u015bl\u0105ska.txt", "łąka".encode() * 50, 0o640,
             t + 70)
    add_file(tar, "miscw/jrew/" + "\u0144" * 70 + "/" + "\u0119" * 45, b"n and e", 0o644, t + 80)


def make_names(form):
    def make(out):
        with tarfile.open(out, "w:gz", format=form) as tar:
            name_members(tar)
    return make


def make_unsafe(out):
    with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as tar:
        add_file(tar, "miscw/../../x", b"up and out")
        add_file(tar, "miscw/jrew/../../../y", b"up and out")
        add_file(tar, "/abs/file", b"absolute")
        add_file(tar, "miscw/jrew/..\\..\\..\\z", b"backslashes")
        add_file(tar, "C:/drive", b"drive")
        add_file(tar, "miscw/jrew/ok", b"fine")


def make_bad_long(out):
    """A long name whose header does not begin with it."""
    buf = io.BytesIO()
    long_name = "miscw/jrew/" + "c" * 150
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as tar:
        add_file(tar, long_name, b"mismatch")
        add_file(tar, "miscw/after", b"after")
    raw = bytearray(buf.getvalue())
    # Block 0 is the "L" member, block 1 its name, block 2 the member's own header.
    header = 1024
    assert raw[156] == ord("L") and raw[header:header + 11] == b"miscw/jrew/"
    raw[header + 20] = ord("X")
    checksum = sum(raw[header:header + 148]) + 8 * 32 + sum(raw[header + 156:header + 512])
    raw[header + 148:header + 156] = b"%06o\0 " % checksum
    with gzip.open(out, "wb") as f:
        f.write(bytes(raw))


def make_exact(out):
    """A plain (uncompressed) tar of exactly 5 * 65536 bytes."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as tar:
        add_dir(tar, "miscw/jrew/bin/", BASE_TIME)
        add_file(tar, "miscw/jrew/bin/java", b"java", 0o755)
        add_file(tar, "miscw/jrew/data", os.urandom(200000))
    raw = buf.getvalue()
    size = 5 * 65536
    assert len(raw) <= size
    with open(out, "wb") as f:
        f.write(raw + b"\0" * (size - len(raw)))


def make_big(out, files, total):
    """A runtime-like archive of `files` files in 100-file directories, `total` bytes of data."""
    per = total // files
    # Half random, half text: about as compressible as a runtime's files.
    rnd = bytearray(os.urandom(1 << 20))
    text = b"public static final int VALUE = 42; // the runtime's classes\n" * 20000
    for at in range(0, len(rnd), 8192):
        rnd[at:at + 4096] = text[at % 4096:at % 4096 + 4096]
    rnd = bytes(rnd)
    with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT, compresslevel=1) as tar:
        for i in range(files):
            start = (i * 7919) % (len(rnd) - per) if per < len(rnd) else 0
            add_file(tar, "miscw/jrew/d%03d/f%05d" % (i // 100, i), rnd[start:start + per],
                     0o755 if i % 10 == 0 else 0o644, BASE_TIME + i)


KINDS = {"gnu": make_gnu, "pax": make_pax, "unsafe": make_unsafe, "badlong": make_bad_long,
         "exact": make_exact, "names-pax": make_names(tarfile.PAX_FORMAT),
         "names-gnu": make_names(tarfile.GNU_FORMAT),
         "names-ustar": make_names(tarfile.USTAR_FORMAT)}


def check(archive, dest, prefix):
    problems = []
    expected = set()
    with tarfile.open(archive) as tar:
        for m in tar.getmembers():
            name = m.name.rstrip("/")
            if name != prefix and not name.startswith(prefix + "/"):
                continue
            parts = name.replace("\\", "/").split("/")
            if ".." in parts:
                continue
            rel = name[len(prefix):].lstrip("/")
            path = os.path.join(dest, rel) if rel else dest
            if not (m.isfile() or m.isdir()):
                if os.path.lexists(path):
                    problems.append("%s: a %s was made" % (name, m.type))
                continue
            expected.add(os.path.normpath(path))
            if not os.path.exists(path):
                problems.append("%s: missing" % name)
                continue
            st = os.lstat(path)
            if int(st.st_mtime) != m.mtime:
                problems.append("%s: time %d, archive %d" % (name, st.st_mtime, m.mtime))
            if m.isdir():
                if not stat.S_ISDIR(st.st_mode):
                    problems.append("%s: not a directory" % name)
                continue
            if not stat.S_ISREG(st.st_mode):
                problems.append("%s: not a file" % name)
                continue
            with open(path, "rb") as f:
                if f.read() != tar.extractfile(m).read():
                    problems.append("%s: content differs" % name)
            if st.st_mode & 0o077:
                problems.append("%s: mode %o gives group or others" % (name, st.st_mode))
            if bool(st.st_mode & stat.S_IXUSR) != bool(m.mode & stat.S_IXUSR):
                problems.append("%s: execute %o, archive %o" % (name, st.st_mode, m.mode))
            if bool(st.st_mode & stat.S_IWUSR) != bool(m.mode & stat.S_IWUSR):
                problems.append("%s: write %o, archive %o" % (name, st.st_mode, m.mode))
    found = set()
    for root, dirs, files in os.walk(dest):
        found.add(os.path.normpath(root))
        for n in dirs + files:
            found.add(os.path.normpath(os.path.join(root, n)))
    allowed = {os.path.normpath(dest)}
    for e in expected:
        while e not in allowed and len(e) > len(os.path.normpath(dest)):
            allowed.add(e)
            e = os.path.dirname(e)
    for extra in sorted(found - allowed):
        problems.append("%s: not in the archive" % extra)
    if problems:
        print("\n".join(problems))
        return 1
    print("OK")
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "make":
        KINDS[argv[2]](argv[3])
        return 0
    if len(argv) == 5 and argv[1] == "big":
        make_big(argv[2], int(argv[3]), int(argv[4]))
        return 0
    if len(argv) == 5 and argv[1] == "check":
        return check(argv[2], argv[3], argv[4])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
