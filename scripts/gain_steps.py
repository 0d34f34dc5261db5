#!/usr/bin/env python3
"""The whole steps of 2^(1/4) between two decodings of one file.

Usage: gain_steps.py BEFORE.f32 AFTER.f32 (raw 32-bit float samples).
Prints the steps, from the peaks, when every sample of the second is the
first's times that factor within float rounding; exits 1 with the first
sample that is not otherwise.
"""
import math
import struct
import sys

a, b = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
if len(a) != len(b):
    sys.exit("decoded lengths differ: %d and %d" % (len(a), len(b)))
x = struct.unpack("<%df" % (len(a) // 4), a)
y = struct.unpack("<%df" % (len(b) // 4), b)
steps = round(4 * math.log2(max(map(abs, y)) / max(map(abs, x))))
k = 2 ** (steps / 4)
for i, (p, q) in enumerate(zip(x, y)):
    if abs(q - p * k) > 1e-6 + 1e-5 * abs(p * k):
        sys.exit("sample %d: %r, wanted %r" % (i, q, p * k))
print(steps)
