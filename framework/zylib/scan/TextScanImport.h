#pragma once
// Imports of point text files: PTX (gridded scans with their pose, several per
// file), XYZ and PTS (one point per line). They read the file through a memory
// map, parse it in blocks on every core straight into the scan's arrays (in
// file order, the values exactly as one pass would read them) and refuse bad
// content with a FileError naming the line. Progress is reported on the
// calling thread; a false from it ends the read with FileCode::Cancelled.
// A file whose points need more memory than memoryBound (0: importMemoryBound(),
// zylib/scan/AvailableMemory.h) is refused with FileCode::NoMemory before
// they are held.
#include <zylib/scan/PointSet.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Zyv4m8p0i23502t0 {

struct ImportedScan {
    // The points relative to the scan's local origin (see localOriginFor), so
    // map-grid coordinates keep their millimetres in floats.
    std::unique_ptr<PointSet> points;
    // scan-to-workspace transformation, column-major (translation in 12..14);
    // it carries the local origin in double
    std::array<double, 16> pose{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<double, 3> scannerPosition{0, 0, 0};
    std::array<double, 9> scannerAxes{1, 0, 0, 0, 1, 0, 0, 0, 1}; // x, y, z axes, one per row
};

// The local origin of a cloud whose first point is p (x, y, z): each
// coordinate rounded to whole kilometres. A cloud within 500 m of the
// workspace origin keeps the origin 0 and its coordinates as they were; the
// others keep theirs to about 0.1 mm as far as 1.5 km from their first
// point, 0.5 mm as far as 7.5 km (a float's step at that distance).
inline constexpr double kLocalOriginStep = 1000.0;
std::array<double, 3> localOriginFor(const double *p);

// Intensity of a text file as the 16-bit value of a point: values in [0, 1]
// are scaled to 0..65535, others are taken as integers and clamped.
std::uint16_t textIntensityToValue(double v);

// Every scan of a PTX file. A cell "0 0 0" is an empty grid position. Point
// lines have 3 (empty), 4 (x y z intensity) or 7 (x y z intensity r g b) values.
std::vector<ImportedScan> readPtx(const std::string &path, const ProgressFn &progress = {},
                                  std::uint64_t memoryBound = 0);
std::vector<ImportedScan> readPtxMemory(const char *data, std::size_t size, const std::string &name,
                                        const ProgressFn &progress = {}, std::uint64_t memoryBound = 0);

// The points of an XYZ file ("x y z", "x y z i", "x y z r g b" or
// "x y z i r g b"; blanks, commas or semicolons between values; lines with
// "#" or "//" are comments; text lines before the first point are skipped).
ImportedScan readXyz(const std::string &path, const ProgressFn &progress = {}, std::uint64_t memoryBound = 0);
ImportedScan readXyzMemory(const char *data, std::size_t size, const std::string &name, const ProgressFn &progress = {},
                           std::uint64_t memoryBound = 0);

// The points of a PTS file: the point count, then "x y z", "x y z i",
// "x y z r g b" or "x y z i r g b" per line (separators as in XYZ), the
// intensity from -2048 to 2047. The points must match the count; a file
// without the count line is read as its points.
ImportedScan readPts(const std::string &path, const ProgressFn &progress = {}, std::uint64_t memoryBound = 0);
ImportedScan readPtsMemory(const char *data, std::size_t size, const std::string &name, const ProgressFn &progress = {},
                           std::uint64_t memoryBound = 0);

inline constexpr std::uint32_t kXyzPointsPerLine = 4096;

// A named point of a coordinate list.
struct SurveyedPoint {
    std::string name;
    double x = 0, y = 0, z = 0;
};

// The points of a surveyed-points file (.cor, .csv): "name, x, y, z" per line,
// separated by commas, semicolons or blanks (blanks only when neither comma
// nor semicolon is on the line); further values are ignored; empty lines and
// lines starting with "#" are skipped, and so is text before the first point.
std::vector<SurveyedPoint> readSurveyedPoints(const std::string &path);
std::vector<SurveyedPoint> readSurveyedPointsMemory(const char *data, std::size_t size, const std::string &name);

// Points of a list (x y z each, metres; colours r g b each, or empty) as a
// scan laid out as an XYZ import lays it out. FileError for no points.
ImportedScan importedScanFromPoints(std::vector<float> xyz, std::vector<std::uint8_t> rgb, const std::string &name);

} // namespace Zyv4m8p0i23502t0
