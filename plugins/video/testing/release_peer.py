# The update tests' release server on 127.0.0.1 over TLS: every answer is
# scripted by the JSON file named by the first argument, read again for each
# request, so a test changes the replies by rewriting it:
#   {"/path": {"status": 200, "body": "text", "body_file": "path",
#              "status_line": "HTTP/1.1 200", "headers": [["Name", "v"]],
#              "silent": true}}
# "status_line" replaces the whole first line; "silent" sends nothing and
# keeps the connection open. Unknown paths answer 404 with an empty body.
# Each request appends "<client address> <path>" to the log named by the
# second argument. Arguments three and four: the certificate and its key.
# Prints its port as the first line; runs until it is stopped.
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
                log.write("%s %s\n" % (self.client_address[0], self.path))
            with open(routes_path) as f:
                routes = json.load(f)
        route = routes.get(self.path.split("?")[0])
        if route is None:
            route = {"status": 404, "body": ""}
        if route.get("silent"):
            time.sleep(60)
            return
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode("utf-8")
        if "status_line" in route:
            self.wfile.write((route["status_line"] + "\r\n").encode("latin-1"))
        else:
            self.send_response_only(route.get("status", 200))
        headers = route.get("headers", [])
        for name, value in headers:
            self.send_header(name, value)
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
