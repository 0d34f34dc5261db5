#!/usr/bin/env python3
"""A stand-in for the component update service on 127.0.0.1, for desktop
journeys: HTTPS with the certificate and key given, every POST answered
with the offer lines of REPLY, signed with the private key SIGNING over the
lines followed by the request's "challenge" field, as the service signs.

    update_service_peer.py CERT KEY SIGNING REPLY

Prints the port it listens on, then serves until it is ended. Each request
is written to REPLY.requests (appended) for the journey's report."""
import base64
import email.parser
import http.server
import ssl
import subprocess
import sys
import urllib.parse


def form_value(kind, body, name):
    if kind.startswith("multipart/"):
        message = email.parser.BytesParser().parsebytes(
            b"Content-Type: " + kind.encode() + b"\r\n\r\n" + body)
        for part in message.get_payload():
            if part.get_param("name", header="content-disposition") == name:
                return part.get_payload(decode=True)
        return b""
    return urllib.parse.parse_qs(body, keep_blank_values=True).get(name.encode(), [b""])[0]


def main():
    cert, key, signing, reply_path = sys.argv[1:5]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            with open(reply_path + ".requests", "ab") as f:
                f.write((self.requestline + "\r\n").encode("latin-1") + body + b"\r\n")
            with open(reply_path, "rb") as f:
                reply = f.read()
            challenge = form_value(self.headers.get("Content-Type") or "", body, "challenge")
            signed = subprocess.run(["openssl", "dgst", "-sha1", "-sign", signing],
                                    input=reply + challenge, capture_output=True, check=True).stdout
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("x-tamberlyne-signature", base64.b64encode(signed).decode())
            self.send_header("Content-Length", str(len(reply)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
