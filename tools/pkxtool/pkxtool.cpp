// pkxtool: writes a pkx file from an XYZ text file, reads one back to XYZ
// text, and prints a file's header, info and counts.
//
//   pkxtool write IN.xyz OUT.pkx [--avg D] [--noise N] [--grip X,Y,Z]
//   pkxtool read IN.pkx OUT.xyz|-
//   pkxtool info IN.pkx
//
// XYZ lines: "x y z", "x y z grey" or "x y z red green blue" (blanks or
// commas between); empty lines and lines starting with '#' are skipped.
#include "com/NubraPkx.h"
#include "format/PkxKopf.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Converts point lists between XYZ text and pkx, and reports what a pkx file holds. main picks a
// command by its first argument, and each command checks its own argument count, does its work
// through PkxWriter or PkxReader and returns the exit code: 0 for success, 1 for a failure, 2 for
// wrong usage. Writing parses the text line by line and gives up the whole run at the first bad
// line; reading formats one point at a time. Messages about errors go to stderr, which keeps
// stdout free for points.
int usage()
{
    std::fprintf(stderr, "usage:\n"
                         "  pkxtool write IN.xyz OUT.pkx [--avg D] [--noise N] [--grip X,Y,Z]\n"
                         "  pkxtool read IN.pkx OUT.xyz|-\n"
                         "  pkxtool info IN.pkx\n");
    return 2;
}

// Reads one number and moves p past it, so repeated calls walk along a list: on "1,2,3" the second
// call starts at the comma, skips it and yields 2. v keeps its old value on failure, though p may
// already have passed some separators.
bool parseDouble(const char *&p, const char *end, double &v)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == ',' || *p == '\r'))
        ++p;
    // from_chars takes a minus sign but no leading plus.
    if (p < end && *p == '+')
        ++p;
    auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc())
        return false;
    p = r.ptr;
    return true;
}

// Three outcomes: true with skip set for a blank or comment line, where pt is left untouched; true
// with pt filled; false with the reason in why.
bool parseLine(const std::string &line, Nubra::PunktBeschreibung &pt, bool &skip, std::string &why)
{
    const char *p = line.data(), *end = line.data() + line.size();
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
        ++p;
    skip = p == end || *p == '#';
    if (skip)
        return true;
    double v[6];
    int n = 0;
    // Stops at six numbers or at the first text that is no number. Whatever then remains after the
    // separators makes p != end below, so a seventh value or a trailing word refuses the line.
    while (n < 6 && parseDouble(p, end, v[n]))
        ++n;
    while (p < end && (*p == ' ' || *p == '\t' || *p == ',' || *p == '\r'))
        ++p;
    if (p != end || (n != 3 && n != 4 && n != 6)) {
        why = "expected 3, 4 or 6 numbers";
        return false;
    }
    // The range is tested before the conversion to int, so a large value such as 1e20 is refused
    // without being converted. 12.5 fails the last test, since int cuts it to 12.
    for (int i = 3; i < n; ++i)
        if (v[i] < 0 || v[i] > 255 || v[i] != double(int(v[i]))) {
            why = "colour values must be whole numbers from 0 to 255";
            return false;
        }
    // Starts from a fresh description, so a line of three numbers keeps the default colour fields.
    pt = Nubra::PunktBeschreibung();
    pt.x = v[0];
    pt.y = v[1];
    pt.z = v[2];
    // Grey fills all three channels with the one value; readCommand relies on this when it prints
    // only red.
    if (n == 4) {
        pt.farbe = Nubra::grey;
        pt.red = pt.green = pt.blue = uint8_t(v[3]);
    } else if (n == 6) {
        pt.farbe = Nubra::rgb;
        pt.red = uint8_t(v[3]);
        pt.green = uint8_t(v[4]);
        pt.blue = uint8_t(v[5]);
    }
    return true;
}

// The library's own text names the file and the cause (a full disk, say).
int failWith(const Nubra::ErrorStatus s, const std::string &text, const char *what)
{
    // Falls back to the general text for the status when the library gave no text of its own. The
    // return value is the exit code, so callers can return the call directly.
    const std::string why = text.empty() ? Nubra::errorStatusText(s) : text;
    std::fprintf(stderr, "pkxtool: %s: %s (ErrorStatus %d)\n", what, why.c_str(), int(s));
    return 1;
}

