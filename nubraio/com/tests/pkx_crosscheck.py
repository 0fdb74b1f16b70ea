#!/usr/bin/env python3
"""An independent pkx reader and writer written from the byte tables of the
format alone (struct, little-endian), checked against pkxtool both ways.

usage: pkx_crosscheck.py PKXTOOL WORKDIR
"""
import os
import random
import re
import struct
import subprocess
import sys

PKXTOOL, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


# ---- reader: pkx_reader.py beside this file

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pkx_reader import Reader, read_pkx  # noqa: E402


# ---- writer

def rng_bytes(box):
    return struct.pack("<6d", *box)


def write_v3(path, info, box, capacity, leaves, root_node=True, vtext=b"1.108", version=3):
    """leaves: list of (box, [(kind, x, y, z, attrs, countbyte)])"""
    body = b""
    count = 0
    for lbox, pts in leaves:
        body += b"Y" + rng_bytes(lbox)
        for kind, x, y, z, attrs, cnt in pts:
            body += kind.encode() + struct.pack("<3dB", x, y, z, cnt) + bytes(attrs)
            count += 1
        body += b"F"
    if root_node:
        body = b"X" + rng_bytes(box) + body + b"E"
    info = info.encode("latin-1")
    data = struct.pack("<i", version) + vtext + struct.pack("<i", len(info)) + info
    data += rng_bytes(box) + struct.pack("<ii", capacity, count) + body
    open(path, "wb").write(data)


def write_v2(path, box, capacity, pts):
    body = b"M" + rng_bytes(box)
    for kind, x, y, z, attrs in pts:
        body += b"P" + struct.pack("<3f", x, y, z) + kind.encode() + bytes(attrs)
    body += b"F"
    data = struct.pack("<i", 2) + rng_bytes(box) + struct.pack("<ii", capacity, len(pts)) + body
    open(path, "wb").write(data)


def tool(*args):
    return subprocess.run([PKXTOOL] + list(args), capture_output=True, text=True)


def read_xyz(path):
    out = []
    for line in open(path):
        v = line.split()
        out.append(tuple(float(a) for a in v[:3]) + tuple(int(a) for a in v[3:]))
    return out


# ---- 1. files pkxtool writes, read here

random.seed(5)
for n in (1, 5000, 5001, 23456):
    pts = []
    for i in range(n):
        x, y, z = random.uniform(-80, 80), random.uniform(0, 3), random.uniform(1e5, 1e5 + 10)
        pts.append((x, y, z) + ((), (i % 256,), (i % 256, 7, 250))[i % 3])
    xyz = os.path.join(WORK, "in%d.xyz" % n)
    with open(xyz, "w") as f:
        for p in pts:
            f.write(" ".join(repr(v) for v in p) + "\n")
    pkx = os.path.join(WORK, "out%d.pkx" % n)
    res = tool("write", xyz, pkx, "--avg", "0.03", "--noise", "0.004", "--grip", "10.5,-2,3.25")
    check(res.returncode == 0, "pkxtool write %d: %s" % (n, res.stderr))
    h, got, elements = read_pkx(pkx)
    check(h["version"] == 3 and h["vtext"] == b"1.108", "header %r" % h.get("vtext"))
    check(h["count"] == n == len(got), "count %d vs %d records for %d" % (h["count"], len(got), n))
    check(h["capacity"] == 5000, "capacity %d" % h["capacity"])
    check(h["root"] == ("Y" if n <= 5000 else "X"), "root %s for %d points" % (h["root"], n))
    m = re.fullmatch(r'\{\{([^{}]*)\},\{""\},\{Position,\{\},\{10\.5,-2,3\.25\}\},\{0\.004,0\.03\}\}', h["info"])
    check(m is not None, "info text %r" % h["info"])
    have = sorted((k, x, y, z, a) for k, x, y, z, a, _ in got)
    want = sorted((("N", "G", "C")[{3: 0, 4: 1, 6: 2}[len(p)]],) + p[:3] + (tuple(p[3:]),) for p in pts)
    check(have == want, "points of %d differ" % n)
    lo, hi = h["range"][:3], h["range"][3:]
    for k, x, y, z, a, box in got:
        if not all(box[i] <= v <= box[i + 3] for i, v in enumerate((x, y, z))):
            check(False, "point outside its leaf box")
            break
    check(all(lo[i] <= min(p[1 + i] for p in got) and max(p[1 + i] for p in got) <= hi[i] for i in range(3)),
          "store range does not hold the points")
    leaves = [e for e in elements if e[0] == ord("Y")]
    check(all(sum(1 for p in got if p[5] == e[1]) <= 5000 for e in leaves), "a leaf above the capacity")

# ---- 2. files written here, read by pkxtool

