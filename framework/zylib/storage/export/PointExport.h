#pragma once
// Writing scan points (and named points) to the exchange formats of the
// export dialog: XYZ text, XYZ binary (.xyb, docs/xyb-format.md), PTS, PTX,
// DXF R12, IGES 5.3, VRML 1.0/2.0 and pkx. The export record decides which
// points go (selection, subsampling, distance limits, one slab or slices
// along planes, tomograph cells), the length unit and whether each scan gets
// its own file.
//
// Blocks of points are formatted on all cores and written in order to a
// temporary file beside the target, renamed over it only when complete: a
// failed export (disk full, a folder in the way, cancel) leaves the target as
// it was. Numbers are written without the locale, rounded exactly
// (std::to_chars) to 0.1 mm in the chosen unit, never as "-0".
#include <zylib/app/ExportSettings.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/Progress.h>

#include <zybase/MathHelpers.h>
#include <zybase/String.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class PtSelectionBase;

// One scan to export: its points in the scanner's frame and its pose in the
// workspace (row vectors, translation in 12..14).
struct ExportScanSource {
    String name;
    const PointSet *points = nullptr;
    Mat4d<double> pose = Mat4d<double>::identity();
    // Per grid cell (column * rows + row), non-zero = selected. Used when the
    // record asks for the selection; without one the whole scan goes.
    const std::vector<std::uint8_t> *selection = nullptr;
};

// A named point (a surveyed or marker point, an object's place) in the
// workspace frame, metres.
struct ExportNamedPoint {
    String name;
    double x = 0, y = 0, z = 0;
};

// A plane in the workspace frame: a point on it and its normal.
struct ExportPlane {
    double origin[3] = {0, 0, 0};
    double normal[3] = {0, 0, 1};
};

// A fitted object of the object export in the workspace frame, metres.
struct ExportShape {
    enum Kind { Plane, Sphere, Line, Pipe };
    Kind kind = Plane;
    String name;
    // Plane: a point on it; sphere: the centre; line: the start; pipe: the
    // centre of its first end face.
    double at[3] = {0, 0, 0};
    // Plane: the normal (unit); line: the end; pipe: the axis (unit), from
    // the first end face to the other.
    double dir[3] = {0, 0, 1};
    double radius = 0; // sphere, pipe
    double length = 0; // pipe
    // Plane: the corners of its fitted points' rectangle, in order round it.
    bool hasBorder = false;
    double border[4][3] = {};
};

struct ExportJob {
    ExportSettings settings;
    std::vector<ExportScanSource> scans;
    std::vector<ExportNamedPoint> namedPoints;
    // The plane of a custom slab (sliceDirection -1), resolved by the caller.
    std::optional<ExportPlane> customPlane;
    // Names of named points as texts beside them (DXF, IGES).
    bool writeNames = true;
    // The object export: fitted objects (IGES only), and every entity on
    // `objectLevel`; planes unbounded or bounded by their border.
    std::vector<ExportShape> shapes;
    bool objects = false;
    int objectLevel = 0;
    bool unboundedPlanes = false;
    // Worker threads; 0: one per core.
    int threads = 0;
};

struct ExportResult {
    std::vector<std::string> files; // written, in order
    std::uint64_t points = 0;       // points (or cells) written
};

// Writes the job to `path` (or, with separate files, one file per scan beside
// it named "<base>-<scan name><ext>"). Throws FileError: BadFormat for a
// format that cannot be written here (Pointools POD and the two never
// offered), InvalidArgument for a record that cannot be followed, the write
// codes of SafeFileWriter. progress gets (points done, total).
ExportResult writePointExport(const ExportJob &job, const std::string &path, const ProgressFn &progress = {});

// The cells of a cols x rows grid that `selection` holds, in the layout of
// ExportScanSource::selection (column * rows + row, non-zero = selected).
std::vector<std::uint8_t> selectionCells(const PtSelectionBase &selection, int cols, int rows);

// The default extension (with the dot) of an export format, empty for none.
std::string exportExtension(int format);

// Decimal text of v with `decimals` places, C locale, never "-0".
void appendFixed(std::string &out, double v, int decimals);
// The same text written at `at` (which needs kFixedRoom bytes); returns its end.
constexpr std::size_t kFixedRoom = 400;
char *putFixed(char *at, double v, int decimals);
// Decimals that keep 0.1 mm in an export length unit (0 m .. 5 in).
int exportDecimals(int lengthUnit);

} // namespace Zyv4m8p0i23502t0