// The shortest text that reads back as the same double (500016.607, not
// 500016.60700000002).
void appendNumber(std::string &line, double v)
{
    // The longest shortest-form double, such as -1.7976931348623157e+308, has 24 characters, so 32
    // are enough. to_chars writes no terminator; r.ptr marks the end.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    line.append(buf, r.ptr);
}

int writeCommand(int argc, char **argv)
{
    if (argc < 4)
        return usage();
    double avg = 0.02, noise = 0.01, grip[3] = {0, 0, 0};
    bool hasGrip = false;
    // The options are all checked before either file is opened, so a usage error touches neither.
    for (int i = 4; i < argc; ++i) {
        // Takes the argument after the option and advances i past it, so the loop does not see the
        // value as an option. The whole argument must be used up: "0.02m" is refused.
        auto number = [&](double &v) {
            if (i + 1 >= argc)
                return false;
            const char *s = argv[++i];
            return parseDouble(s, s + std::strlen(s), v) && *s == 0;
        };
        if (!std::strcmp(argv[i], "--avg")) {
            if (!number(avg))
                return usage();
        } else if (!std::strcmp(argv[i], "--noise")) {
            if (!number(noise))
                return usage();
        } else if (!std::strcmp(argv[i], "--grip") && i + 1 < argc) {
            // The three numbers come in one argument; parseDouble skips the commas and moves s
            // along. "1,2,3" ends with s == e, while "1,2,3,4" leaves ",4" and is refused.
            const char *s = argv[++i], *e = s + std::strlen(s);
            if (!parseDouble(s, e, grip[0]) || !parseDouble(s, e, grip[1]) || !parseDouble(s, e, grip[2]) || s != e)
                return usage();
            hasGrip = true;
        } else {
            return usage();
        }
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "pkxtool: cannot open %s\n", argv[2]);
        return 1;
    }
    Nubra::PkxWriter w;
    w.open(std::string_view(argv[3]));
    std::string line;
    uint64_t lineNo = 0, points = 0;
    while (std::getline(in, line)) {
        // Counts skipped lines too, so that the number in a message is the line's place in the
        // file; points counts only appended ones.
        ++lineNo;
        Nubra::PunktBeschreibung p;
        bool skip = false;
        std::string why;
        if (!parseLine(line, p, skip, why)) {
            std::fprintf(stderr, "pkxtool: %s:%llu: %s; nothing written\n", argv[2],
                         static_cast<unsigned long long>(lineNo), why.c_str());
            return 1;
        }
        if (skip)
            continue;
        if (!w.append(p)) {
            std::fprintf(stderr, "pkxtool: %s:%llu: ", argv[2], static_cast<unsigned long long>(lineNo));
            return failWith(w.error(), w.errorText(), "point refused; nothing written");
        }
        ++points;
    }
    // The defaults from above are passed on when the options are absent, whereas the grip is set
    // only when it was given.
    w.setParams(avg, noise);
    if (hasGrip)
        w.setGrip(grip[0], grip[1], grip[2]);
    if (!w.close())
        return failWith(w.error(), w.errorText(), argv[3]);
    std::printf("%llu points written to %s\n", static_cast<unsigned long long>(points), argv[3]);
    return 0;
}

int readCommand(int argc, char **argv)
{
    if (argc != 4)
        return usage();
    // The input is opened before the output is created, so an input that cannot be opened leaves
    // an existing output file as it was.
    Nubra::PkxReader r;
    if (!r.open(std::string_view(argv[2])))
        return failWith(r.error(), r.errorText(), argv[2]);
    FILE *out = std::strcmp(argv[3], "-") ? std::fopen(argv[3], "w") : stdout;
    if (!out) {
        std::fprintf(stderr, "pkxtool: cannot create %s\n", argv[3]);
        return 1;
    }
    Nubra::PunktBeschreibung p;
    bool got = false;
    bool ok = true;
    std::string line;
    // ok comes first, so no further point is fetched once a write has failed. got tells whether
    // the call delivered a point.
    while (ok && r.nextPoint(p, got) && got) {
        line.clear();
        appendNumber(line, p.x);
        line += ' ';
        appendNumber(line, p.y);
        line += ' ';
        appendNumber(line, p.z);
        if (p.farbe == Nubra::rgb)
            line += ' ' + std::to_string(p.red) + ' ' + std::to_string(p.green) + ' ' + std::to_string(p.blue);
        else if (p.farbe == Nubra::grey)
            line += ' ' + std::to_string(p.red);
        line += '\n';
        ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    }
    // Buffered text may fail to reach the disk only here, so this result counts as well. ok stands
    // last so that the file is closed even after a failed write; stdout is flushed but stays open.
    ok = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "pkxtool: writing %s failed\n", argv[3]);
        return 1;
    }
    return 0;
}

