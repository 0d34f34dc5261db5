#!/usr/bin/env python3
"""store_video_record.py CFG GUID HEX: writes one record (GUID, payload HEX) of
the video plug-in's component file CFG (the player must not be running),
in place of the record of that GUID, keeping every other record and the
file's checksum right."""
import hashlib, struct, sys, uuid

PREFIX = bytes([0x5A, 0x17, 0xC3, 0x0E, 0x9B, 0x42, 0x6D, 0xF1, 0x28, 0x84, 0x3C, 0xA7, 0x11, 0xE9, 0x70, 0x5D])


def store(path, guid_text, payload):
    key = uuid.UUID(guid_text).bytes_le
    data = open(path, "rb").read()
    (size,) = struct.unpack_from("<I", data, 32)
    stream, records, at = data[36:36 + size], [], 0
    while at + 20 <= len(stream):
        guid, length = stream[at:at + 16], struct.unpack_from("<I", stream, at + 16)[0]
        if guid != key:
            records.append(stream[at:at + 20 + length])
        at += 20 + length
    records.append(key + struct.pack("<I", len(payload)) + payload)
    body = b"".join(records)
    open(path, "wb").write(data[:16] + hashlib.md5(PREFIX + body).digest() + struct.pack("<I", len(body)) + body)


if __name__ == "__main__":
    store(sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3]))
