#!/usr/bin/python3
"""A catalogue server on loopback for the firmware tests and benchmarks.

Usage: httpspeer.py ROOT CERT KEY. Prints the port it got, then serves:
  POST /zelvora/getFirmwares/  -> ROOT/catalogue.json with the status in ROOT/catalogue.status (200)
  GET  /fw/NAME                -> ROOT/files/NAME
  GET  /status/CODE/NAME       -> that status with a short body
  GET  /reset/NAME             -> announces the whole file, sends half, drops the connection
  GET  /nolength/NAME          -> the whole file without a length, ended by closing the connection
  GET  /nolength-cut/NAME      -> half the file without a length, then closes
  GET  /chunked/NAME           -> the whole file in chunks
  GET  /chunked-cut/NAME       -> half the file in chunks, then closes without the last chunk
  GET  /endless/NAME           -> chunks without end
  any  /slow/...               -> waits 20 s first
ROOT/catalogue.mode changes the POST reply: "chunked" sends catalogue.json in
chunks, "endless" sends chunks without end.
Every request is logged in ROOT/requests.log as "METHOD PATH USER-AGENT" and
every posted body in ROOT/posts.log, one a line.
"""
import itertools
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT, CERT, KEY = sys.argv[1:4]
LOCK = threading.Lock()


def log(name, line):
    with LOCK, open(os.path.join(ROOT, name), "ab") as f:
        f.write(line + b"\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body, ctype="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def common(self, method):
        agent = self.headers.get("User-Agent", "")
        log("requests.log", f"{method} {self.path} {agent}".encode())
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length else b""
        if self.path.startswith("/slow/"):
            time.sleep(20)
        return body

    def chunks(self, pieces, finish=True):
        """Sends a chunked body; stops quietly when the client has gone."""
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        try:
            for piece in pieces:
                if piece:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            if finish:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except OSError:
            pass
        if not finish:
            self.close_connection = True

    def endless(self, piece):
        while True:
            yield piece

    def do_POST(self):
        body = self.common("POST")
        log("posts.log", body)
        status_file = os.path.join(ROOT, "catalogue.status")
        code = int(open(status_file).read().strip()) if os.path.exists(status_file) else 200
        try:
            data = open(os.path.join(ROOT, "catalogue.json"), "rb").read()
        except OSError:
            data = b"{}"
        mode_file = os.path.join(ROOT, "catalogue.mode")
        mode = open(mode_file).read().strip() if os.path.exists(mode_file) else ""
        if mode in ("chunked", "endless"):
            self.send_response(code)
            self.send_header("Content-Type", "application/json")
            if mode == "chunked":
                self.chunks(data[i:i + 65536] for i in range(0, len(data), 65536))
            else:
                self.chunks(itertools.chain([b'{"appkey":"'], self.endless(b" " * 65536)))
            return
        self.reply(code, data, "application/json")

    def do_PUT(self):
        self.do_POST()

    def do_DELETE(self):
        self.do_POST()

    def do_GET(self):
        self.common("GET")
        parts = self.path.split("/")
        if self.path.startswith("/status/"):
            self.reply(int(parts[2]), b"not the file")
            return
        name = parts[-1]
        path = os.path.join(ROOT, "files", name)
        if not os.path.isfile(path):
            self.reply(404, b"missing")
            return
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            content = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        kind = parts[1]
        if kind in ("chunked", "chunked-cut", "endless"):
            if kind == "endless":
                self.chunks(self.endless(content or b"x"))
            else:
                cut = kind == "chunked-cut"
                data = content[:size // 2] if cut else content
                self.chunks((data[i:i + 65536] for i in range(0, len(data), 65536)), finish=not cut)
            return
        if kind in ("nolength", "nolength-cut"):
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(content[:size // 2] if kind == "nolength-cut" else content)
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_header("Content-Length", str(size))
        self.end_headers()
        with open(path, "rb") as f:
            if self.path.startswith("/reset/"):
                self.wfile.write(f.read(size // 2))
                self.wfile.flush()
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                self.connection.shutdown(socket.SHUT_RDWR)
                self.close_connection = True
                return
            while True:
                chunk = f.read(1 << 20)
                if not chunk:
                    break
                self.wfile.write(chunk)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        sock, addr = super().get_request()
        return context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        pass


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
