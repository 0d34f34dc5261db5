# A python3 TLS server on 127.0.0.1 standing in for the site's web and Data
# API hosts. Prints its port as the first line.
#
# Arguments: log file, certificate, key, replies file, and optionally an ends
# file. The replies file is a JSON list of {"status": N, "body": "...",
# "delay": seconds, "type": content type (default application/json),
# "body_file": a file whose text at the time of the request is the body}, taken in
# turn for each request (the last one repeats; "gate": N holds a request until
# N held requests have arrived, or answers 504 after 60 s), or an object from path to such a
# list, each path taking its own in turn (an unknown path gets 404). Each
# request is appended to the log as one JSON line: method, path, decoded
# query pairs in order, header pairs in order, body, the client's address
# ("client"), "time": when it arrived (seconds since the epoch), and
# "active": how many other requests were being answered when it arrived. When an ends file is
# given, the path of each request is appended to it once its delay is over,
# before its reply is sent.
import http.server
import json
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

log_path, cert, key, replies_path = sys.argv[1:5]
ends_path = sys.argv[5] if len(sys.argv) > 5 else None
with open(replies_path) as f:
    replies = json.load(f)
lock = threading.Lock()
served = {}
gate = threading.Condition()
held = [0]
active = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length else b""
        parts = urllib.parse.urlsplit(self.path)
        entry = {
            "method": self.command,
            "path": parts.path,
            "query": urllib.parse.parse_qsl(parts.query, keep_blank_values=True),
            "headers": list(self.headers.items()),
            "body": body.decode("utf-8", "replace"),
            "client": self.client_address[0],
            "time": time.time(),
        }
        with lock:
            entry["active"] = active[0]
            active[0] += 1
            with open(log_path, "a") as log:
                log.write(json.dumps(entry) + "\n")
            by_path = isinstance(replies, dict)
            own = replies.get(parts.path, [{"status": 404}]) if by_path else replies
            turn = parts.path if by_path else ""
            reply = own[min(served.get(turn, 0), len(own) - 1)]
            served[turn] = served.get(turn, 0) + 1
        if reply.get("gate", 0):
            with gate:
                held[0] += 1
                gate.notify_all()
                if not gate.wait_for(lambda: held[0] >= reply["gate"], timeout=60):
                    reply = {"status": 504, "body": "gate timeout"}
        time.sleep(reply.get("delay", 0))
        if ends_path:
            with lock:
                with open(ends_path, "a") as ends:
                    ends.write(parts.path + "\n")
        if "body_file" in reply:
            with open(reply["body_file"], "rb") as f:
                data = f.read()
        else:
            data = reply.get("body", "").encode()
        try:
            self.send_response(reply.get("status", 200))
            self.send_header("Content-Type", reply.get("type", "application/json"))
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        except OSError:
            pass
        finally:
            with lock:
                active[0] -= 1

    do_GET = handle_any
    do_POST = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
