#!/usr/bin/env python3
"""Writes the seed corpora of the pkx and notation fuzz targets.

The pkx seeds are built from the byte tables of docs/pkx-format.md alone.
Run from this folder: python3 make_seeds.py
"""
import os
import struct


def i32(v): return struct.pack('<i', v)
def f64(v): return struct.pack('<d', v)
def f32(v): return struct.pack('<f', v)
def rng(*v): return b''.join(f64(x) for x in v)


def pt3(kind, x, y, z, attrs, count=None):
    return kind + f64(x) + f64(y) + f64(z) + bytes([len(attrs) if count is None else count]) + bytes(attrs)


def pt2(x, y, z, kind, attrs):
    return b'P' + f32(x) + f32(y) + f32(z) + kind + bytes(attrs)


def v3(info, body, count, cap=5000):
    info = info.encode('latin-1')
    return i32(3) + b'1.108' + i32(len(info)) + info + rng(0, 0, 0, 10, 20, 30) + i32(cap) + i32(count) + body


INFO = '{{0},{""},{Position,{},{10.5,-2,3.25}},{0.01,0.02}}'

tree = (b'X' + rng(0, 0, 0, 10, 20, 30)
        + b'Y' + rng(0, 0, 15, 5, 10, 30)
        + pt3(b'C', 1.5, 2.5, 20, [10, 20, 30], 5) + pt3(b'E', 2, 3, 16, [7, 8]) + pt3(b'G', 4, 4, 29, [200])
        + b'F'
        + b'Y' + rng(5, 10, 0, 10, 20, 15) + pt3(b'N', 9, 19, 1, []) + pt3(b'Q', 6, 11, 2, []) + b'F'
        + b'E')
leaf = b'Y' + rng(0, 0, 0, 10, 20, 30) + pt3(b'N', 1, 2, 3, []) + b'F'

pkx = {
    'v3_tree.pkx': v3(INFO, tree, 5),
    'v3_noinfo.pkx': v3('', tree, 5),
    'v3_leaf.pkx': v3('{{0.5},{"123456789012"}}', leaf, 1, cap=1000),
    'v2_tree.pkx': (i32(2) + rng(0, 0, 0, 10, 20, 30) + i32(1000) + i32(3)
                    + b'N' + rng(0, 0, 0, 10, 20, 30)
                    + b'M' + rng(0, 0, 0, 5, 10, 15) + pt2(1.5, 2.5, 3.5, b'C', [1, 2, 3]) + pt2(4, 5, 6, b'G', [77]) + b'F'
                    + b'M' + rng(5, 10, 15, 10, 20, 30) + pt2(9, 19, 29, b'N', []) + b'F'
                    + b'E'),
    'v4.pkx': i32(4) + v3(INFO, tree, 5)[4:],
}

notation = {
    'info.txt': INFO,
    'labels.txt': '<L1>a,<L1>b,<R1>,{<L2><R1>,<L3>"x,}y"},<R3>',
    'numbers.txt': '12abc,1e3,-,+oo,-oo,2147483648,1e+020,.5, 5',
    'region.txt': '{BereichAllePunkte,{{BereichEinzeln,{{Bereich,{},{}}},{}}},{}}',
    'texts.txt': '"it\x06s ok","say \'hi\'",{},{,},,',
}

here = os.path.dirname(os.path.abspath(__file__))
for name, data in pkx.items():
    with open(os.path.join(here, 'pkx_corpus', name), 'wb') as f:
        f.write(data)
for name, text in notation.items():
    with open(os.path.join(here, 'notation_corpus', name), 'wb') as f:
        f.write(text.encode('latin-1'))
