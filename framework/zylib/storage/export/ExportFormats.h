#pragma once
// The format writers of the point export (PointExport.h): each turns the
// chosen points into its file's text or bytes. A writer's point() runs on
// several threads at once for different blocks; the other calls run in order
// on the writing thread.
#include <zylib/storage/export/PointExport.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace Zyv4m8p0i23502t0 {

class SafeFileWriter;

// A block's text as the writers build it on a worker: room(n) gives a place
// with n bytes free, done() ends the text where the writer stopped. It grows
// by doubling and never fills bytes it is about to overwrite, so a point costs
// one check of the room, not one per character.
class ExportText {
public:
    char *room(std::size_t n)
    {
        if (m_capacity - m_size < n) grow(n);
        return m_data.get() + m_size;
    }
    void done(char *end) { m_size = std::size_t(end - m_data.get()); }
    void append(const char *p, std::size_t n)
    {
        if (n == 0) return; // an empty buffer has no place to copy to
        std::memcpy(room(n), p, n);
        m_size += n;
    }
    void append(std::string_view s) { append(s.data(), s.size()); }
    ExportText &operator+=(std::string_view s)
    {
        append(s);
        return *this;
    }
    ExportText &operator+=(char c)
    {
        *room(1) = c;
        ++m_size;
        return *this;
    }
    void clear() { m_size = 0; }
    void reserve(std::size_t n) { room(n); }
    const char *data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return {data(), m_size}; }

private:
    void grow(std::size_t n);
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0, m_capacity = 0;
};

// Room one number of putFixed and one point's line may take.
constexpr std::size_t kPointRoom = 4 * kFixedRoom + 64;

// One point as the writers get it.
struct ExportPoint {
    double local[3] = {0, 0, 0}; // scanner frame, metres
    double world[3] = {0, 0, 0}; // workspace frame, metres
    std::uint16_t rawIntensity = 0;
    std::uint8_t rgb[3] = {0, 0, 0}; // the colour, or grey from the reflectance
    bool hasColor = false;
    bool kept = true;  // false: an empty cell of a grid format
    int scan = 0;      // position of its scan in the file (ExportFileInfo::scans)
    int col = 0, row = 0;
    const String *name = nullptr; // named points
};

struct ExportScanInfo {
    String name;
    const PointSet *points = nullptr; // null for tomograph cells
    Mat4d<double> pose = Mat4d<double>::identity();
    bool hasColor = false;
    std::uint64_t count = 0; // known when the writer needs counts
};

struct ExportFileInfo {
    const ExportSettings *settings = nullptr;
    std::string fileName;
    int decimals = 4;
    double unit = 1; // units per metre
    std::vector<ExportScanInfo> scans;
    int namedLayer = -1; // scan position of the named points, -1 without
    bool anyColor = false;
    bool writeNames = true;
    // The object export (ExportJob): its objects and level.
    const std::vector<ExportShape> *shapes = nullptr;
    bool objects = false;
    int objectLevel = 0;
    bool unboundedPlanes = false;
    std::uint64_t total = 0; // points of the file, known when counted (and at end())
};

class ExportFormatWriter {
public:
    virtual ~ExportFormatWriter() = default;
    // PTX: every cell of the grid comes, rejected ones with kept == false.
    virtual bool isGrid() const { return false; }
    // Counts (ExportFileInfo::total, ExportScanInfo::count, point indices)
    // before the first byte.
    virtual bool needsCount() const { return false; }
    virtual int passes(const ExportFileInfo &) const { return 1; }
    virtual void begin(std::string &, const ExportFileInfo &) {}
    virtual void passBegin(std::string &, const ExportFileInfo &, int /*pass*/) {}
    virtual void scanBegin(std::string &, const ExportFileInfo &, int /*scan*/, int /*pass*/) {}
    // index: the point's number in the file (valid when counted).
    virtual void point(ExportText &out, const ExportFileInfo &info, const ExportPoint &p, std::uint64_t index,
                       int pass) const = 0;
    virtual void scanEnd(std::string &, const ExportFileInfo &, int /*scan*/, int /*pass*/) {}
    virtual void passEnd(std::string &, const ExportFileInfo &, int /*pass*/) {}
    virtual void end(std::string &, const ExportFileInfo &) {}
    // Last changes to the written bytes (counts in a binary header).
    virtual void finish(SafeFileWriter &, const ExportFileInfo &) {}
};

// The writer of a text or binary format; throws FileError(BadFormat) for a
// format that cannot be written here.
std::unique_ptr<ExportFormatWriter> makeExportFormatWriter(int format);

// A chosen point for pkx: in the export unit, its colour kind (1 grey, 2 RGB)
// and bytes. Made on the workers, block by block.
struct ExportPkxPoint {
    double x, y, z;
    std::uint8_t farbe, red, green, blue;
};
inline ExportPkxPoint pkxPoint(const ExportPoint &p, double unit)
{
    return {p.world[0] * unit, p.world[1] * unit, p.world[2] * unit, std::uint8_t(p.hasColor ? 2 : 1),
            p.rgb[0],          p.rgb[1],          p.rgb[2]};
}

// pkx through NubraIO: `produce` calls its sink with the chosen points, block
// by block in file order.
using ExportPkxSink = std::function<void(const ExportPkxPoint *points, std::size_t count)>;
std::uint64_t writePkxExport(const ExportJob &job, const std::string &path,
                             const std::function<void(const ExportPkxSink &)> &produce);

} // namespace Zyv4m8p0i23502t0
