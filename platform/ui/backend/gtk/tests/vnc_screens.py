#!/usr/bin/env python3
# A VNC client that sets the server's desktop to the screens given
# ("x,y,width,height" each) and ends once the server has taken the layout:
# the X server then has one RandR output and monitor per screen.
# Usage: vnc_screens.py SOCKET SCREEN...
import socket
import struct
import sys

path = sys.argv[1]
screens = [tuple(int(v) for v in a.split(',')) for a in sys.argv[2:]]
s = socket.socket(socket.AF_UNIX)
s.settimeout(60)
s.connect(path)


def read(n):
    b = b''
    while len(b) < n:
        c = s.recv(n - len(b))
        if not c:
            sys.exit('the server closed the connection')
        b += c
    return b


read(12)
s.sendall(b'RFB 003.008\n')
types = read(read(1)[0])
if 1 not in types:
    sys.exit('the server asks for authentication')
s.sendall(b'\x01')
if struct.unpack('>I', read(4))[0] != 0:
    sys.exit('the server refused the client')
s.sendall(b'\x01')  # shared
read(4)
bytes_per_pixel = read(16)[0] // 8
read(struct.unpack('>I', read(4))[0])
# The client understands the server's layouts (ExtendedDesktopSize).
s.sendall(struct.pack('>BBHi', 2, 0, 1, -308))
width = max(x + w for x, y, w, h in screens)
height = max(y + h for x, y, w, h in screens)
message = struct.pack('>BBHHBB', 251, 0, width, height, len(screens), 0)
for i, (x, y, w, h) in enumerate(screens):
    message += struct.pack('>IHHHHI', i + 1, x, y, w, h, 0)
s.sendall(message)
# Each update may carry the layout (x: why it changed, 1 for this client's
# request; y: the status), and pixels, which are skipped.
incremental = 0
while True:
    s.sendall(struct.pack('>BBHHHH', 3, incremental, 0, 0, width, height))
    incremental = 1
    kind = read(1)[0]
    if kind != 0:
        sys.exit('unexpected message %d' % kind)
    read(1)
    for _ in range(struct.unpack('>H', read(2))[0]):
        x, y, w, h, encoding = struct.unpack('>HHHHi', read(12))
        if encoding == 0:
            read(w * h * bytes_per_pixel)
            continue
        if encoding != -308:
            sys.exit('unexpected rectangle of encoding %d' % encoding)
        count = read(1)[0]
        read(3)
        layout = []
        for _ in range(count):
            _, sx, sy, sw, sh, _ = struct.unpack('>IHHHHI', read(16))
            layout.append((sx, sy, sw, sh))
        if x == 1 and y != 0:
            sys.exit('the server refused the layout (status %d)' % y)
        if sorted(layout) == sorted(screens):
            sys.exit(0)
