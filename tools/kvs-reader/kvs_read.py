#!/usr/bin/env python3
"""Reads scan files (.kvs, docs/kvs-format.md) and prints them as JSON.

Independent of the program's reader: tests use it to check what the
recording wrote. Output per file: {"header": {...}, "closed": bool,
"lines": [...], "info": text or null}; each line has its header fields and
the point arrays of the file's layout. With several files or --by-path,
an object keyed by path. Exit code 1 with a message on damage.
"""
import json
import struct
import sys

MAGIC = b"ZYKVS\r\n\x1a"
FIELDS = [(0x01, "xyz", 12), (0x02, "distance", 4), (0x04, "intensity", 2), (0x08, "colour", 3), (0x10, "flags", 1)]


def _table():
    t = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ (0x82F63B78 if c & 1 else 0)
        t.append(c)
    return t


_TABLE = _table()


def crc32c(data):
    crc = 0xFFFFFFFF
    t = _TABLE
    for b in data:
        crc = t[(crc ^ b) & 0xFF] ^ (crc >> 8)
    return crc ^ 0xFFFFFFFF


def pad8(n):
    return (n + 7) & ~7


class Damage(Exception):
    pass


def read_header(buf):
    if len(buf) < 76 or buf[:8] != MAGIC:
        raise Damage("not a scan file")
    major, minor, hsize, layout, rows, planned, mlen = struct.unpack_from("<HHIIIII", buf, 8)
    if major != 1:
        raise Damage("version %d" % major)
    if hsize % 8 or hsize > len(buf) or hsize < 76 + mlen:
        raise Damage("header size")
    (crc,) = struct.unpack_from("<I", buf, hsize - 4)
    if crc32c(buf[: hsize - 4]) != crc:
        raise Damage("header checksum")
    angles = struct.unpack_from("<dddd", buf, 32)
    params = buf[72 : 72 + mlen].decode("utf-8")
    return {
        "size": hsize,
        "layout": layout,
        "rows": rows,
        "planned": planned,
        "rowStart": angles[0],
        "rowEnd": angles[1],
        "colStart": angles[2],
        "colEnd": angles[3],
        "params": params,
    }


def block_crc_ok(buf, off, size):
    (crc,) = struct.unpack_from("<I", buf, off + 20)
    return crc32c(buf[off : off + 20] + buf[off + 24 : off + size]) == crc


def read_line(buf, off, size, layout, rows):
    seq, number, count = struct.unpack_from("<IiI", buf, off + 8)
    if count > rows:
        raise Damage("line %d: more points than rows" % seq)
    h1, h2, r0, r1 = struct.unpack_from("<dddd", buf, off + 24)
    column = buf[off + 56 : off + 76].hex()
    expect = 80
    for bit, _, each in FIELDS:
        if layout & bit:
            expect += pad8(count * each)
    if expect != size:
        raise Damage("line %d: size %d for %d points" % (seq, size, count))
    line = {"seq": seq, "number": number, "count": count, "h1": h1, "h2": h2, "rowStart": r0, "rowEnd": r1,
            "column": column}
    p = off + 80
    for bit, name, each in FIELDS:
        if not layout & bit:
            continue
        raw = buf[p : p + count * each]
        if name == "distance":
            line[name] = list(struct.unpack("<%di" % count, raw))
        elif name == "intensity":
            line[name] = list(struct.unpack("<%dH" % count, raw))
        elif name == "xyz":
            line[name] = list(struct.unpack("<%df" % (3 * count), raw))
        else:
            line[name] = list(raw)
        p += pad8(count * each)
    return line


