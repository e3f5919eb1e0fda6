#!/usr/bin/env python3
"""An independent reading and writing of the blob container for the tests.

Container: b"ZCBL", u32 block size N (little-endian), then either blocks {u32 L, L bytes of a
zlib stream} each inflating to N bytes (the last to at most N), or, with N = 0, raw bytes.

  blob_container_peer.py packed N IN OUT   write IN as a compressed container of blocks of N
  blob_container_peer.py raw IN OUT        write IN as a raw container
  blob_container_peer.py decode IN OUT     decode the container IN into OUT; prints the
                                           form ("packed N" or "raw") and the SHA-1 of the data
  blob_container_peer.py key HEX           the key text of the bytes (5-bit digits from the
                                           lowest bit up, 0-9 and a-v)
"""
import hashlib
import struct
import sys
import zlib


def packed(n, data):
    out = bytearray(b"ZCBL" + struct.pack("<I", n))
    for at in range(0, len(data), n):
        block = zlib.compress(data[at:at + n])
        out += struct.pack("<I", len(block)) + block
    return bytes(out)


def decode(blob):
    if len(blob) < 8 or blob[:4] != b"ZCBL":
        raise ValueError("not a container")
    (n,) = struct.unpack_from("<I", blob, 4)
    if n == 0:
        return "raw", blob[8:]
    out = bytearray()
    at = 8
    while at < len(blob):
        (length,) = struct.unpack_from("<I", blob, at)
        at += 4
        block = zlib.decompress(blob[at:at + length])
        if len(block) > n:
            raise ValueError("block larger than N")
        out += block
        at += length
    return "packed %d" % n, bytes(out)


def key(data):
    bits = len(data) * 8
    digits = "0123456789abcdefghijklmnopqrstuv"
    text = ""
    for start in range(0, bits, 5):
        value = 0
        for k in range(5):
            i = start + k
            if i < bits and (data[i // 8] >> (i % 8)) & 1:
                value |= 1 << k
        text += digits[value]
    return text


def main(argv):
    if argv[1] == "packed":
        data = open(argv[3], "rb").read()
        open(argv[4], "wb").write(packed(int(argv[2]), data))
    elif argv[1] == "raw":
        data = open(argv[2], "rb").read()
        open(argv[3], "wb").write(b"ZCBL" + struct.pack("<I", 0) + data)
    elif argv[1] == "decode":
        form, data = decode(open(argv[2], "rb").read())
        open(argv[3], "wb").write(data)
        print(form, hashlib.sha1(data).hexdigest())
    elif argv[1] == "key":
        print(key(bytes.fromhex(argv[2])))
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
