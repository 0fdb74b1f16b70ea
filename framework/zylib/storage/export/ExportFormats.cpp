// The format writers of the point export.
#include <zylib/storage/export/ExportFormats.h>

#include <zylib/algo/LengthConverterOnUsage.h>
#include <zylib/scan/FileError.h>
#include <zylib/storage/SafeFile.h>

#include <format/Nubra.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

namespace Zyv4m8p0i23502t0 {

namespace {

// Size of the spheres and boxes that stand for points, metres.
constexpr double kMarkRadius = 0.01;

// Twenty characters hold the longest 64-bit number, "-9223372036854775808", so to_chars cannot run
// out of the 24 bytes. It writes no terminator, hence the explicit length in the append.
void appendInt(std::string &out, std::int64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, std::size_t(r.ptr - buf));
}

// `unit` is a factor, not a divisor: 1.5 m with unit 1000 is written as 1500. Nothing follows the
// third number, so the caller adds what ends the line.
void appendXyz(std::string &out, const double *v, double unit, int decimals, char sep = ' ')
{
    appendFixed(out, v[0] * unit, decimals);
    out += sep;
    appendFixed(out, v[1] * unit, decimals);
    out += sep;
    appendFixed(out, v[2] * unit, decimals);
}

// The double divisor keeps this from being an integer division: raw 65535 gives exactly 1.0, raw 0
// gives 0.0.
double reflectance01(const ExportPoint &p) { return p.rawIntensity / 65535.0; }

// The texts of every 16-bit reflectance, made once by the same rounding as
// any other number (a quarter of the numbers of an XYZ or PTX line): the
// reflectance 0..1 with 6 decimals, and PTS's intensity -2048..2047. Each
// entry is 8 bytes, its length in the last one.
using ReflectanceTexts = std::array<std::array<char, 8>, 65536>;
// In this table all 8 bytes are text and no length is kept, because "0." plus 6 decimals is 8
// characters for the whole range 0..1. Raw 32768 is 0.5000076..., stored as "0.500008".
// putReflectance relies on that fixed width.
const ReflectanceTexts &reflectanceTexts()
{
    // Made on the first call and kept until the program ends; the initialisation of a local static
    // is run once even when several threads arrive together. The table takes 512 KiB, so it is
    // built on the heap instead of in the lambda's stack frame.
    static const auto texts = [] {
        auto t = std::make_unique<ReflectanceTexts>();
        char buf[kFixedRoom];
        for (std::size_t v = 0; v < t->size(); ++v) {
            const std::size_t n = std::size_t(putFixed(buf, double(v) / 65535.0, 6) - buf); // always 8
            std::memcpy((*t)[v].data(), buf, std::min<std::size_t>(n, 8));
        }
        return t;
    }();
    return *texts;
}
const ReflectanceTexts &ptsIntensityTexts()
{
    // Raw 0 gives -2048 and raw 65535 gives 4095 - 2048 = 2047. In between the product is rounded
    // first: raw 32768 is 2047.53, rounded to 2048, and so stored as "0".
    static const auto texts = [] {
        auto t = std::make_unique<ReflectanceTexts>();
        for (std::size_t v = 0; v < t->size(); ++v) {
            auto &e = (*t)[v];
            // The limit of 7 keeps the last byte free for the length written below; the longest
            // text, "-2048", needs 5.
            const auto r = std::to_chars(e.data(), e.data() + 7, std::lround(double(v) / 65535.0 * 4095.0) - 2048);
            e[7] = char(r.ptr - e.data());
        }
        return t;
    }();
    return *texts;
}
// "0.123456": the reflectance with 6 decimals, always 8 characters.
inline char *putReflectance(char *at, const ReflectanceTexts &texts, std::uint16_t raw)
{
    // `raw` has 16 bits and the table 65536 entries, so the index needs no check.
    std::memcpy(at, texts[raw].data(), 8);
    return at + 8;
}
inline char *putPtsIntensity(char *at, const ReflectanceTexts &texts, std::uint16_t raw)
{
    // The whole entry is copied, unused bytes and length byte included, as a fixed 8-byte copy is
    // cheaper than one of varying length. Moving on by the real length lets the next text
    // overwrite the rest. The room must therefore have 8 bytes left even for a one-digit number.
    const auto &e = texts[raw];
    std::memcpy(at, e.data(), 8);
    return at + e[7];
}

// The same texts written straight into a block's room (kPointRoom a point).
template <std::size_t N> char *put(char *at, const char (&literal)[N])
{
    // N counts the literal's closing zero, which must not get into the file.
    std::memcpy(at, literal, N - 1);
    return at + N - 1;
}

// Like the other put functions it checks no bound: the caller must have asked for enough room
// beforehand. It answers the place behind the text, so calls can be chained.
char *put(char *at, std::string_view s)
{
    std::memcpy(at, s.data(), s.size());
    return at + s.size();
}

// The 24 is just the end given to to_chars, not a check of the real room, which the caller has to
// provide.
char *putInt(char *at, std::int64_t v) { return std::to_chars(at, at + 24, v).ptr; }

// The counterpart of appendXyz for text written into a block's room; the two must format alike,
// since a file can hold numbers from both, as the pose and the cells of a PTX scan do.
char *putXyz(char *at, const double *v, double unit, int decimals, char sep = ' ')
{
    at = putFixed(at, v[0] * unit, decimals);
    *at++ = sep;
    at = putFixed(at, v[1] * unit, decimals);
    *at++ = sep;
    return putFixed(at, v[2] * unit, decimals);
}

// Each channel brings its own blank in front, so this goes directly behind the preceding number.
// putInt takes the byte as a number; appended as a char it would come out as a character.
char *putRgb(char *at, const ExportPoint &p)
{
    for (int k = 0; k < 3; ++k) {
        *at++ = ' ';
        at = putInt(at, p.rgb[k]);
    }
    return at;
}


// Printable ASCII only (IGES texts, DXF names); others become '?'.
std::string ascii(const String &s)
{
    // Works on UTF-16 units, so the result has as many characters as the text has units, and a
    // character outside the basic plane gives two '?'.
    std::string out;
    for (char16_t c : s.view()) out += (c >= 0x20 && c < 0x7f) ? char(c) : '?';
    return out;
}

// ---- XYZ text: x y z reflectance [red green blue] [row column]
class XyzWriter : public ExportFormatWriter {
public:
    void point(ExportText &out, const ExportFileInfo &info, const ExportPoint &p, std::uint64_t, int) const override
    {
        // Left before any room is taken, so a dropped point leaves no trace in the text.
        if (!p.kept) return;
        // Writing goes straight into the reserved room; the text counts as added when done() gets
        // the end pointer below. An early return between the two would lose the line.
        char *at = putXyz(out.room(kPointRoom), p.world, info.unit, info.decimals);
        *at++ = ' ';
        if (info.settings->xyzRawReflections) at = putInt(at, p.rawIntensity);
        else at = putReflectance(at, m_reflectance, p.rawIntensity);
        // Decided for the whole file and not by p.hasColor, so that a file mixing scans with and
        // without colour keeps the same number of columns on each line.
        if (info.anyColor) at = putRgb(at, p);
        if (info.settings->xyzIncludeRowCol) {
            *at++ = ' ';
            at = putInt(at, p.row);
            *at++ = ' ';
            at = putInt(at, p.col);
        }
        *at++ = '\n';
        out.done(at);
    }

private:
    // Bound when the writer is made, so the table is complete before the first point and point()
    // doesn't go through the static's check for each one.
    const ReflectanceTexts &m_reflectance = reflectanceTexts();
};

// ---- XYZ binary (docs/xyb-format.md)
class XybWriter : public ExportFormatWriter {
public:
    static constexpr char kMagic[8] = {'Z', 'Y', 'X', 'Y', 'B', '\r', '\n', '\x1a'};
    static constexpr std::uint32_t kHeaderSize = 32;

