// The scripted FTP server of the client tests (python3), as text for
// kvtest::scriptedServer.
#pragma once

namespace kvtest {

inline constexpr const char* ftpStubScript = R"PY(
# A scripted FTP server for the client tests, run by python3 with a JSON
# settings file. It prints its port, then one line per event: "C<n> <command>"
# for each command line of control connection n, "DATA <address>" for each
# accepted data connection.
import json, socket, ssl, sys, threading

settings = json.load(open(sys.argv[1]))
lock = threading.Lock()
counter = [0]
# How often each scripted key was answered, across connections.
counts = {}


def log(text):
    with lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


class Control:
    def __init__(self, sock, number):
        self.sock = sock
        self.number = number
        self.buffer = b""
        self.offset = 0
        self.passive = None
        self.drops = settings.get("drop_after", {})

    def send(self, item):
        if isinstance(item, dict):
            self.sock.sendall(item.get("raw", "").encode("latin-1"))
            if item.get("close"):
                raise EOFError
            return
        self.sock.sendall((item + "\r\n").encode("latin-1"))

    def line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\n", 1)
        return text.rstrip(b"\r").decode("latin-1")

    def scripted(self, text):
        replies = settings.get("replies", {})
        verb = text.split(" ", 1)[0].upper()
        for key in (text, verb):
            if key in replies:
                value = replies[key]
                if isinstance(value, list):
                    seen = counts.get(key, 0)
                    counts[key] = seen + 1
                    value = value[min(seen, len(value) - 1)]
                return value
        return None

    def open_passive(self):
        if self.passive:
            for s in self.passive:
                s.close()
        first = socket.socket()
        first.bind(("127.0.0.1", 0))
        first.listen(1)
        port = first.getsockname()[1]
        self.passive = [first]
        if settings.get("listen_second"):
            second = socket.socket()
            second.bind(("127.0.0.2", port))
            second.listen(1)
            self.passive.append(second)
        host = settings.get("announce", "127.0.0.1").replace(".", ",")
        return "227 Entering Passive Mode (%s,%d,%d)" % (host, port // 256, port % 256)

    def accept_data(self):
        import select
        ready, _, _ = select.select(self.passive, [], [], 10)
        if not ready:
            raise EOFError
        conn, _ = ready[0].accept()
        log("DATA " + ready[0].getsockname()[0])
        for s in self.passive:
            s.close()
        self.passive = None
        if self.secure:
            conn = tls_context.wrap_socket(conn, server_side=True)
        return conn

    def transfer(self, text):
        verb, _, argument = text.partition(" ")
        verb = verb.upper()
        prelim = settings.get("prelim", {}).get(verb, "150 Opening data connection")
        if verb == "RETR":
            files = settings.get("files", {})
            if argument not in files:
                self.send("550 No such file")
                return
            payload = files[argument].encode("latin-1")[self.offset:]
        else:
            payload = "".join(l + "\r\n" for l in settings.get(verb.lower(), [])).encode("latin-1")
        self.offset = 0
        if not prelim.startswith("1"):
            self.send(prelim)
            return
        self.send(prelim)
        conn = self.accept_data()
        drop = self.drops.get(argument) if verb == "RETR" else None
        if drop is not None and drop.get("times", 0) > 0:
            drop["times"] -= 1
            conn.sendall(payload[: drop["bytes"]])
            conn.close()
            raise EOFError
        try:
            conn.sendall(payload)
        except OSError:
            pass
        conn.close()
        self.send(settings.get("final", "226 Transfer complete"))

    def run(self):
        self.secure = False
        if settings.get("implicit"):
            self.sock = tls_context.wrap_socket(self.sock, server_side=True)
            self.secure = True
        self.send(settings.get("greeting", "220 Stub ready"))
        while True:
            text = self.line()
            log("C%d %s" % (self.number, text))
            verb = text.split(" ", 1)[0].upper()
            reply = self.scripted(text)
            if reply is not None and verb not in ("RETR", "LIST", "MLSD"):
                if isinstance(reply, list):
                    for r in reply:
                        self.send(r)
                else:
                    self.send(reply)
                if verb == "AUTH" and isinstance(reply, str) and reply.startswith("234"):
                    self.sock = tls_context.wrap_socket(self.sock, server_side=True)
                    self.secure = True
                continue
            if verb == "USER":
                self.send("331 Password please")
            elif verb == "PASS":
                self.send("230 Logged in")
            elif verb == "FEAT":
                self.send("211-Features:\r\n MLST type*;size*;modify*;\r\n UTF8\r\n211 End")
            elif verb == "AUTH":
                self.send("234 Go ahead")
                self.sock = tls_context.wrap_socket(self.sock, server_side=True)
                self.secure = True
            elif verb == "PASV":
                self.send(self.open_passive())
            elif verb == "REST":
                self.offset = int(text.split(" ", 1)[1])
                self.send("350 Restarting")
            elif verb in ("RETR", "LIST", "MLSD"):
                if reply is not None:
                    self.send(reply)
                else:
                    self.transfer(text)
            elif verb == "CWD":
                self.send("250 Directory changed")
            elif verb == "ABOR":
                self.send("225 No transfer to abort")
            elif verb == "QUIT":
                self.send("221 Bye")
                return
            else:
                self.send("200 OK")


tls_context = None
if settings.get("certificate"):
    tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls_context.load_cert_chain(settings["certificate"], settings["key"])

server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(8)
print(server.getsockname()[1], flush=True)


def serve(conn, number):
    try:
        Control(conn, number).run()
    except (EOFError, OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


while True:
    conn, _ = server.accept()
    counter[0] += 1
    threading.Thread(target=serve, args=(conn, counter[0]), daemon=True).start()
)PY";

} // namespace kvtest
