#!/usr/bin/env python3
"""An HTTP test peer over Python's http.server, plain or TLS, on 127.0.0.1 with a free port.

It prints its port on the first line of standard output, then serves until it is killed.
Every request is appended to the record file as one JSON line: method, path (with query),
headers (name -> list of values), body (latin-1 text), proxy (true for an absolute-URI
request, as a forward proxy receives it).

  http_peer.py --record FILE [--tls CERT KEY] [--client-ca CA]

Scenarios, by path:
  /redirect/N    302 to /redirect/N-1, until /redirect/0 answers 200
  /post302       302 to /elsewhere (for any method)
  /gzip          a gzip-encoded body when the request offers gzip
  /basic         401 with a Basic challenge unless the credentials are user:secret
  /digest        401 with a Digest challenge unless a Digest answer for user:secret is right
  /stall[?S]     answers after S seconds (default a minute), for time-outs
  /status/N      status N
  /size/N        a body of N bytes
  /closeupload   reads a little of the request body, then closes the connection
  anything else  200 "ok METHOD PATH"
A request with an absolute URI is answered as a forward proxy would: 200 "via proxy URI".
"""
import argparse
import base64
import gzip
import hashlib
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time

USER, PASSWORD, REALM = "user", "secret", "zorva-test"
NONCE = "5f1b0a6c3d2e"
lock = threading.Lock()


def md5(s):
    return hashlib.md5(s.encode()).hexdigest()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    record = None

    def log_message(self, *args):
        pass

    def read_body(self, limit=None):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                line = self.rfile.readline()
                size = int(line.split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        n = int(self.headers.get("Content-Length", "0") or 0)
        if limit is not None:
            n = min(n, limit)
        return self.rfile.read(n) if n else b""

    def save(self, body):
        headers = {}
        for k, v in self.headers.items():
            headers.setdefault(k.lower(), []).append(v)
        entry = {"method": self.command, "path": self.path, "headers": headers,
                 "body": body.decode("latin-1"), "proxy": self.path.startswith("http")}
        with lock, open(Handler.record, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def digest_ok(self):
        a = self.headers.get("Authorization", "")
        if not a.startswith("Digest "):
            return False
        parts = {}
        for item in a[7:].split(","):
            k, _, v = item.strip().partition("=")
            parts[k] = v.strip('"')
        ha1 = md5("%s:%s:%s" % (USER, REALM, PASSWORD))
        ha2 = md5("%s:%s" % (self.command, parts.get("uri", "")))
        want = md5("%s:%s:%s:%s:%s:%s" % (ha1, parts.get("nonce"), parts.get("nc"),
                                          parts.get("cnonce"), parts.get("qop"), ha2))
        return parts.get("username") == USER and parts.get("response") == want

    def handle_any(self):
        path = self.path.split("?")[0]
        if path == "/closeupload":
            self.save(self.read_body(limit=1024))
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        body = self.read_body()
        self.save(body)
        if self.path.startswith("http"):
            return self.answer(200, b"via proxy " + self.path.encode())
        if path.startswith("/redirect/"):
            n = int(path.split("/")[2])
            if n > 0:
                return self.answer(302, b"", [("Location", "/redirect/%d" % (n - 1))])
            return self.answer(200, b"done")
        if path == "/post302":
            return self.answer(302, b"moved", [("Location", "/elsewhere")])
        if path == "/gzip":
            if "gzip" in self.headers.get("Accept-Encoding", ""):
                return self.answer(200, gzip.compress(b"hello gzip"),
                                   [("Content-Encoding", "gzip")])
            return self.answer(200, b"hello plain")
        if path == "/basic":
            want = "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
            if self.headers.get("Authorization") == want:
                return self.answer(200, b"basic ok")
            return self.answer(401, b"no", [("WWW-Authenticate", 'Basic realm="%s"' % REALM)])
        if path == "/digest":
            if self.digest_ok():
                return self.answer(200, b"digest ok")
            return self.answer(401, b"no", [("WWW-Authenticate",
                                             'Digest realm="%s", nonce="%s", qop="auth", '
                                             'algorithm=MD5' % (REALM, NONCE))])
        if path == "/stall":
            query = self.path.partition("?")[2]
            time.sleep(float(query) if query else 60)
            return self.answer(200, b"late")
        if path.startswith("/status/"):
            return self.answer(int(path.split("/")[2]), b"status")
        if path.startswith("/size/"):
            return self.answer(200, b"z" * int(path.split("/")[2]))
        if self.command == "OPTIONS":
            return self.answer(200, b"", [("Allow", "GET, POST, PUT, DELETE, OPTIONS")])
        return self.answer(200, ("ok %s %s" % (self.command, self.path)).encode())

    do_GET = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_HEAD = handle_any


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--record", required=True)
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    p.add_argument("--client-ca")
    a = p.parse_args()
    Handler.record = a.record
    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            pass  # clients that hang up (time-outs, refused uploads) are part of the tests

    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if a.tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.tls[0], a.tls[1])
        if a.client_ca:
            ctx.verify_mode = ssl.CERT_REQUIRED
            ctx.load_verify_locations(a.client_ca)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