box = (0.0, 0.0, 0.0, 4.0, 4.0, 4.0)
lo_box, hi_box = (0.0, 0.0, 2.0, 2.0, 2.0, 4.0), (2.0, 2.0, 0.0, 4.0, 4.0, 2.0)
leaves = [
    (lo_box, [("C", 0.5, 1.25, 3.0, (1, 2, 3), 5),      # count byte 5, still three colour bytes
              ("E", 1.0, 1.0, 2.5, (9, 8), 2),          # "E" in a leaf: an attribute record
              ("G", 0.0, 0.0, 4.0, (77,), 1)]),
    (hi_box, [("N", 3.0, 3.0, 1.0, (), 0),
              ("Q", 2.5, 3.5, 0.5, (), 0)]),
]
info = '{{0},{""},{Position,{},{1,2,3}},{0.5,0.25}}'
p1 = os.path.join(WORK, "py-v3.pkx")
write_v3(p1, info, box, 5000, leaves)
expected = sorted([(0.5, 1.25, 3.0, 1, 2, 3), (1.0, 1.0, 2.5), (0.0, 0.0, 4.0, 77), (3.0, 3.0, 1.0),
                   (2.5, 3.5, 0.5)])
res = tool("read", p1, os.path.join(WORK, "py-v3.xyz"))
check(res.returncode == 0, "read py-v3: " + res.stderr)
check(sorted(read_xyz(os.path.join(WORK, "py-v3.xyz"))) == expected, "py-v3 points")
res = tool("info", p1)
check("grip            1 2 3" in res.stdout and "noise 0.5, average point distance 0.25" in res.stdout,
      "py-v3 info: " + res.stdout)

# Any five bytes after version 3; no info: no grip (range centre), no parameters.
p2 = os.path.join(WORK, "py-v3-noinfo.pkx")
write_v3(p2, "", box, 5000, leaves, vtext=b"zz\x00\xff!")
res = tool("info", p2)
check(res.returncode == 0 and "grip            2 2 2 (range centre)" in res.stdout
      and "scan parameters (none)" in res.stdout, "py-v3-noinfo: " + res.stdout + res.stderr)

# Version 2: float coordinates, a single leaf root.
p3 = os.path.join(WORK, "py-v2.pkx")
v2pts = [("C", 0.1, 0.2, 0.3, (4, 5, 6)), ("G", 1.7, 2.9, 3.3, (200,)), ("N", 3.9, 0.01, 1e-3, ())]
write_v2(p3, box, 5000, v2pts)
res = tool("read", p3, os.path.join(WORK, "py-v2.xyz"))
check(res.returncode == 0, "read py-v2: " + res.stderr)
f32 = lambda v: struct.unpack("<f", struct.pack("<f", v))[0]
want = sorted((f32(x), f32(y), f32(z)) + a for k, x, y, z, a in v2pts)
check(sorted(read_xyz(os.path.join(WORK, "py-v2.xyz"))) == want, "py-v2 points (exact float values)")

# Refused: version 4 (even with a valid body), a count that disagrees, a node byte "F".
p4 = os.path.join(WORK, "py-v4.pkx")
write_v3(p4, info, box, 5000, leaves, version=4)
res = tool("read", p4, os.path.join(WORK, "py-v4.xyz"))
check(res.returncode == 1 and "ErrorStatus 5" in res.stderr, "version 4: " + res.stderr)
data = bytearray(open(p1, "rb").read())
cnt_at = 4 + 5 + 4 + len(info) + 48 + 4
bad = bytearray(data)
bad[cnt_at:cnt_at + 4] = struct.pack("<i", 6)
open(os.path.join(WORK, "py-count.pkx"), "wb").write(bad)
res = tool("read", os.path.join(WORK, "py-count.pkx"), "-")
check(res.returncode == 1 and "ErrorStatus 6" in res.stderr, "count mismatch: " + res.stderr)
bad = bytearray(data)
bad[cnt_at + 4 + 1 + 48] = ord("F")  # the first child byte of the root node
open(os.path.join(WORK, "py-f.pkx"), "wb").write(bad)
res = tool("read", os.path.join(WORK, "py-f.pkx"), "-")
check(res.returncode == 1 and "ErrorStatus 6" in res.stderr, "F in a node: " + res.stderr)

# Numbers come back as the shortest text that reads as the same double.
xyz = os.path.join(WORK, "short.xyz")
with open(xyz, "w") as f:
    f.write("500016.607 5400123.25 0.1 7\n1e-07 -0 123456789.123456789\n")
res = tool("write", xyz, os.path.join(WORK, "short.pkx"))
check(res.returncode == 0, "write short: " + res.stderr)
res = tool("read", os.path.join(WORK, "short.pkx"), "-")
check(sorted(res.stdout.splitlines()) == sorted(["500016.607 5400123.25 0.1 7", "1e-07 -0 123456789.12345679"]),
      "shortest text: %r" % res.stdout)

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("cross-check passed")
