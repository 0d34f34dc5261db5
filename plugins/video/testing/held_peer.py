# An HTTP peer on 127.0.0.1 that holds a download half way: every GET gets
# the file's first bytes at once and the rest only once a marker file
# exists, so that whoever reads the transfer meanwhile sees it running at a
# known point. Prints its port as the first line; appends each request line
# to the log.
#
#   held_peer.py <file> <bytes sent before the hold> <marker> <log>
#
# The hold ends after 120 s without the marker: the connection is then closed
# short, and the download fails instead of hanging.
import http.server
import os
import socketserver
import sys
import time

path, first, marker, log_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.requestline + "\n")
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "audio/mp4")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body[:first])
        self.wfile.flush()
        deadline = time.monotonic() + 120
        while not os.path.exists(marker):
            if time.monotonic() > deadline:
                return
            time.sleep(0.02)
        self.wfile.write(body[first:])
        self.wfile.flush()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