    // Header layout: magic at 0, version at 8, flags at 12, point count at 16 (8 bytes), record
    // size at 24, zeros from 28. The count stays zero here and is filled in by finish(). Numbers
    // are copied in the machine's own byte order.
    void begin(std::string &out, const ExportFileInfo &info) override
    {
        unsigned char h[kHeaderSize] = {};
        std::memcpy(h, kMagic, 8);
        const std::uint32_t version = 1;
        // Bit 0 says that the file has colours, bit 1 that records carry row and column; with both
        // the value is 3. Bit 1 must agree with recordSize, or a reader would step through the
        // records wrongly.
        const std::uint32_t flags = (info.anyColor ? 1u : 0u) | (info.settings->xyzIncludeRowCol ? 2u : 0u);
        const std::uint32_t record = recordSize(info);
        std::memcpy(h + 8, &version, 4);
        std::memcpy(h + 12, &flags, 4);
        std::memcpy(h + 24, &record, 4);
        out.append(reinterpret_cast<const char *>(h), kHeaderSize);
    }
    // 24 bytes of coordinates, 4 of reflectance, 3 of colour and 1 colour flag make 32; row and
    // column add 8.
    static std::uint32_t recordSize(const ExportFileInfo &info) { return info.settings->xyzIncludeRowCol ? 40 : 32; }
    void point(ExportText &out, const ExportFileInfo &info, const ExportPoint &p, std::uint64_t, int) const override
    {
        if (!p.kept) return;
        // The record is filled in full for both sizes and cut to recordSize() when appended, so
        // row and column simply fall away when they aren't wanted.
        unsigned char r[40] = {};
        const double v[3] = {p.world[0] * info.unit, p.world[1] * info.unit, p.world[2] * info.unit};
        std::memcpy(r, v, 24);
        const float refl = float(reflectance01(p));
        std::memcpy(r + 24, &refl, 4);
        std::memcpy(r + 28, p.rgb, 3);
        // Tells a point without colour from a black one, as the three colour bytes are written
        // either way.
        r[31] = p.hasColor ? 1 : 0;
        const std::int32_t rc[2] = {p.row, p.col};
        std::memcpy(r + 32, rc, 8);
        out.append(reinterpret_cast<const char *>(r), recordSize(info));
    }
    void finish(SafeFileWriter &file, const ExportFileInfo &info) override
    {
        // Patched in at the offset begin() left empty, once the points are through. Moving the
        // field in the header means changing the 16 here too.
        const std::uint64_t n = info.total;
        file.patch(16, &n, 8);
    }
};

// ---- PTS: the count, then x y z intensity [red green blue]
class PtsWriter : public ExportFormatWriter {
public:
    // The count is the first line of the text, so the total has to be known before begin() is
    // called.
    bool needsCount() const override { return true; }
    void begin(std::string &out, const ExportFileInfo &info) override
    {
        appendInt(out, std::int64_t(info.total));
        out += '\n';
    }
    void point(ExportText &out, const ExportFileInfo &info, const ExportPoint &p, std::uint64_t, int) const override
    {
        if (!p.kept) return;
        // The intensity copied behind the coordinates may spill a few bytes past its own end;
        // these lie inside the room and are overwritten or left out by done().
        char *at = putXyz(out.room(kPointRoom), p.world, info.unit, info.decimals);
        *at++ = ' ';
        at = putPtsIntensity(at, m_intensity, p.rawIntensity);
        if (info.anyColor) at = putRgb(at, p);
        *at++ = '\n';
        out.done(at);
    }

private:
    const ReflectanceTexts &m_intensity = ptsIntensityTexts();
};

// ---- PTX: per scan its grid, its pose and every cell ("0 0 0 0" when empty)
class PtxWriter : public ExportFormatWriter {
public:
    // Cells without a point must reach point() too: it writes a line of zeros for them, which
    // keeps the number of lines equal to the columns times rows given by scanBegin().
    bool isGrid() const override { return true; }
    void scanBegin(std::string &out, const ExportFileInfo &info, int scan, int) override
    {
        // An index outside the scan list, or a scan without points, has no grid to describe and
        // gets no header.
        if (scan < 0 || scan >= int(info.scans.size()) || !info.scans[std::size_t(scan)].points) return;
        const ExportScanInfo &s = info.scans[std::size_t(scan)];
        // A step of 0 or less counts as 1, which also keeps the divisions below from dividing by
        // zero.
        const int sr = std::max(1, info.settings->subsampleRows), sc = std::max(1, info.settings->subsampleColumns);
        // Rounded up, since the first column is part of the thinned grid: 1001 columns with step 4
        // leave 0, 4, ..., 1000, and (1001 + 3) / 4 = 251. Rounding down would announce one column
        // too few.
        appendInt(out, (s.points->sizeCols() + sc - 1) / sc);
        out += '\n';
        appendInt(out, (s.points->sizeRows() + sr - 1) / sr);
        out += '\n';
        const double *m = s.pose.m;
        // The axes are written with at least 6 decimals even if the coordinates have fewer. With 2
        // decimals an axis component could be off by 0.005, which moves a point 100 m away by up
        // to half a metre.
        const int d = std::max(info.decimals, 6);
        // The pose keeps its axes in m[0..2], m[4..6] and m[8..10] and its position in m[12..14].
        const double t[3] = {m[12], m[13], m[14]};
        appendXyz(out, t, info.unit, info.decimals);
        out += '\n';
        // Position and axes come first as four lines of three numbers, then the same pose again as
        // a 4 x 4 matrix, one axis per line and the position last. The axes take the factor 1.0,
        // being directions; only the position is converted to the file's unit.
        for (int r = 0; r < 3; ++r) {
            appendXyz(out, m + 4 * r, 1.0, d);
            out += '\n';
        }
        for (int r = 0; r < 3; ++r) {
            appendXyz(out, m + 4 * r, 1.0, d);
            out += " 0\n";
        }
        appendXyz(out, t, info.unit, info.decimals);
        out += " 1\n";
    }
    void point(ExportText &out, const ExportFileInfo &info, const ExportPoint &p, std::uint64_t, int) const override
    {
        // Has to come before the lookup below, which uses p.scan as an index into the scans.
        if (p.name) return; // named points have no cell
        // Colour is decided per scan here, not per file. An empty cell must have as many numbers
        // as a filled one of the same scan: seven with colour, four without.
        const bool color = info.scans[std::size_t(p.scan)].hasColor;
        if (!p.kept) {
            out += color ? "0 0 0 0 0 0 0\n" : "0 0 0 0\n";
            return;
        }
        // Local coordinates, not world ones: the header holds the pose, and a reader applies it.
        // Writing world coordinates would apply it twice.
        char *at = putXyz(out.room(kPointRoom), p.local, info.unit, info.decimals);
        *at++ = ' ';
        at = putReflectance(at, m_reflectance, p.rawIntensity);
        if (color) at = putRgb(at, p);
        *at++ = '\n';
        out.done(at);
    }

private:
    const ReflectanceTexts &m_reflectance = reflectanceTexts();
};

// ---- DXF R12: a layer per scan, POINT entities; names as TEXT when asked
class DxfWriter : public ExportFormatWriter {
public:
    static std::string layerName(const String &name)
    {
        // Letters become upper case, and what isn't a letter, digit, '-', '_' or '$' becomes '_':
        // "Scan 1.a" gives "SCAN_1_A". A non-ASCII letter arrives from ascii() as '?' and ends as
        // '_' too. The result has 1 to 31 characters but needn't be unique; add() sees to that.
        std::string s;
        for (char c : ascii(name))
            s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '$') ? char(std::toupper(static_cast<unsigned char>(c))) : '_';
        if (s.empty()) s = "SCAN";
        if (s.size() > 31) s.resize(31);
        return s;
    }
    // Non-ASCII as \U+XXXX, the escape DXF readers know.
    static std::string text(const String &s)
    {
        // Control characters, line breaks among them, become blanks: a DXF value is one line, and
        // a break inside it would shift all the code and value pairs behind it. "é" becomes
        // "\U+00E9".
        std::string out;
        for (char16_t c : s.view()) {
            if (c >= 0x20 && c < 0x7f) out += char(c);
            else if (c >= 0xa0) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "\\U+%04X", unsigned(c));
                out += buf;
            } else out += ' ';
        }
        return out;
    }
    void begin(std::string &out, const ExportFileInfo &info) override
    {
        // The layers are rebuilt for each file in the order of info.scans, because point() uses
        // p.scan directly as the index into m_layers.
        std::set<std::string> used;
        m_layers.clear();
        for (const ExportScanInfo &s : info.scans) add(s.name, used);
        // Comes after the scans, so it takes the index behind the last one; a named point has to
        // carry that index in p.scan.
        if (info.namedLayer >= 0) add(String(u"Points"), used);
        out += "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$INSUNITS\n 70\n";
        appendInt(out, insUnits(info.settings->exportLengthUnit));
        out += "\n  0\nENDSEC\n";
        out += "  0\nSECTION\n  2\nTABLES\n";
        // The line type must be defined before the layer table, whose entries refer to CONTINUOUS
        // by name.
        out += "  0\nTABLE\n  2\nLTYPE\n 70\n1\n  0\nLTYPE\n  2\nCONTINUOUS\n 70\n0\n  3\nSolid line\n 72\n65\n 73\n0\n 40\n0.0\n  0\nENDTAB\n";
        out += "  0\nTABLE\n  2\nLAYER\n 70\n";
        // One more than m_layers, for the layer "0" written just below.
        appendInt(out, std::int64_t(m_layers.size()) + 1);
        out += "\n  0\nLAYER\n  2\n0\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n";
        for (std::size_t i = 0; i < m_layers.size(); ++i) {
            out += "  0\nLAYER\n  2\n" + m_layers[i] + "\n 70\n0\n 62\n";
            // Colour numbers run from 1 to 254 and then start over: the layer with index 254 gets
            // 1 again.
            appendInt(out, std::int64_t(i % 254) + 1);
            out += "\n  6\nCONTINUOUS\n";
        }
        out += "  0\nENDTAB\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n";
    }
    void point(ExportText &out, const ExportFileInfo &info, const ExportPoint &p, std::uint64_t, int) const override
    {
        if (!p.kept) return;
        const std::string &layer = m_layers[std::size_t(p.scan)];
        // The layer name is the one part of the entity whose length isn't covered by kPointRoom,
        // so its size is added.
        char *at = put(out.room(kPointRoom + layer.size()), "  0\nPOINT\n  8\n");
        out.done(putCoords(put(at, layer), p, info));
        if (p.name && info.writeNames) {
            // Built as a string of its own, since a name has no fixed upper length and could
            // outgrow the room of a point.
            std::string t = "  0\nTEXT\n  8\n";
            t += layer;
            coords(t, p, info);
            t += " 40\n";
            // Text height of 5 cm, converted like the coordinates: 50 in a file in millimetres.
            appendFixed(t, 0.05 * info.unit, info.decimals);
            t += "\n  1\n" + text(*p.name) + "\n";
            out += t;
        }
    }
    void end(std::string &out, const ExportFileInfo &) override { out += "  0\nENDSEC\n  0\nEOF\n"; }

