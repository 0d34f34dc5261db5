#!/usr/bin/env python3
"""store_extractor_path.py CFG PROGRAM: writes the video plug-in's extractor
program path, a setting without a key of its own, into the plug-in's
component file CFG (the player must not be running), keeping every other
record and the file's checksum right."""
import hashlib, struct, sys, uuid
path, stub = sys.argv[1], sys.argv[2].encode()
data = open(path, "rb").read()
(size,) = struct.unpack_from("<I", data, 32)
stream, records, at = data[36:36 + size], [], 0
key = uuid.UUID("09FAEF6D-DEAF-4982-98B0-0AA672B86BE3").bytes_le
while at + 20 <= len(stream):
    guid, length = stream[at:at + 16], struct.unpack_from("<I", stream, at + 16)[0]
    if guid != key:
        records.append(stream[at:at + 20 + length])
    at += 20 + length
records.append(key + struct.pack("<I", len(stub)) + stub)
body = b"".join(records)
prefix = bytes([0x5A, 0x17, 0xC3, 0x0E, 0x9B, 0x42, 0x6D, 0xF1, 0x28, 0x84, 0x3C, 0xA7, 0x11, 0xE9, 0x70, 0x5D])
open(path, "wb").write(data[:16] + hashlib.md5(prefix + body).digest() + struct.pack("<I", len(body)) + body)
