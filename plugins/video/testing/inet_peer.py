# The HTTP worker tests' peer on 127.0.0.1: python3 http.server answering a
# few fixed paths, over TLS when a certificate and key are given. Prints its
# port as the first line. Every request's head is appended to the file named
# by the first argument, one block per request, blocks separated by "\n.\n".
#
# Paths:
#   /status/N        status N, body "status N", Content-Length 8+len(N)
#   /range           206, Content-Range bytes 0-99/<total>, total from ?total=
#   /gzip            200, gzip body of 1000 'a', Content-Length of the gzip
#   /identity        200, Content-Encoding: identity, 1000 bytes
#   /redirect        302 to /echo
#   /echo            200, the request head as body
#   /continue        an unasked 100 Continue, then 200 "done"
#   /bytes?n=N       200, N bytes of 'x'
#   /stall           200 with Content-Length 1000, 10 bytes, then nothing
#   /cookie          sets "sid=crumb42" on the first request, echoes Cookie
import gzip
import http.server
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

log_path = sys.argv[1]
log_lock = threading.Lock()
served = {"cookie": 0}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body=b""):
        with log_lock, open(log_path, "ab") as log:
            head = self.requestline + "\r\n" + str(self.headers)
            log.write(head.encode("latin-1") + body + b"\n.\n")

    def reply(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if not any(name.lower() == "content-length" for name, _ in headers):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        self.record(body)
        self.reply(200, b"posted %d" % len(body))

    def do_GET(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.reply(code, b"status %d" % code)
        elif path == "/range":
            total = query.get("total", ["1000"])[0]
            self.reply(206, b"r" * 100, [("Content-Range", "bytes 0-99/" + total)])
        elif path == "/gzip":
            body = gzip.compress(b"a" * 1000)
            self.reply(200, body, [("Content-Encoding", "gzip")])
        elif path == "/identity":
            self.reply(200, b"i" * 1000, [("Content-Encoding", "identity")])
        elif path == "/redirect":
            self.reply(302, b"", [("Location", "/echo")])
        elif path == "/echo":
            self.reply(200, str(self.headers).encode("latin-1"))
        elif path == "/continue":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            self.reply(200, b"done")
        elif path == "/bytes":
            n = int(query.get("n", ["0"])[0])
            self.reply(200, b"x" * n)
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"s" * 10)
            self.wfile.flush()
            time.sleep(600)
        elif path == "/cookie":
            served["cookie"] += 1
            headers = [("Content-Type", "text/plain")]
            if served["cookie"] == 1:
                headers.append(("Set-Cookie", "sid=crumb42; Path=/; Max-Age=86400"))
            self.reply(200, ("Cookie: " + self.headers.get("Cookie", "")).encode(), headers)
        else:
            self.reply(404, b"no such path")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
