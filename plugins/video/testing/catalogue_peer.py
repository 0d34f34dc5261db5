# The album maker's music catalogue on 127.0.0.1 over TLS. Replies come from
# the JSON file named by the first argument, read again for each request,
# keyed by the path without its query:
#   {"/ws/2/release/": {"body_file": "search.xml", "hold": 1.5}}
# "hold" waits that many seconds before answering. Unknown paths answer 404.
# Each request appends "<client address> <monotonic seconds> <path and query>"
# to the log named by the second argument. Arguments three and four: the
# certificate and its key. Prints its port as the first line; runs until it
# is stopped.
import http.server
import json
import ssl
import sys
import threading
import time

routes_path, log_path, cert, key = sys.argv[1:5]
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with lock:
            with open(log_path, "a") as log:
                log.write("%s %.3f %s\n" % (self.client_address[0], time.monotonic(), self.path))
            with open(routes_path) as f:
                routes = json.load(f)
        route = routes.get(self.path.split("?")[0])
        if route is None:
            self.send_response_only(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        time.sleep(route.get("hold", 0))
        with open(route["body_file"], "rb") as f:
            body = f.read()
        self.send_response_only(200)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
