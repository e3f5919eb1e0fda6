#!/usr/bin/env python3
"""An independent reader and writer of "client.sta", the state file of a client file set.

Written from the file's tables alone (little-endian, a 52-byte header, then the body):

  header  0 "ZSTA", 4 "1000", 8 u32 state, 12 i32 body length, 16 u32 flags,
          20 3 x u32 reserved, 32 20-byte set stamp
  body    0 u32 marker 0xA9A9A9A9, 4 i32 count, 8 20-byte set stamp, 28 entries
  entry   0 u32 value, 4 flag byte (bits 8-15), 5 flag byte (bits 0-7), 6 20-byte digest,
          26 name, NUL-terminated

Importable (build_body, build_file, parse_file, write, read) and a command line for tests:

  client_sta.py write PATH SPEC.json   writes the file that SPEC describes
  client_sta.py read PATH              prints the file as JSON (or exits 1 when it is malformed)

SPEC: {"stamp": hex, "entries": [{"name": str, "value": int, "flags": int, "digest": hex}],
       "state": int, "flags": int, "header_stamp": hex (default: the stamp)}
"""
import json
import struct
import sys

MAGIC = b"ZSTA"
VERSION = b"1000"
MARKER = 0xA9A9A9A9
HEADER = struct.Struct("<4s4sIiI3I20s")
BODY_FIXED = struct.Struct("<Ii20s")
ENTRY_FIXED = struct.Struct("<IBB20s")
APPLIED = 0x0001
COMPLETE = 0x0100
TRACKS_COMPLETE = 0x0001

assert HEADER.size == 52 and BODY_FIXED.size == 28 and ENTRY_FIXED.size == 26


class Malformed(Exception):
    pass


def build_body(stamp, entries):
    """entries: (name bytes, value, flags, digest bytes) tuples."""
    out = bytearray(BODY_FIXED.pack(MARKER, len(entries), stamp))
    for name, value, flags, digest in entries:
        out += ENTRY_FIXED.pack(value, (flags >> 8) & 0xFF, flags & 0xFF, digest)
        out += name + b"\0"
    return bytes(out)


def build_file(stamp, entries, state=0, flags=TRACKS_COMPLETE, header_stamp=None):
    body = build_body(stamp, entries)
    head = HEADER.pack(MAGIC, VERSION, state, len(body), flags, 0, 0, 0,
                       stamp if header_stamp is None else header_stamp)
    return head + body


def parse_file(data):
    if len(data) < HEADER.size:
        raise Malformed("short header")
    magic, version, state, length, flags, r0, r1, r2, hstamp = HEADER.unpack_from(data)
    if magic != MAGIC or version != VERSION:
        raise Malformed("magic or version")
    body = data[HEADER.size:]
    if length < BODY_FIXED.size or length != len(body):
        raise Malformed("body length %d, %d bytes follow" % (length, len(body)))
    marker, count, stamp = BODY_FIXED.unpack_from(body)
    if marker != MARKER:
        raise Malformed("marker")
    at = BODY_FIXED.size
    entries = []
    for _ in range(max(count, 0)):
        if at + ENTRY_FIXED.size >= len(body):
            raise Malformed("entry past the body")
        value, high, low, digest = ENTRY_FIXED.unpack_from(body, at)
        end = body.index(b"\0", at + ENTRY_FIXED.size)
        name = body[at + ENTRY_FIXED.size:end]
        entries.append((name, value, (high << 8) | low, digest))
        at = end + 1
    if at != len(body):
        raise Malformed("%d bytes after the entries" % (len(body) - at))
    return {"state": state, "flags": flags, "reserved": [r0, r1, r2],
            "header_stamp": hstamp, "stamp": stamp, "entries": entries}


def write(path, **kw):
    with open(path, "wb") as f:
        f.write(build_file(**kw))


def read(path):
    with open(path, "rb") as f:
        return parse_file(f.read())


def main(argv):
    if len(argv) == 4 and argv[1] == "write":
        with open(argv[3]) as f:
            spec = json.load(f)
        entries = [(e["name"].encode("latin-1"), e["value"], e["flags"],
                    bytes.fromhex(e["digest"])) for e in spec["entries"]]
        stamp = bytes.fromhex(spec["stamp"])
        hstamp = bytes.fromhex(spec["header_stamp"]) if "header_stamp" in spec else None
        write(argv[2], stamp=stamp, entries=entries, state=spec.get("state", 0),
              flags=spec.get("flags", TRACKS_COMPLETE), header_stamp=hstamp)
        return 0
    if len(argv) == 3 and argv[1] == "read":
        try:
            f = read(argv[2])
        except (Malformed, ValueError, struct.error) as e:
            print("malformed: %s" % e)
            return 1
        print(json.dumps({
            "state": f["state"], "flags": f["flags"], "reserved": f["reserved"],
            "header_stamp": f["header_stamp"].hex(), "stamp": f["stamp"].hex(),
            "entries": [{"name": n.decode("latin-1"), "value": v, "flags": fl,
                         "digest": d.hex()} for n, v, fl, d in f["entries"]]},
            sort_keys=True))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
