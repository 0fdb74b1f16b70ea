#include <zylib/scan/TextScanImport.h>

#include <zylib/scan/FileError.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

namespace {

// A read-only map of a whole file; empty files map to nothing.
struct MappedFile {
    const char *data = nullptr;
    std::size_t size = 0;
    void *map = nullptr;
    explicit MappedFile(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            throw FileError(FileCode::CannotOpenRead, "File \"" + path + "\" cannot be opened: " + std::strerror(err));
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw FileError(FileCode::CannotOpenRead, "File \"" + path + "\" is not a regular file");
        }
        size = std::size_t(st.st_size);
        if (size) {
            map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map == MAP_FAILED) {
                const int err = errno;
                ::close(fd);
                throw FileError(FileCode::CannotOpenRead, "File \"" + path + "\" cannot be mapped: " + std::strerror(err));
            }
            ::madvise(map, size, MADV_SEQUENTIAL);
            data = static_cast<const char *>(map);
        }
        ::close(fd);
    }
    ~MappedFile()
    {
        if (map) ::munmap(map, size);
    }
};

// Splits the text into lines and numbers; never reads past the end.
class TextCursor {
public:
    TextCursor(const char *d, std::size_t n, const std::string &name) : p_(d), end_(d + n), name_(name) {}

    bool atEnd() const { return p_ >= end_; }
    std::uint64_t lineNo() const { return line_; }
    std::size_t offset(const char *base) const { return std::size_t(p_ - base); }

    // Next line's values; false at the end. text = false when a token is not a number.
    bool next(double *vals, int maxVals, int &count, bool &text, bool skipComments)
    {
        for (;;) {
            if (p_ >= end_) return false;
            const char *e = static_cast<const char *>(std::memchr(p_, '\n', std::size_t(end_ - p_)));
            const char *lineEnd = e ? e : end_;
            const char *s = p_;
            p_ = e ? e + 1 : end_;
            ++line_;
            count = 0;
            text = false;
            const char *q = s;
            auto sep = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == ',' || c == ';'; };
            while (q < lineEnd && sep(*q)) ++q;
            if (q == lineEnd) continue; // blank line
            if (skipComments && (*q == '#' || (lineEnd - q >= 2 && q[0] == '/' && q[1] == '/'))) continue;
            while (q < lineEnd) {
                double v = 0;
                const auto r = std::from_chars(q, lineEnd, v);
                if (r.ec != std::errc() || (r.ptr < lineEnd && !sep(*r.ptr)) || !std::isfinite(v)) {
                    text = true;
                    return true;
                }
                if (count < maxVals) vals[count] = v;
                ++count;
                q = r.ptr;
                while (q < lineEnd && sep(*q)) ++q;
            }
            return true;
        }
    }

    [[noreturn]] void fail(const std::string &what) const
    {
        throw FileError(FileCode::BadFormat, "File \"" + name_ + "\", line " + std::to_string(line_) + ": " + what);
    }

private:
    const char *p_;
    const char *end_;
    std::string name_;
    std::uint64_t line_ = 0;
};

std::uint8_t toByte(double v) { return std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v))); }

// Points gathered before the grid is known; grows with the file, never with
// what a header claims.
struct Gathered {
    std::vector<float> xyz;
    std::vector<std::uint16_t> inten;
    std::vector<std::uint8_t> color;
    bool hasIntensity = false, hasColor = false;

    void add(const double *v, int n)
    {
        for (int k = 0; k < 3; ++k) xyz.push_back(float(v[k]));
        inten.push_back(n == 4 || n == 7 ? textIntensityToValue(v[3]) : 0);
        if (n == 4 || n == 7) hasIntensity = true;
        if (n >= 6) {
            const double *c = n == 7 ? v + 4 : v + 3;
            for (int k = 0; k < 3; ++k) color.push_back(toByte(c[k]));
            hasColor = true;
        } else {
            color.insert(color.end(), 3, 0);
        }
    }
    std::size_t size() const { return inten.size(); }

    std::unique_ptr<PointSet> toPointSet(std::uint32_t cols, std::uint32_t rows) const
    {
        auto set = std::make_unique<PointSet>();
        std::uint32_t fields = FieldXYZ;
        if (hasIntensity) fields |= FieldIntensity;
        if (hasColor) fields |= FieldColor;
        set->allocate(cols, rows, fields, true);
        const std::size_t n = size();
        std::memcpy(set->xyz(0), xyz.data(), n * 12);
        if (hasIntensity) std::memcpy(set->intensity(0), inten.data(), n * 2);
        if (hasColor) std::memcpy(set->color(0), color.data(), n * 3);
        for (std::uint32_t c = 0; c < cols; ++c) {
            LineRecord &l = set->lineRecord(c);
            l.lineNumber = std::int32_t(c);
            const std::size_t first = std::size_t(c) * rows;
            l.count = std::uint32_t(first >= n ? 0 : std::min<std::size_t>(rows, n - first));
        }
        set->validateData(true);
        return set;
    }
};