private:
    // The index is the export's length unit; a value outside the table is written as metres.
    static int insUnits(int unit)
    {
        static const int k[] = {6, 5, 4, 10, 2, 1}; // m cm mm yd ft in
        return unit >= 0 && unit < 6 ? k[unit] : 6;
    }
    static char *putCoords(char *at, const ExportPoint &p, const ExportFileInfo &info)
    {
        // The leading line break ends the value before it, first the layer name and then each
        // number. That is why the layer is put without a break and the last one is added at the
        // end.
        at = putFixed(put(at, "\n 10\n"), p.world[0] * info.unit, info.decimals);
        at = putFixed(put(at, "\n 20\n"), p.world[1] * info.unit, info.decimals);
        at = putFixed(put(at, "\n 30\n"), p.world[2] * info.unit, info.decimals);
        *at++ = '\n';
        return at;
    }
    static void coords(std::string &out, const ExportPoint &p, const ExportFileInfo &info)
    {
        // The same text as putCoords, for a TEXT entity that is collected in a string.
        static const char *codes[] = {"\n 10\n", "\n 20\n", "\n 30\n"};
        for (int k = 0; k < 3; ++k) {
            out += codes[k];
            appendFixed(out, p.world[k] * info.unit, info.decimals);
        }
        out += '\n';
    }
    // Makes the name unique: a second "A" becomes "A_2", a third "A_3". "0" is refused as well,
    // because begin() writes that layer itself, so a scan named "0" gets "0_2". The suffix is
    // joined to the untouched base on each try.
    void add(const String &name, std::set<std::string> &used)
    {
        std::string base = layerName(name), l = base;
        for (int n = 2; used.count(l) || l == "0"; ++n) {
            const std::string suffix = "_" + std::to_string(n);
            // Shortens the base so that the result keeps to 31 characters: with "_2" a long name
            // is cut to 29.
            l = base.substr(0, 31 - suffix.size()) + suffix;
        }
        used.insert(l);
        m_layers.push_back(l);
    }
    std::vector<std::string> m_layers;
};

