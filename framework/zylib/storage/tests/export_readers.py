#!/usr/bin/env python3
"""Reads exported point files with independent readers installed from Debian
and compares them with the points the export should hold.

usage: export_readers.py DIR [PKX_READER_DIR]

DIR/expected.txt holds "x y z" per line (metres, full precision): every file
of DIR must hold exactly these points, within the written precision (0.1 mm).
Checked by extension: .dxf by ezdxf and ogrinfo (scaled to metres by the
unit its $INSUNITS names), .wrl by tovrmlx3d (its stderr must stay empty),
.igs by OCCT's DRAW, .xyz and .pts by Open3D, .ptx by CloudCompare's command
line, .pkx by the pkx reader of NubraIO's tests.
A reader that is not installed fails the check: scripts/packages.txt lists
them all. Prints one line per check; exits 1 on any failure.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

DIR = sys.argv[1]
TOL = 0.5e-4 + 1e-7
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what)


def load_expected():
    pts = []
    for line in open(os.path.join(DIR, "expected.txt")):
        f = line.split()
        if len(f) >= 3:
            pts.append(tuple(float(v) for v in f[:3]))
    return pts


EXPECTED = load_expected()


def compare(name, reader, got, tol=TOL):
    got = [tuple(float(v) for v in p[:3]) for p in got]
    if len(got) != len(EXPECTED):
        fail("%s by %s: %d points, expected %d" % (name, reader, len(got), len(EXPECTED)))
        return
    worst = 0.0
    for a, b in zip(sorted(got), sorted(EXPECTED)):
        worst = max(worst, max(abs(x - y) for x, y in zip(a, b)))
    if worst > tol:
        fail("%s by %s: a coordinate is off by %g" % (name, reader, worst))
    else:
        print("ok: %s by %s, %d points, off by at most %.2g" % (name, reader, len(got), worst))


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=300, **kw)


def debian_python(code, *args):
    # the Debian modules live with the system interpreter
    return run(["/usr/bin/python3", "-c", code] + list(args))


def check_dxf(path):
    # The header's $INSUNITS says what the coordinates are in; ezdxf gives the
    # factor to metres, so a file whose header names the wrong unit is off.
    name = os.path.basename(path)
    r = debian_python(
        "import sys, ezdxf, ezdxf.units\n"
        "doc = ezdxf.readfile(sys.argv[1])\n"
        "a = doc.audit()\n"
        "if a.has_errors: sys.exit('audit: %d errors' % len(a.errors))\n"
        "print(ezdxf.units.conversion_factor(doc.header.get('$INSUNITS', 0), ezdxf.units.M))\n"
        "for e in doc.modelspace().query('POINT'):\n"
        "    print(*e.dxf.location)\n", path)
    if r.returncode != 0:
        fail("%s by ezdxf: %s" % (name, (r.stderr or r.stdout).strip()[-400:]))
        return
    out = r.stdout.splitlines()
    to_m = float(out[0])
    compare(name, "ezdxf", [[float(v) * to_m for v in l.split()] for l in out[1:]])
    r = run(["ogrinfo", "-ro", "-al", "-q", path])
    if r.returncode != 0:
        fail("%s by ogrinfo: %s" % (name, r.stderr.strip()[-400:]))
        return
    pts = re.findall(r"POINT Z \(([-\d.e+]+) ([-\d.e+]+) ([-\d.e+]+)\)", r.stdout)
    compare(name, "ogrinfo", [[float(v) * to_m for v in p] for p in pts])


def check_wrl(path):
    name = os.path.basename(path)
    r = run(["tovrmlx3d", path, "--encoding=classic"])
    if r.returncode != 0 or r.stderr.strip():
        fail("%s by tovrmlx3d: exit %d, stderr %r" % (name, r.returncode, r.stderr.strip()[-400:]))
        return
    pts = []
    for block in re.findall(r"\bpoint\s*\[([^\]]*)\]", r.stdout):
        nums = block.replace(",", " ").split()
        pts += [nums[i:i + 3] for i in range(0, len(nums) - 2, 3)]
    compare(name, "tovrmlx3d", pts)


def check_igs(path):
    name = os.path.basename(path)
    with tempfile.NamedTemporaryFile("w", suffix=".tcl", delete=False) as s:
        s.write("pload MODELING DATAEXCHANGE\n"
                "param xstep.cascade.unit M\n"
                "igesbrep {%s} a *\n"
                "foreach v [explode a v] { mkpoint p $v; coord p x y z; puts \"V [dval x] [dval y] [dval z]\" }\n"
                "exit\n" % path)
        script = s.name
    try:
        r = run(["occt-draw", "-b", "-f", script], env=dict(os.environ, DISPLAY=os.environ.get("DISPLAY", "")))
    finally:
        os.unlink(script)
    pts = [l.split()[-3:] for l in r.stdout.splitlines() if l.startswith("V ")]
    if not pts:
        fail("%s by occt-draw: no points read (exit %d): %s" % (name, r.returncode, (r.stdout + r.stderr)[-600:]))
        return
    compare(name, "occt-draw", pts)


def check_open3d(path, fmt):
    name = os.path.basename(path)
    r = debian_python(
        "import sys, open3d\n"
        "pc = open3d.io.read_point_cloud(sys.argv[1], format=sys.argv[2])\n"
        "for p in pc.points: print('P', *p)\n", path, fmt)
    if r.returncode != 0:
        fail("%s by open3d: %s" % (name, r.stderr.strip()[-400:]))
        return
    # Open3D warns on stdout that it skips the intensity column
    compare(name, "open3d", [l.split()[1:] for l in r.stdout.splitlines() if l.startswith("P ")])


def check_ptx(path):
    name = os.path.basename(path)
    out = tempfile.mkdtemp()
    r = run(["CloudCompare", "-SILENT", "-AUTO_SAVE", "OFF", "-O", path, "-C_EXPORT_FMT", "ASC", "-PREC", "6",
             "-SAVE_CLOUDS", "FILE", os.path.join(out, "cloud.asc")],
            env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    files = glob.glob(os.path.join(out, "*.asc"))
    if not files:
        fail("%s by CloudCompare: nothing converted (exit %d): %s" % (name, r.returncode, (r.stdout + r.stderr)[-600:]))
        return
    pts = []
    for f in files:
        for line in open(f):
            v = line.replace(",", " ").split()
            if len(v) >= 3 and not line.startswith("//"):
                pts.append(v[:3])
    compare(name, "CloudCompare", pts)


def check_pkx(path):
    sys.path.insert(0, sys.argv[2])
    from pkx_reader import read_pkx
    _, pts, _ = read_pkx(path)
    compare(os.path.basename(path), "pkx_reader", [p[1:4] for p in pts])


for path in sorted(glob.glob(os.path.join(DIR, "*"))):
    ext = os.path.splitext(path)[1].lower()
    try:
        if ext == ".dxf":
            check_dxf(path)
        elif ext == ".wrl":
            check_wrl(path)
        elif ext == ".igs":
            check_igs(path)
        elif ext in (".xyz", ".pts"):
            check_open3d(path, ext[1:])
        elif ext == ".ptx":
            check_ptx(path)
        elif ext == ".pkx":
            check_pkx(path)
    except FileNotFoundError as e:
        fail("%s: reader not installed (%s)" % (os.path.basename(path), e.filename))
    except Exception as e:  # a reader that breaks is a failed check
        fail("%s: %r" % (os.path.basename(path), e))

sys.exit(1 if failures else 0)
