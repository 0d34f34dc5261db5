# The data providers' tests' peer on 127.0.0.1: python3 http.server serving
# the files of a root folder with scripted faults. Prints its port as the
# first line. Every request is appended to the log file as one line:
# "<monotonic seconds> <request line> range=<Range or -> <header lines joined by |>".
#
# Arguments: log file, root folder. Paths: /f/<name>?<knobs>
#   norange=1     ignore Range, answer 200 without Accept-Ranges
#   fail_after=K  close the connection after K body bytes (Content-Length kept)
#   long=1        Content-Length one more than the body
#   badrange=1    answer a Range request with 206 for the bytes 0-...
#   fresh=1       answer a Range request with a 200 of the whole body (Accept-Ranges kept)
#   slow=1        pause 50 ms after every 64 KiB
#   fail_once=1   close mid-body only on the first request of the path
#   stall=1       send the head, then nothing for 30 s
# /status/N       status N with body "status N"
import http.server
import os
import socketserver
import sys
import threading
import time
import urllib.parse

log_path, root = sys.argv[1], sys.argv[2]
log_lock = threading.Lock()
seen = {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        headers = "|".join("%s: %s" % (k, v) for k, v in self.headers.items())
        line = "%.3f %s range=%s %s\n" % (time.monotonic(), self.requestline,
                                          self.headers.get("Range", "-"), headers)
        with log_lock, open(log_path, "a") as log:
            log.write(line)

    def do_GET(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        knobs = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        if url.path.startswith("/status/"):
            code = int(url.path[len("/status/"):])
            body = b"status %d" % code
            self.send_response(code)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if not url.path.startswith("/f/"):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(os.path.join(root, url.path[3:]), "rb") as f:
            data = f.read()
        count = seen.get(url.path, 0)
        seen[url.path] = count + 1
        start = 0
        wanted = self.headers.get("Range")
        status = 200
        if wanted and "norange" not in knobs and "fresh" not in knobs:
            first, _, last = wanted[len("bytes="):].partition("-")
            start = int(first)
            end = int(last) + 1 if last else len(data)
            status = 206
            shown = 0 if "badrange" in knobs else start
            body = data[start:end]
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (shown, shown + len(body) - 1, len(data)))
        else:
            body = data
            self.send_response(200)
        if "norange" not in knobs:
            self.send_header("Accept-Ranges", "bytes")
        length = len(body) + (1 if "long" in knobs else 0)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        if "stall" in knobs:
            self.wfile.flush()
            time.sleep(30)
            return
        limit = len(body)
        if "fail_after" in knobs:
            limit = min(limit, max(0, int(knobs["fail_after"]) - start))
        if "fail_once" in knobs and count == 0:
            limit = min(limit, len(body) // 2)
        step = 65536
        at = 0
        try:
            while at < limit:
                piece = body[at:min(limit, at + step)]
                self.wfile.write(piece)
                at += len(piece)
                if "slow" in knobs:
                    self.wfile.flush()
                    time.sleep(0.05)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            return
        if limit < len(body) or "long" in knobs:
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