// ---- IGES 5.3: entity 116 (point) or 158 (sphere) per point
class IgesWriter : public ExportFormatWriter {
public:
    // begin() numbers the objects' entries behind those of the points, which requires the number
    // of points in advance.
    bool needsCount() const override { return true; }
    int passes(const ExportFileInfo &) const override { return 2; } // directory, then parameters

    // The count in front tells a reader where the text ends, so a delimiter inside needs no
    // escape: "A,B" becomes "3HA,B".
    static std::string hollerith(const std::string &s) { return std::to_string(s.size()) + "H" + s; }
    // Each record has 80 columns: 72 of data, the section letter and the sequence number on 7.
    // Data is padded with blanks, and anything beyond column 72 is cut off, so callers must split
    // longer data first.
    static void line(std::string &out, std::string data, char section, std::uint64_t seq)
    {
        data.resize(72, ' ');
        out += data;
        out += section;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%7llu", static_cast<unsigned long long>(seq));
        out += buf;
        out += '\n';
    }
    // Nine of these fields fill the 72 data columns of a directory line.
    static std::string field8(std::int64_t v)
    {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%8lld", static_cast<long long>(v));
        return buf;
    }

    void begin(std::string &out, const ExportFileInfo &info) override
    {
        const ExportSettings &s = *info.settings;
        line(out, info.objects ? "Objects exported by ZyPlova" : "Scan points exported by ZyPlova", 'S', 1);
        // The number of start lines written above; end() reports it.
        m_start = 1;
        char date[32];
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        std::strftime(date, sizeof date, "%Y%m%d.%H%M%S", &tm);
        static const int unitFlag[] = {6, 10, 2, 3, 4, 1};
        static const char *unitName[] = {"M", "CM", "MM", "YD", "FT", "INCH"};
        // An unknown length unit falls back to metres. Flag and name below are taken with the same
        // index so that they can't contradict each other.
        const int u = s.exportLengthUnit >= 0 && s.exportLengthUnit < 6 ? s.exportLengthUnit : 0;
        // Without a part name in the settings the file name stands in for it.
        const std::string part = ascii(s.igesPart).empty() ? info.fileName : ascii(s.igesPart);
        char resolution[32];
        // The smallest step the written decimals can express: 3 decimals give "0.001".
        std::snprintf(resolution, sizeof resolution, "%.*f", info.decimals, std::pow(10.0, -info.decimals));
        // The position of a value is its meaning, so inserting or dropping one shifts all that
        // follow. The first two declare the delimiters ',' and ';' that are used for the
        // parameters here and in paramLines().
        const std::vector<std::string> params = {
            "1H,", "1H;", hollerith(part), hollerith(info.fileName), hollerith("ZyPlova"), hollerith("1.0"), "32",
            "38", "6", "308", "15", hollerith(part), "1.0", std::to_string(unitFlag[u]), hollerith(unitName[u]),
            "1", "1.0", hollerith(date), resolution, "0.0", hollerith(ascii(s.igesAuthor)),
            hollerith(ascii(s.igesOrganization)), "11", "0", hollerith(date)};
        // parameters on 72 columns, split inside one only when it is longer than a line
        std::string cur;
        m_global = 0;
        for (std::size_t i = 0; i < params.size(); ++i) {
            std::string p = params[i] + (i + 1 == params.size() ? ";" : ",");
            // A parameter that no longer fits starts a new line: 70 columns in `cur` and a
            // parameter of 5 would make 75. One longer than 72 also ends up here, so `cur` is
            // empty before such a parameter is cut into pieces below.
            if (!cur.empty() && cur.size() + p.size() > 72) {
                line(out, cur, 'G', ++m_global);
                cur.clear();
            }
            while (p.size() > 72) {
                line(out, p.substr(0, 72), 'G', ++m_global);
                p.erase(0, 72);
            }
            cur += p;
        }
        if (!cur.empty()) line(out, cur, 'G', ++m_global);
        // Must be set before the shapes are added, as add() computes their directory and parameter
        // line numbers from it.
        m_total = info.total;
        m_entities.clear();
        if (info.shapes)
            for (const ExportShape &shape : *info.shapes) addShape(info, shape);
    }
    int level(const ExportFileInfo &info, const ExportPoint &p) const
    {
        // Exported objects share one level. Otherwise mode 1 gives each scan its own, counted from
        // 1, and the remaining modes put the points on level 0.
        if (info.objects) return info.objectLevel;
        return info.settings->igesLevelMode == 1 ? p.scan + 1 : 0;
    }
    int color(const ExportFileInfo &info, const ExportPoint &p) const
    {
        switch (info.settings->igesColorMode) {
        case 1: {
            // nearest of the eight IGES colours
            static const int k[8] = {1, 2, 3, 5, 4, 6, 7, 8}; // by red, green, blue bits
            // A channel counts as set from 128 on. For (200, 50, 200) the bits are 1 + 4 = 5, and
            // k[5] is 6, magenta. The table is needed because IGES numbers blue 4 and yellow 5,
            // against the order of the bits.
            const int bits = (p.rgb[0] >= 128 ? 1 : 0) | (p.rgb[1] >= 128 ? 2 : 0) | (p.rgb[2] >= 128 ? 4 : 0);
            return k[bits];
        }
        // Cycles through colours 2 to 8 and leaves out 1, black: scan 0 gets 2, scan 6 gets 8 and
        // scan 7 gets 2 again.
        case 2: return 2 + p.scan % 7;
        default: return 0;
        }
    }
    void point(ExportText &text, const ExportFileInfo &info, const ExportPoint &p, std::uint64_t index,
               int pass) const override
    {
        if (!p.kept) return;
        // The fixed-column records are made with line(), which works on strings, so the text is
        // collected there and then added.
        std::string out;
        point(out, info, p, index, pass);
        text += out;
    }
    void point(std::string &out, const ExportFileInfo &info, const ExportPoint &p, std::uint64_t index, int pass) const
    {
        // Named points stay points even when spheres are asked for.
        const bool sphere = info.settings->igesSpheres && !p.name;
        const int type = sphere ? 158 : 116;
        // A directory entry takes two lines and is known by its first: index 0 has number 1, index
        // 3 has number 7. Parameter data takes one line per point, number index + 1. Both passes
        // must therefore see a point under the same index, with the indices counting on without
        // gaps.
        const std::uint64_t de = 2 * index + 1;
        if (pass == 0) {
            line(out, field8(type) + field8(std::int64_t(index) + 1) + field8(0) + field8(0) + field8(level(info, p))
                          + field8(0) + field8(0) + field8(0) + "00000000",
                 'D', de);
            // The label has exactly 8 columns and is set to the right. Cutting the name to 8 first
            // also keeps the subtraction below from going negative.
            std::string label = p.name && info.writeNames ? ascii(*p.name).substr(0, 8) : std::string();
            label.insert(0, 8 - label.size(), ' ');
            // The 1 is the number of parameter lines, which pass 1 must keep to.
            line(out, field8(type) + field8(0) + field8(color(info, p)) + field8(1) + field8(0) + "        "
                          + "        " + label + field8(0),
                 'D', de + 1);
            return;
        }
        std::string data = sphere ? "158," : "116,";
        if (sphere) {
            appendFixed(data, kMarkRadius * info.unit, info.decimals);
            data += ',';
        }
        for (int k = 0; k < 3; ++k) {
            const double v = p.world[k] * info.unit;
            // Written as a negated comparison so that NaN is refused too. The bound limits the
            // width of the numbers, which have to share 64 columns; the resize below would cut off
            // what doesn't fit.
            if (!(std::fabs(v) < 1e9))
                throw FileError(FileCode::InvalidArgument, "A coordinate is too large for an IGES file");
            appendFixed(data, v, info.decimals);
            data += k < 2 ? "," : "";
        }
        // The additional 0 of a point says that no symbol is attached to it; a sphere has no such
        // parameter.
        data += sphere ? ";" : ",0;";
        // Columns 65 to 72 hold the number of the directory entry the line belongs to, the reverse
        // of the reference written in pass 0.
        data.resize(64, ' ');
        data += field8(std::int64_t(de));
        line(out, data, 'P', index + 1);
    }
    // The objects' entries follow the points' in both sections.
    void passEnd(std::string &out, const ExportFileInfo &info, int pass) override
    {
        // The entities are written in the order they were added, since add() gave out their
        // numbers in that order. Pass 0 writes their two directory lines, pass 1 their parameter
        // lines.
        for (const Entity &e : m_entities) {
            if (pass == 0) {
                line(out, field8(e.type) + field8(std::int64_t(e.firstLine)) + field8(0) + field8(0)
                              + field8(info.objectLevel) + field8(0) + field8(0) + field8(0) + e.status,
                     'D', e.de);
                std::string label = e.label;
                // Needs a label of at most 8 characters, which addShape() ensures by cutting the
                // name.
                label.insert(0, 8 - label.size(), ' ');
                line(out, field8(e.type) + field8(0) + field8(0) + field8(std::int64_t(e.lines.size())) + field8(e.form)
                              + "        " + "        " + label + field8(0),
                     'D', e.de + 1);
            } else {
                std::uint64_t seq = e.firstLine;
                for (const std::string &l : e.lines) {
                    std::string data = l;
                    data.resize(64, ' ');
                    line(out, data + field8(std::int64_t(e.de)), 'P', seq++);
                }
            }
        }
    }
    void end(std::string &out, const ExportFileInfo &) override
    {
        // Points have one parameter line each, objects as many as they needed. With 10 points and
        // 2 objects of 3 lines together, the directory has 2 * 12 = 24 lines and the parameter
        // section 13.
        std::uint64_t pLines = 0;
        for (const Entity &e : m_entities) pLines += e.lines.size();
        char buf[80];
        std::snprintf(buf, sizeof buf, "S%7lluG%7lluD%7lluP%7llu", static_cast<unsigned long long>(m_start),
                      static_cast<unsigned long long>(m_global),
                      static_cast<unsigned long long>(2 * (m_total + m_entities.size())),
                      static_cast<unsigned long long>(m_total + pLines));
        line(out, buf, 'T', 1);
    }

private:
    // An entity of the object export: its directory entry and parameter lines.
    struct Entity {
        int type = 0, form = 0;
        std::string label;                 // the name's first 8 characters
        // Four pairs of digits; "01" in the second pair marks an entity that belongs to another,
        // as the border curve of a plane does.
        std::string status = "00000000";
        // `de` is the number of the first of the entity's two directory lines, `firstLine` that of
        // its first parameter line. Both count on from the points' lines.
        std::uint64_t de = 0, firstLine = 0;
        std::vector<std::string> lines;    // parameter data, up to 64 columns each
    };
    static void number(std::string &out, double v, int decimals)
    {
        // The same bound as for points, NaN included; unit vectors pass through here too.
        if (!(std::fabs(v) < 1e9))
            throw FileError(FileCode::InvalidArgument, "A coordinate is too large for an IGES file");
        appendFixed(out, v, decimals);
    }
    // Parameters split at their delimiters over lines of 64 columns; only a
    // text longer than a line is cut inside.
    static std::vector<std::string> paramLines(const std::vector<std::string> &params)
    {
        // Splits like the global section in begin(), but at 64 columns, because the last 8 are
        // taken by the reference to the directory entry that passEnd() adds.
        std::vector<std::string> lines;
        std::string cur;
        for (std::size_t i = 0; i < params.size(); ++i) {
            std::string p = params[i] + (i + 1 == params.size() ? ";" : ",");
            if (!cur.empty() && cur.size() + p.size() > 64) {
                lines.push_back(cur);
                cur.clear();
            }
            while (p.size() > 64) {
                lines.push_back(p.substr(0, 64));
                p.erase(0, 64);
            }
            cur += p;
        }
        if (!cur.empty()) lines.push_back(cur);
        return lines;
    }
    // Adds the entity; answers its directory entry's number.
    std::uint64_t add(int type, int form, std::vector<std::string> params, const std::string &label = {},
                      const char *status = "00000000")
    {
        Entity e;
        e.type = type;
        e.form = form;
        e.label = label;
        e.status = status;
        // With 10 points the first entity gets 2 * 10 + 1 = 21 and the next one 23. Parameter
        // lines go on at 11; if the first entity has 3 of them, the second starts at 14.
        e.de = 2 * (m_total + m_entities.size()) + 1;
        e.firstLine = m_total + 1;
        for (const Entity &before : m_entities) e.firstLine += before.lines.size();
        // Parameter data begins with the entity type, so callers pass just what comes behind it.
        params.insert(params.begin(), std::to_string(type));
        e.lines = paramLines(params);
        m_entities.push_back(std::move(e));
        return m_entities.back().de;
    }
    void addShape(const ExportFileInfo &info, const ExportShape &s)
    {
        // Collects the parameters by kind and adds the entity last. Whatever it refers to, the
        // name property or a border curve, has to be added before it, because the reference is the
        // number add() returns.
        const int d = info.decimals;
        const double u = info.unit;
        // For lengths and coordinates: converted to the file's unit and written with its decimals.
        auto len = [&](double v) {
            std::string t;
            number(t, v * u, d);
            return t;
        };
        auto xyz = [&](std::vector<std::string> &p, const double *v) {
            for (int k = 0; k < 3; ++k) p.push_back(len(v[k]));
        };
        // For directions: no unit, and 9 decimals whatever the file uses, since a rounding error
        // in a direction grows with the distance.
        auto unitVector = [&](std::vector<std::string> &p, const double *v) {
            for (int k = 0; k < 3; ++k) {
                std::string t;
                number(t, v[k], 9);
                p.push_back(t);
            }
        };
        const std::string name = info.writeNames ? ascii(s.name) : std::string();
        // the name property (406 form 15) comes first, the entity points to it
        std::uint64_t nameDe = 0;
        if (!name.empty()) nameDe = add(406, 15, {"1", hollerith(name)});
        std::vector<std::string> p;
        int type = 0, form = 0;
        switch (s.kind) {
        case ExportShape::Plane: {
            // Normalised because the fourth parameter is the distance along the normal: for a
            // normal (0, 0, 2) through (1, 2, 3) it is 3, not 6.
            Vec3d<double> n(s.dir[0], s.dir[1], s.dir[2]);
            n.normalize();
            const double nv[3] = {n.x, n.y, n.z};
            const Vec3d<double> o(s.at[0], s.at[1], s.at[2]);
            type = 108;
            unitVector(p, nv);
            p.push_back(len(n.dot(o)));
            std::array<Vec3d<double>, 4> corners;
            if (s.hasBorder) {
                for (int i = 0; i < 4; ++i) corners[std::size_t(i)] = {s.border[i][0], s.border[i][1], s.border[i][2]};
            } else {
                // a square of 1 m about the origin, as the 3-D view shows it
                const int least = std::fabs(n.x) <= std::fabs(n.y) && std::fabs(n.x) <= std::fabs(n.z) ? 0
                                  : std::fabs(n.y) <= std::fabs(n.z)                                  ? 1
                                                                                                      : 2;
                // The axis the normal leans on least can't be parallel to it, so the cross product
                // has a usable length. For the normal (0, 0, 1) this is X, which gives a = (0, 1,
                // 0) and b = (-1, 0, 0).
                const Vec3d<double> axis(least == 0, least == 1, least == 2);
                Vec3d<double> a = n.cross(axis);
                a.normalize();
                const Vec3d<double> b = n.cross(a);
                // In order round the square, as the border curve joins neighbouring corners.
                corners = {o - a * 0.5 - b * 0.5, o + a * 0.5 - b * 0.5, o + a * 0.5 + b * 0.5, o - a * 0.5 + b * 0.5};
            }
            // An unbounded plane refers to no curve, hence the 0, and gives a position and a size
            // for its display symbol: the longer of two adjoining sides.
            if (info.unboundedPlanes) {
                const double side = std::max((corners[1] - corners[0]).length(), (corners[2] - corners[1]).length());
                p.push_back("0");
                xyz(p, s.at);
                p.push_back(len(side));
            } else {
                form = 1;
                // Coordinate triples, five of them: the loop takes corner 0 again at i = 4 to
                // close the curve.
                std::vector<std::string> curve = {"2", "5"};
                for (int i = 0; i <= 4; ++i) {
                    const Vec3d<double> &c = corners[std::size_t(i % 4)];
                    const double cv[3] = {c.x, c.y, c.z};
                    xyz(curve, cv);
                }
                const std::uint64_t curveDe = add(106, 12, curve, {}, "00010000");
                p.push_back(std::to_string(curveDe));
                xyz(p, s.at);
                // Size 0: the border shows the plane, so it gets no display symbol.
                p.push_back("0.0");
            }
            break;
        }
        case ExportShape::Sphere:
            type = 158;
            p.push_back(len(s.radius));
            xyz(p, s.at);
            break;
        case ExportShape::Line:
            type = 110;
            xyz(p, s.at);
            // For a line `dir` is written as its second end point, converted like `at`, and not as
            // a direction.
            xyz(p, s.dir);
            break;
        case ExportShape::Pipe:
            type = 154;
            p.push_back(len(s.length));
            p.push_back(len(s.radius));
            xyz(p, s.at);
            // Written as it comes, without normalising, so the direction must already have length
            // 1.
            unitVector(p, s.dir);
            break;
        }
        // Directory numbers start at 1, so 0 can stand for "no name".
        if (nameDe) {
            // no associativities, one property: the name
            p.push_back("0");
            p.push_back("1");
            p.push_back(std::to_string(nameDe));
        }
        add(type, form, std::move(p), name.substr(0, 8));
    }