// The gathered points as one scan: lines of kXyzPointsPerLine points, the
// last one padded with empty cells.
ImportedScan listToScan(Gathered &g, const std::string &name)
{
    if (g.size() == 0) throw FileError(FileCode::BadFormat, "File \"" + name + "\" holds no points");
    const std::size_t points = g.size();
    const std::uint32_t rows = std::uint32_t(std::min<std::size_t>(points, kXyzPointsPerLine));
    const std::size_t cols = (points + rows - 1) / rows;
    if (cols > 0xFFFFFFFFu) throw FileError(FileCode::NoMemory, "File \"" + name + "\" has too many points");
    // pad the last line with empty cells
    Gathered &pg = g;
    const std::size_t cells = cols * rows;
    pg.xyz.resize(cells * 3, 0.f);
    pg.inten.resize(cells, 0);
    pg.color.resize(cells * 3, 0);
    ImportedScan scan;
    scan.points = g.toPointSet(std::uint32_t(cols), rows);
    // the padding cells are not points
    scan.points->lineRecord(std::uint32_t(cols - 1)).count = std::uint32_t(points - (cols - 1) * rows);
    return scan;
}

} // namespace

ImportedScan importedScanFromPoints(std::vector<float> xyz, std::vector<std::uint8_t> rgb, const std::string &name)
{
    Gathered g;
    const std::size_t n = xyz.size() / 3;
    g.xyz = std::move(xyz);
    g.xyz.resize(n * 3);
    g.inten.assign(n, 0);
    g.hasColor = rgb.size() == n * 3 && n > 0;
    g.color = g.hasColor ? std::move(rgb) : std::vector<std::uint8_t>(n * 3, 0);
    return listToScan(g, name);
}

namespace {

bool reportProgress(const ProgressFn &progress, const TextCursor &cur, const char *base, std::size_t size,
                    const std::string &name)
{
    if (progress && !progress(cur.offset(base), size))
        throw FileError(FileCode::Cancelled, "Reading \"" + name + "\" was cancelled");
    return true;
}

} // namespace

std::uint16_t textIntensityToValue(double v)
{
    if (v >= 0 && v <= 1) return std::uint16_t(std::lround(v * 65535.0));
    if (v <= 0) return 0;
    if (v >= 65535) return 65535;
    return std::uint16_t(std::lround(v));
}

std::vector<ImportedScan> readPtxMemory(const char *data, std::size_t size, const std::string &name,
                                        const ProgressFn &progress)
{
    std::vector<ImportedScan> scans;
    TextCursor cur(data, size, name);
    double v[8];
    int n = 0;
    bool text = false;
    auto need = [&](int count, const char *what) {
        if (!cur.next(v, 8, n, text, false)) cur.fail(std::string("file ends before the ") + what);
        if (text || n != count) cur.fail(std::string("expected ") + std::to_string(count) + " numbers for the " + what);
    };
    for (;;) {
        if (!cur.next(v, 8, n, text, false)) break; // end of file: no further scan
        if (text || n != 1 || v[0] < 0 || v[0] != std::floor(v[0])) cur.fail("expected the column count of a scan");
        const double colsD = v[0];
        need(1, "row count");
        if (v[0] < 0 || v[0] != std::floor(v[0])) cur.fail("expected the row count of a scan");
        const double rowsD = v[0];
        if (colsD > Kvs::kMaxPointsPerLine || rowsD > Kvs::kMaxPointsPerLine || colsD * rowsD > 4294967295.0)
            cur.fail("grid size out of range");
        const auto cols = std::uint32_t(colsD), rows = std::uint32_t(rowsD);

        ImportedScan scan;
        need(3, "scanner position");
        std::copy(v, v + 3, scan.scannerPosition.begin());
        for (int k = 0; k < 3; ++k) {
            need(3, "scanner axes");
            std::copy(v, v + 3, scan.scannerAxes.begin() + 3 * k);
        }
        for (int k = 0; k < 4; ++k) {
            need(4, "transformation matrix");
            std::copy(v, v + 4, scan.pose.begin() + 4 * k);
        }

        const std::uint64_t total = std::uint64_t(cols) * rows;
        Gathered g;
        const std::size_t guess = std::size_t(std::min<std::uint64_t>(total, size / 8 + 1));
        g.xyz.reserve(guess * 3);
        g.inten.reserve(guess);
        g.color.reserve(guess * 3);
        for (std::uint64_t i = 0; i < total; ++i) {
            if (!cur.next(v, 8, n, text, false))
                cur.fail("scan " + std::to_string(scans.size() + 1) + " ends after " + std::to_string(i) + " of "
                         + std::to_string(total) + " points");
            if (text || (n != 3 && n != 4 && n != 7)) cur.fail("a point needs 3, 4 or 7 numbers");
            g.add(v, n);
            if ((i & 0xFFFF) == 0xFFFF) reportProgress(progress, cur, data, size, name);
        }
        if (total == 0) continue; // an empty scan adds nothing
        scan.points = g.toPointSet(cols, rows);
        scans.push_back(std::move(scan));
    }
    if (scans.empty())
        throw FileError(FileCode::BadFormat, "File \"" + name + "\" holds no scan");
    reportProgress(progress, cur, data, size, name);
    return scans;
}

