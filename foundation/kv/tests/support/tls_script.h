// A python3 TLS server for the cases openssl s_server cannot script: it runs
// its side over memory buffers, so it decides what shares one TCP segment.
// Arguments: certificate, key, mode. It prints its port, serves one client
// (two for "resume") and ends.
//   same-segment  TLS 1.2; the last handshake flight and "early words" in one send
//   close-notify  sends "bye" and close_notify, then waits for the client to go
//   cut           TLS 1.2; sends half of a record, then closes the connection
//   await-close   prints "close_notify" when the client ends the session with
//                 one, "cut" when its connection just ends
//   resume        first client gets "one"; the second learns "reused" or "fresh!"
#pragma once

namespace kvtest {

inline const char* tlsScript = R"PY(
import socket, ssl, sys
cert, key, mode = sys.argv[1:4]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
if mode in ('same-segment', 'cut'):
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
srv = socket.socket()
srv.bind(('127.0.0.1', 0))
srv.listen(4)
print(srv.getsockname()[1], flush=True)

def handshake(conn):
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    obj = ctx.wrap_bio(incoming, outgoing, server_side=True)
    handshake.incoming = incoming
    while True:
        try:
            obj.do_handshake()
            return obj, outgoing
        except ssl.SSLWantReadError:
            data = outgoing.read()
            if data:
                conn.sendall(data)
            chunk = conn.recv(65536)
            if not chunk:
                sys.exit(1)
            incoming.write(chunk)

def wait_for_close(conn):
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass

conn, _ = srv.accept()
if mode == 'same-segment':
    obj, out = handshake(conn)
    obj.write(b'early words')
    conn.sendall(out.read())
    wait_for_close(conn)
elif mode == 'close-notify':
    obj, out = handshake(conn)
    obj.write(b'bye')
    try:
        obj.unwrap()
    except ssl.SSLWantReadError:
        pass
    conn.sendall(out.read())
    wait_for_close(conn)
elif mode == 'cut':
    obj, out = handshake(conn)
    conn.sendall(out.read())
    obj.write(b'x' * 200)
    record = out.read()
    conn.sendall(record[:len(record) // 2])
    conn.close()
elif mode == 'await-close':
    obj, out = handshake(conn)
    conn.sendall(out.read())
    def ended():
        try:
            while obj.read(65536):
                pass
            return 'close_notify'  # an empty read is the clean end
        except ssl.SSLWantReadError:
            return 'cut'
        except ssl.SSLZeroReturnError:
            return 'close_notify'
    # A client that closes at once sends its close_notify with its last
    # handshake flight: it may already wait in the handshake's buffer.
    verdict = ended()
    while verdict == 'cut':
        chunk = conn.recv(65536)
        if not chunk:
            break
        handshake.incoming.write(chunk)
        verdict = ended()
    print(verdict, flush=True)
elif mode == 'resume':
    first = ctx.wrap_socket(conn, server_side=True)
    first.sendall(b'one')
    conn2, _ = srv.accept()
    second = ctx.wrap_socket(conn2, server_side=True)
    second.sendall(b'reused' if second.session_reused else b'fresh!')
    wait_for_close(second)
)PY";

} // namespace kvtest