    // The numbers of start lines, global lines and points. add() and end() read m_total, so it
    // must stay unchanged after begin().
    std::uint64_t m_start = 0, m_global = 0, m_total = 0;
    std::vector<Entity> m_entities;
};

// ---- VRML 1.0 or 2.0: a point set (with colours), or a sphere or box per point
class VrmlWriter : public ExportFormatWriter {
public:
    // The flag is negative: without it the file is VRML 2.0.
    static bool vrml2(const ExportFileInfo &i) { return !(i.settings->vrmlMode & ExportSettings::VrmlNotVrml2); }
    static bool marks(const ExportFileInfo &i)
    {
        return i.settings->vrmlMode & (ExportSettings::VrmlSpheres | ExportSettings::VrmlBoxes);
    }
    // Marks are complete with one line per point. A point set holds coordinates and colours in two
    // separate lists, so the points have to be gone through twice.
    int passes(const ExportFileInfo &i) const override { return marks(i) ? 1 : 2; }
    void begin(std::string &out, const ExportFileInfo &info) override
    {
        const int mode = info.settings->vrmlMode;
        std::string size;
        // A sphere is given by its radius and a box by its side, so both measure 2 cm across: 10
        // and 20 in millimetres. If both flags are set, the sphere wins here and below.
        appendFixed(size, (mode & ExportSettings::VrmlSpheres ? kMarkRadius : 2 * kMarkRadius) * info.unit,
                    info.decimals);
        if (vrml2(info)) {
            out += "#VRML V2.0 utf8\n";
            if (!marks(info)) {
                out += "Shape {\n  geometry PointSet {\n";
                return;
            }
            // The choice -1 shows nothing: the shape is just defined under the name P, which
            // point() then refers to with USE. It must therefore stand before the first point.
            out += "Switch {\n  whichChoice -1\n  choice [\n    DEF P Shape {\n      appearance Appearance { material "
                   "Material { diffuseColor 0.8 0.8 0.8 } }\n      geometry ";
            out += mode & ExportSettings::VrmlSpheres ? "Sphere { radius " + size + " }"
                                                      : "Box { size " + size + " " + size + " " + size + " }";
            out += "\n    }\n  ]\n}\n";
            return;
        }
        out += "#VRML V1.0 ascii\n\nSeparator {\n";
        if (!marks(info)) return;
        out += "  Switch {\n    whichChild -1\n    DEF P ";
        out += mode & ExportSettings::VrmlSpheres ? "Sphere { radius " + size + " }"
                                                  : "Cube { width " + size + " height " + size + " depth " + size + " }";
        out += "\n  }\n";
    }
    // pass 0 the coordinates, pass 1 the colours (VRML 2.0); VRML 1.0 binds
    // the colours first
    bool colorPass(const ExportFileInfo &info, int pass) const { return vrml2(info) ? pass == 1 : pass == 0; }
    void passBegin(std::string &out, const ExportFileInfo &info, int pass) override
    {
        if (marks(info)) return;
        // The VRML 1.0 nodes stand on their own and take effect on the PointSet that end() writes,
        // while those of 2.0 are fields inside the PointSet opened by begin().
        if (vrml2(info)) out += colorPass(info, pass) ? "    color Color {\n      color [\n" : "    coord Coordinate {\n      point [\n";
        else
            out += colorPass(info, pass) ? "  MaterialBinding { value PER_VERTEX }\n  Material {\n    diffuseColor [\n"
                                         : "  Coordinate3 {\n    point [\n";
    }
    void passEnd(std::string &out, const ExportFileInfo &info, int) override
    {
        if (marks(info)) return;
        out += vrml2(info) ? "      ]\n    }\n" : "    ]\n  }\n";
    }
    void point(ExportText &out, const ExportFileInfo &info, const ExportPoint &p, std::uint64_t, int pass) const override
    {
        if (!p.kept) return;
        char *at = out.room(kPointRoom);
        if (!marks(info) && colorPass(info, pass)) {
            // a colour channel takes one of 256 texts, made once
            static const auto channels = [] {
                std::array<std::array<char, 8>, 256> t{};
                for (int c = 0; c < 256; ++c) {
                    std::string s;
                    appendFixed(s, c / 255.0, 3);
                    std::memcpy(t[std::size_t(c)].data(), s.data(), s.size());
                    // The last byte holds the length, as in the intensity table. The texts have 5
                    // characters, for example "0.502" for 128, which leaves that byte free.
                    t[std::size_t(c)][7] = char(s.size());
                }
                return t;
            }();
            at = put(at, "        ");
            for (int k = 0; k < 3; ++k) {
                if (k) *at++ = ' ';
                const auto &c = channels[p.rgb[k]];
                // Copies the full entry and steps on by its length; the next text covers the
                // surplus.
                std::memcpy(at, c.data(), 8);
                at += c[7];
            }
            // The last entry gets a comma too, so a point needn't know whether another one
            // follows.
            out.done(put(at, ",\n"));
            return;
        }
        double v[3] = {p.world[0], p.world[1], p.world[2]};
        // Works on the copy `v`, since the point itself is const. (1, 2, 3) becomes (1, 3, -2).
        if (info.settings->vrmlMode & ExportSettings::VrmlTurn90ByX) {
            // z up becomes y up: turned by -90 degrees about X
            v[1] = p.world[2];
            v[2] = -p.world[1];
        }
        if (marks(info)) {
            at = vrml2(info) ? put(at, "Transform { translation ") : put(at, "  Separator { Translation { translation ");
            at = putXyz(at, v, info.unit, info.decimals);
            out.done(vrml2(info) ? put(at, " children USE P }\n") : put(at, " } USE P }\n"));
            return;
        }
        at = putXyz(put(at, "        "), v, info.unit, info.decimals);
        out.done(put(at, ",\n"));
    }
    void end(std::string &out, const ExportFileInfo &info) override
    {
        // Closes what begin() left open: PointSet and Shape for a VRML 2.0 point set, nothing for
        // its marks, as the Switch was already closed there. In VRML 1.0 the outer Separator is
        // open in both cases.
        if (vrml2(info)) {
            if (!marks(info)) out += "  }\n}\n";
            return;
        }
        // -1 takes all the coordinates, so the count needn't be known.
        if (!marks(info)) out += "  PointSet { startIndex 0 numPoints -1 }\n";
        out += "}\n";
    }
};

} // namespace