std::vector<ImportedScan> readPtx(const std::string &path, const ProgressFn &progress)
{
    MappedFile f(path);
    return readPtxMemory(f.data, f.size, path, progress);
}

ImportedScan readXyzMemory(const char *data, std::size_t size, const std::string &name, const ProgressFn &progress)
{
    TextCursor cur(data, size, name);
    Gathered g;
    double v[8];
    int n = 0;
    bool text = false;
    int columns = 0;
    std::uint64_t lines = 0;
    while (cur.next(v, 8, n, text, true)) {
        if (text) {
            if (g.size() == 0) continue; // header text before the points
            cur.fail("expected numbers");
        }
        if (n != 3 && n != 4 && n != 6 && n != 7) cur.fail("a point needs 3, 4, 6 or 7 numbers");
        if (columns == 0) columns = n;
        else if (n != columns) cur.fail("expected " + std::to_string(columns) + " numbers as in the first point");
        g.add(v, n);
        if ((++lines & 0xFFFF) == 0) reportProgress(progress, cur, data, size, name);
    }
    ImportedScan scan = listToScan(g, name);
    reportProgress(progress, cur, data, size, name);
    return scan;
}

ImportedScan readXyz(const std::string &path, const ProgressFn &progress)
{
    MappedFile f(path);
    return readXyzMemory(f.data, f.size, path, progress);
}

std::vector<SurveyedPoint> readSurveyedPointsMemory(const char *data, std::size_t size, const std::string &name)
{
    std::vector<SurveyedPoint> points;
    std::size_t pos = 0;
    std::uint64_t lineNo = 0;
    while (pos < size) {
        std::size_t eol = pos;
        while (eol < size && data[eol] != '\n') ++eol;
        std::string_view line(data + pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        if (lineNo == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        // ";" lines may write decimal commas; else "," separates; else blanks
        const char *seps = line.find(';') != std::string_view::npos   ? ";"
                           : line.find(',') != std::string_view::npos ? ","
                                                                      : " \t";
        const bool separated = seps[0] != ' ';
        const bool decimalComma = seps[0] == ';';
        std::vector<std::string_view> fields;
        std::size_t from = 0;
        while (from <= line.size()) {
            std::size_t at = line.find_first_of(seps, from);
            if (at == std::string_view::npos) at = line.size();
            std::string_view f = line.substr(from, at - from);
            while (!f.empty() && (f.front() == ' ' || f.front() == '\t' || f.front() == '"')) f.remove_prefix(1);
            while (!f.empty() && (f.back() == ' ' || f.back() == '\t' || f.back() == '"')) f.remove_suffix(1);
            if (separated || !f.empty()) fields.push_back(f);
            from = at + 1;
        }
        auto number = [decimalComma](std::string_view f, double &v) {
            if (!f.empty() && f.front() == '+') f.remove_prefix(1);
            std::string t(f);
            if (decimalComma) std::replace(t.begin(), t.end(), ',', '.');
            const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(v);
        };
        SurveyedPoint p;
        const bool ok = fields.size() >= 4 && number(fields[1], p.x) && number(fields[2], p.y) && number(fields[3], p.z);
        if (!ok) {
            if (points.empty()) continue; // a header line
            throw FileError(FileCode::BadFormat, "File \"" + name + "\", line " + std::to_string(lineNo)
                                                     + ": expected a name and three coordinates");
        }
        p.name = std::string(fields[0]);
        if (p.name.empty()) p.name = "Point " + std::to_string(lineNo);
        points.push_back(std::move(p));
    }
    if (points.empty()) throw FileError(FileCode::BadFormat, "File \"" + name + "\" holds no surveyed points");
    return points;
}

std::vector<SurveyedPoint> readSurveyedPoints(const std::string &path)
{
    MappedFile f(path);
    return readSurveyedPointsMemory(f.data, f.size, path);
}

} // namespace Zyv4m8p0i23502t0