def read(path):
    with open(path, "rb") as f:
        buf = f.read()
    header = read_header(buf)
    layout, rows = header["layout"], header["rows"]
    closed = False
    lines, info, streams, pictures = [], None, [], []
    if len(buf) >= header["size"] + 32 and buf[-32:-24] == b"KVSTAIL\0" and buf[-4:] == b"END.":
        (tcrc,) = struct.unpack_from("<I", buf, len(buf) - 8)
        if crc32c(buf[-32:-8]) == tcrc:
            closed = True
    off = header["size"]
    end = len(buf) - 32 if closed else len(buf)
    while off + 24 <= end:
        tag = buf[off : off + 4]
        (size,) = struct.unpack_from("<I", buf, off + 4)
        if tag == b"\0\0\0\0" and not closed:
            break  # zero tail of an unfinished file
        if size < 24 or size % 8 or off + size > end:
            if closed:
                raise Damage("block at %d runs past the end" % off)
            break
        if not block_crc_ok(buf, off, size):
            if closed or off + size < end:
                raise Damage("checksum of the block at %d" % off)
            break  # torn last write
        if tag == b"LINE":
            line = read_line(buf, off, size, layout, rows)
            if line["seq"] != len(lines):
                raise Damage("line sequence %d" % line["seq"])
            lines.append(line)
        elif tag == b"STRM":
            seq, tlen = struct.unpack_from("<I4xI", buf, off + 8)
            if seq != len(streams) or pad8(24 + tlen) != size:
                raise Damage("stream block at %d" % off)
            streams.append(buf[off + 24 : off + 24 + tlen])
        elif tag == b"INFO":
            (tlen,) = struct.unpack_from("<I", buf, off + 16)
            info = buf[off + 24 : off + 24 + tlen].decode("utf-8")
        elif tag == b"PICT":
            kind, dlen, plen = struct.unpack_from("<III", buf, off + 8)
            if 24 + dlen + plen > size:
                raise Damage("picture block at %d" % off)
            pictures.append({"kind": kind, "description": buf[off + 24 : off + 24 + dlen].decode("utf-8", "replace"),
                             "size": plen})
        elif tag == b"INDX":
            (count,) = struct.unpack_from("<I", buf, off + 8)
            if count != len(lines):
                raise Damage("index counts %d lines, the file has %d" % (count, len(lines)))
            break
        else:
            raise Damage("unknown block at %d" % off)
        off += size
    result = {"header": header, "closed": closed, "lines": lines, "info": info, "pictures": pictures}
    if streams:
        result["stream"] = decode_stream(b"".join(streams))
    return result


def decode_stream(data):
    """The lines of a scan-data stream (docs/scan-data-stream.md): per line its
    number, angles and, by row, phase and reflectance word."""
    lines, pos, broken = [], 0, None
    while len(data) - pos >= 8:
        tag = data[pos : pos + 4]
        (size,) = struct.unpack_from("<I", data, pos + 4)
        if not all(c in b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789" for c in tag) \
                or size > 1 << 24:
            broken = pos
            break
        if len(data) - pos - 8 < size:
            break
        body = data[pos + 8 : pos + 8 + size]
        if tag[:3] == b"MIF" and size == 32:
            number, points, sections, _, h1, h2 = struct.unpack("<iIII2d", body)
            lines.append({"number": number, "rows": points, "sections": sections, "h1": h1, "h2": h2,
                          "phase": [0] * points, "reflectance": [0] * points})
        elif tag == b"SEC1" and size >= 16:
            number, index, first, n = struct.unpack_from("<iH2xII", body)
            if size == 16 + 8 * n and lines and lines[-1]["number"] == number:
                line = lines[-1]
                for i in range(n):
                    if first + i < line["rows"]:
                        line["phase"][first + i], line["reflectance"][first + i] = \
                            struct.unpack_from("<II", body, 16 + 8 * i)
        pos += 8 + size
    return {"lines": lines, "broken": broken, "rest": len(data) - pos}


def main():
    args = sys.argv[1:]
    keyed = bool(args) and args[0] == "--by-path"
    if keyed:
        args = args[1:]
    if not args:
        print("usage: kvs_read.py [--by-path] FILE...", file=sys.stderr)
        return 2
    out = {}
    for path in args:
        try:
            out[path] = read(path)
        except (Damage, OSError, struct.error, UnicodeDecodeError) as e:
            print("%s: %s" % (path, e), file=sys.stderr)
            return 1
    json.dump(out if keyed or len(args) > 1 else out[args[0]], sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
