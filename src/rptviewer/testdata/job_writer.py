#!/usr/bin/env python3
"""Writes report job files from a small description, for the viewer's tests.

Usage: job_writer.py OUT SPEC.json
SPEC: {"report": "...", "connection": "...", "records": [[type, ...fields]], "cut": N,
       "raw_report": [len, "bytes-as-latin1"]}
Fields of a record, by type: 101-104 [name, value]; 105-108 [name, start, end, word];
109/110 [text]; 111/171 [text]; 170/173 [value] or [value, size]; others: no body.
A byte text is {"len": n, "data": "..."} for a hand-made one, else a str (zero added).
"""
import json
import struct
import sys

SIGNATURE = bytes([0x00, 0x43, 0x52, 0x31, 0x2E, 0x30, 0x30, 0x00, 0x00, 0x01])


def byte_text(t):
    if isinstance(t, dict):
        data = t["data"].encode("latin-1")
        return struct.pack("<I", t["len"]) + data
    data = t.encode("latin-1") + b"\0"
    return struct.pack("<I", len(data)) + data


def wide_text(t):
    if isinstance(t, dict):
        data = t["data"].encode("utf-16-le")
        return struct.pack("<I", t["len"]) + data
    data = t.encode("utf-16-le") + b"\0\0"
    return struct.pack("<I", len(data) // 2) + data


def record(r):
    kind = r[0]
    out = struct.pack("<I", kind)
    if 101 <= kind <= 104:
        out += byte_text(r[1]) + wide_text(r[2])
    elif 105 <= kind <= 108:
        out += byte_text(r[1]) + wide_text(r[2]) + wide_text(r[3]) + struct.pack("<I", r[4])
    elif kind in (109, 110):
        out += byte_text(r[1])
    elif kind in (111, 171):
        out += wide_text(r[1])
    elif kind in (170, 173):
        size = r[2] if len(r) > 2 else 4
        out += struct.pack("<I", size) + struct.pack("<I", r[1])
        if size == 8:
            out += struct.pack("<I", 0)
    return out


def main():
    out, spec = sys.argv[1], json.load(open(sys.argv[2]))
    data = SIGNATURE + byte_text(spec["report"]) + byte_text(spec["connection"])
    for r in spec.get("records", []):
        data += record(r)
    if "cut" in spec:
        data = data[: spec["cut"]]
    open(out, "wb").write(data)


main()
