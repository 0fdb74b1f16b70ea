#pragma once
// The format writers of the point export (PointExport.h): each turns the
// chosen points into its file's text or bytes. A writer's point() runs on
// several threads at once for different blocks; the other calls run in order
// on the writing thread.
#include <zylib/storage/export/PointExport.h>

#include <functional>
#include <memory>

namespace Zyv4m8p0i23502t0 {

class SafeFileWriter;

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
    virtual void point(std::string &out, const ExportFileInfo &info, const ExportPoint &p, std::uint64_t index,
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

// pkx through NubraIO: `produce` calls its sink with every chosen point.
using ExportPointSink = std::function<void(const ExportPoint &)>;
std::uint64_t writePkxExport(const ExportJob &job, const std::string &path,
                             const std::function<void(const ExportPointSink &)> &produce);

} // namespace Zyv4m8p0i23502t0
