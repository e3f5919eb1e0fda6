#!/usr/bin/env python3
"""An FTP test peer over pyftpdlib on 127.0.0.1 with a free port: user "user", password
"secret", all rights on --root.  It prints its port on the first line of standard output and
appends every command it receives ("CMD arg") to the record file.

  ftp_peer.py --root DIR --record FILE
"""
import argparse

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class Recording(FTPHandler):
    record = None

    def found_terminator(self):
        # Every command line as it came, before the handler parses it.
        line = self._in_buffer and b"".join(self._in_buffer)
        if line:
            with open(Recording.record, "a") as f:
                f.write(line.decode("utf-8", "replace").strip() + "\n")
        return super().found_terminator()

    def ftp_OPTS(self, line):
        # Names are always UTF-8 here; say so, as servers that know the command do.
        if line.strip().upper() == "UTF8 ON":
            self.respond("200 Always in UTF8 mode.")
            return
        return super().ftp_OPTS(line)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--record", required=True)
    a = p.parse_args()
    auth = DummyAuthorizer()
    auth.add_user("user", "secret", a.root, perm="elradfmwMT")
    Recording.authorizer = auth
    Recording.record = a.record
    Recording.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), Recording)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    import logging
    logging.disable(logging.CRITICAL)
    main()
