#!/usr/bin/env python3
"""Makes a password block as the job's writer does: the file NAME in the user's runtime
directory ($XDG_RUNTIME_DIR/zorva), mode 0600, byte 0 the state (1), the password from byte 1
with a zero byte (none with --no-zero), held open with the shared lock that tells a live block.
Prints "ready", waits until FIFO is written, then prints byte 0 of the block and removes it.

Usage: password_block.py NAME PASSWORD FIFO [--no-zero]
"""
import fcntl
import os
import struct
import sys

F_OFD_SETLK = 37
ALIVE_OFFSET = 1 << 40

name, password, fifo = sys.argv[1], sys.argv[2].encode("latin-1"), sys.argv[3]
zero = b"" if "--no-zero" in sys.argv else b"\0"
directory = os.path.join(os.environ["XDG_RUNTIME_DIR"], "zorva")
os.makedirs(directory, mode=0o700, exist_ok=True)
path = os.path.join(directory, name)
fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o600)
os.write(fd, b"\x01" + password + zero)
# struct flock: l_type, l_whence, l_start, l_len, l_pid (0 for open-file-description locks)
lock = struct.pack("hhqqi4x", fcntl.F_RDLCK, 0, ALIVE_OFFSET, 1, 0)
fcntl.fcntl(fd, F_OFD_SETLK, lock)
print("ready", flush=True)
with open(fifo, "rb") as f:
    f.read(1)
os.lseek(fd, 0, os.SEEK_SET)
print(os.read(fd, 1)[0], flush=True)
os.unlink(path)
