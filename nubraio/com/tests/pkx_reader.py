"""An independent pkx reader written from the byte tables of the format alone
(struct, little-endian); used by pkx_crosscheck.py and by the export checks."""
import struct


class Reader:
    def __init__(self, data):
        self.d, self.p = data, 0

    def take(self, n):
        if self.p + n > len(self.d):
            raise ValueError("data ends at %d, %d more bytes wanted" % (len(self.d), n))
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def u8(self):
        return self.take(1)[0]

    def rng(self):
        return struct.unpack("<6d", self.take(48))


def read_pkx(path):
    """Returns header dict, list of points (kind, x, y, z, attrs) and elements."""
    r = Reader(open(path, "rb").read())
    h = {"version": r.i32()}
    if h["version"] > 2:
        h["vtext"] = r.take(5)
    if h["version"] == 3:
        n = r.i32()
        h["info"] = r.take(n).decode("latin-1")
    h["range"], h["capacity"], h["count"] = r.rng(), r.i32(), r.i32()
    node, leaf = (b"X", b"Y") if h["version"] == 3 else (b"N", b"M")
    points, elements = [], []

    def element(code, depth):
        box = r.rng()
        elements.append((code, box, depth))
        if code == node[0]:
            while True:
                c = r.u8()
                if c == ord("E"):
                    return
                if c not in node + leaf:
                    raise ValueError("byte %r in a node" % c)
                element(c, depth + 1)
        while True:
            c = r.u8()
            if c == ord("F"):
                return
            if h["version"] == 3:
                if not ord("A") <= c <= ord("X"):
                    raise ValueError("point kind %r" % c)
                x, y, z = struct.unpack("<3d", r.take(24))
                cnt = r.u8()
                n = {ord("C"): 3, ord("G"): 1, ord("N"): 0}.get(c, cnt)
                points.append((chr(c), x, y, z, tuple(r.take(n)), box))
            else:
                if c != ord("P"):
                    raise ValueError("v2 point byte %r" % c)
                x, y, z = struct.unpack("<3f", r.take(12))
                k = r.u8()
                n = {ord("C"): 3, ord("G"): 1, ord("N"): 0}[k]
                points.append((chr(k), x, y, z, tuple(r.take(n)), box))

    root = r.u8()
    if root not in node + leaf:
        raise ValueError("root byte %r" % root)
    h["root"] = chr(root)
    element(root, 0)
    return h, points, elements
