# The site's web host on 127.0.0.1 over TLS for the cookie journeys: its
# first reply sets the cookie "sid=1" for the site's domain; every request
# appends "<path><TAB><Cookie header>" to the log named by the first
# argument (the header empty when there was none) and is answered with an
# empty page. Arguments two and three: the certificate and its key. Prints
# its port as the first line; runs until it is stopped.
import http.server
import ssl
import sys
import threading

log_path, cert, key = sys.argv[1:4]
lock = threading.Lock()
first = [True]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        cookie = self.headers.get("Cookie", "")
        with lock:
            with open(log_path, "a") as log:
                log.write("%s\t%s\n" % (self.path, cookie))
            setting = first[0]
            first[0] = False
        body = b"<html><body></body></html>"
        self.send_response_only(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        if setting:
            self.send_header("Set-Cookie", "sid=1; Path=/; Domain=.deridod.test; Max-Age=86400; Secure")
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