// Makes room for at least n more bytes. Doubling keeps the copying cheap over many calls, and
// m_size + n covers a single large request: 65536 bytes holding 65500 grow to 131072 for 200 more,
// but to 265500 for 200000 more. Pointers into the old block are invalid afterwards, so a writer
// must not keep one across a call that may grow.
void ExportText::grow(std::size_t n)
{
    const std::size_t capacity = std::max({m_capacity * 2, m_size + n, std::size_t(1) << 16});
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_size) std::memcpy(data.get(), m_data.get(), m_size);
    m_data = std::move(data);
    m_capacity = capacity;
}

// The caller owns the writer. A format that can't be written is refused here by an exception
// instead of a null pointer, so the result needs no check.
std::unique_ptr<ExportFormatWriter> makeExportFormatWriter(int format)
{
    switch (format) {
    case ExportVRML: return std::make_unique<VrmlWriter>();
    case ExportDXF: return std::make_unique<DxfWriter>();
    case ExportXYZ: return std::make_unique<XyzWriter>();
    case ExportXYZBinary: return std::make_unique<XybWriter>();
    case ExportIGES: return std::make_unique<IgesWriter>();
    case ExportPTS: return std::make_unique<PtsWriter>();
    case ExportPTX: return std::make_unique<PtxWriter>();
    case ExportPOD:
        throw FileError(FileCode::BadFormat, "Pointools POD files cannot be written by this program; nothing was exported");
    default:
        throw FileError(FileCode::BadFormat,
                        "Export format " + std::to_string(format) + " cannot be written; nothing was exported");
    }
}