// Adds to the counters by reference, so the caller must start them at zero. Depth counts levels,
// the leaves' level included: a root with two leaves gives 1 node, 2 leaves and depth 2 when
// called with depth 1.
void countTree(const HarvoIO::BoundingBox &e, int depth, uint64_t &nodes, uint64_t &leaves, int &maxDepth)
{
    maxDepth = std::max(maxDepth, depth);
    if (e.isLeaf()) {
        ++leaves;
        return;
    }
    // Only inner boxes count as nodes. The cast below relies on everything that is not a leaf
    // being a BoundingBoxNode.
    ++nodes;
    for (const auto &c : static_cast<const HarvoIO::BoundingBoxNode &>(e).children)
        countTree(*c, depth + 1, nodes, leaves, maxDepth);
}

int infoCommand(int argc, char **argv)
{
    if (argc != 3)
        return usage();
    Nubra::PkxReader r;
    if (!r.open(std::string_view(argv[2])))
        return failWith(r.error(), r.errorText(), argv[2]);
    const HarvoIO::Punktspeicher &s = r.read()->imp().store();
    // The header as it is in the file.
    std::ifstream f(argv[2], std::ios::binary);
    // A second pass over the file, for the header fields alone; the range, point count and
    // parameters printed below come from the opened store.
    HarvoIO::DateiBinaerIn in(f);
    HarvoIO::PkxKopf kopf;
    kopf.read(in);
    std::printf("file            %s\n", argv[2]);
    std::printf("format version  %d\n", int(kopf.version));
    std::printf("version text    %s\n", kopf.versionText.narrow());
    std::printf("info text       %s\n", kopf.hasInfo ? kopf.info.toText().narrow() : "(none)");
    const auto &g = s.range();
    std::printf("range           min %.17g %.17g %.17g\n                max %.17g %.17g %.17g\n", g.minimum.x,
                g.minimum.y, g.minimum.z, g.maximum.x, g.maximum.y, g.maximum.z);
    std::printf("leaf capacity   %llu\n", static_cast<unsigned long long>(kopf.leafCapacity));
    std::printf("point count     %llu\n", static_cast<unsigned long long>(s.pointCount()));
    double x, y, z;
    // The position is printed in either case; hasGrip() decides whether it is marked as the range
    // centre.
    r.grip(x, y, z);
    std::printf("grip            %.17g %.17g %.17g%s\n", x, y, z, s.hasGrip() ? "" : " (range centre)");
    if (s.hasScanParameters())
        std::printf("scan parameters noise %.17g, average point distance %.17g\n", s.noise(), s.averageDistance());
    else
        std::printf("scan parameters (none)\n");
    std::printf("precision       %.17g\n", s.precision());
    std::printf("check code      %s%s\n", s.codeText().isEmpty() ? "(empty)" : s.codeText().narrow(),
                s.codeText().isEmpty() ? "" : (s.codeMatched() ? " (matches)" : " (does not match)"));
    // Without a root the tree is not walked and all three figures stay 0.
    uint64_t nodes = 0, leaves = 0;
    int depth = 0;
    if (s.root())
        countTree(*s.root(), 1, nodes, leaves, depth);
    std::printf("nodes           %llu\nleaves          %llu\ndepth           %d\n",
                static_cast<unsigned long long>(nodes), static_cast<unsigned long long>(leaves), depth);
    // The map keeps the codes sorted, so the lines come out in the same order whatever the order
    // of the points. Codes that do not occur get no line.
    std::map<char, uint64_t> kinds;
    for (uint64_t i = 0; i < s.pointCount(); ++i)
        ++kinds[s.points()[i].code];
    for (const auto &[code, n] : kinds)
        std::printf("points \"%c\"      %llu\n", code, static_cast<unsigned long long>(n));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string cmd = argv[1];
    if (cmd == "write")
        return writeCommand(argc, argv);
    if (cmd == "read")
        return readCommand(argc, argv);
    if (cmd == "info")
        return infoCommand(argc, argv);
    return usage();
}