// Collects the points that `produce` delivers through the sink, writes the file at the end and
// answers how many there were. Coordinates go on as they come, so `produce` must have converted
// them to the export's unit.
std::uint64_t writePkxExport(const ExportJob &job, const std::string &path,
                             const std::function<void(const ExportPkxSink &)> &produce)
{
    const double unit = 1.0 / LengthConverterOnUsage::metresPerUnit(job.settings.exportLengthUnit);
    std::error_code ec;
    // Tested before the points are produced, so this mistake costs no long run. With the error
    // code a path that doesn't exist yet simply isn't a folder, and nothing is thrown.
    if (std::filesystem::is_directory(path, ec))
        throw FileError(FileCode::CannotOpenWrite, "\"" + path + "\" could not be saved: it is a folder");
    std::u16string name;
    {
        const String p = String::fromUtf8(path);
        name.assign(p.view());
    }
    Nubra::WriteImp w(name);
    std::uint64_t n = 0;
    try {
        // The sink may be called any number of times. It copies the points, so the array handed in
        // need last no longer than the call.
        produce([&](const ExportPkxPoint *points, std::size_t count) {
            // Handed to the writer a few hundred at a time: one call for many
            // points keeps its box in registers.
            Nubra::PunktBeschreibung d[512];
            for (std::size_t at = 0; at < count;) {
                // A batch of 1200 points goes on as 512, 512 and 176.
                const std::size_t k = std::min<std::size_t>(count - at, std::size(d));
                for (std::size_t i = 0; i < k; ++i) {
                    const ExportPkxPoint &p = points[at + i];
                    d[i].x = p.x;
                    d[i].y = p.y;
                    d[i].z = p.z;
                    d[i].farbe = p.farbe;
                    d[i].red = p.red;
                    d[i].green = p.green;
                    d[i].blue = p.blue;
                }
                w.append(d, k);
                at += k;
            }
            n += count;
        });
        // Comes before write(), so an export without points ends with this message and not with an
        // empty file.
        if (n == 0) throw FileError(FileCode::InvalidArgument, "No point of the export is left for \"" + path + "\"");
        w.setScanParameters(0.02 / unit, 0.01 / unit);
        w.write();
    } catch (const Nubra::Error &e) {
        // A full disk and a failed store count as write errors, everything else as a file that
        // couldn't be opened. Errors from append() end up here too, because `produce` runs inside
        // the try.
        throw FileError(e.diskFull() || e.code() == Nubra::Error::storeFailed ? int(FileCode::WriteFailed)
                                                                               : int(FileCode::CannotOpenWrite),
                        "\"" + path + "\" could not be saved: " + e.what());
    }
    return n;
}

} // namespace Zyv4m8p0i23502t0
