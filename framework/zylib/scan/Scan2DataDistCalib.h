#pragma once
// Distance compensation of a scanner: a named table of distance offsets over
// the measured (basic) distance, applied to every recorded point. It travels
// as the .kvc text (docs/kvc-format.md), both in files and to the scanner.
// Readers check every count and value; a bad file gives a result code and
// leaves the object as it was.
#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class Scan2DataDistCalib : public BaseNode {
public:
    static constexpr int FormatVersion = 1;
    static constexpr size_t MaxPoints = 100000;
    // Import result of a file that was read but named no data set: the data is
    // taken and named after the file.
    static constexpr int ReadUnnamed = 37;

    struct Point {
        double basic = 0;  // measured distance, metres
        double offset = 0; // added to it, metres
        bool operator==(const Point &o) const { return basic == o.basic && offset == o.offset; }
    };

    Scan2DataDistCalib() = default;

    const String &getName() const { return m_name; }
    void setName(const String &name) { m_name = name; }
    const std::vector<Point> &points() const { return m_points; }
    // Points must be finite; they are kept sorted by basic distance.
    bool setPoints(std::vector<Point> points);

    // 0, FileCode::CannotOpenRead, FileCode::BadFormat, FileCode::NewerVersion
    // or ReadUnnamed. Only 0 and ReadUnnamed change the object.
    int importData(const std::string &path);
    // Writes beside the target and renames over it: 0, FileCode::CannotOpenWrite
    // or FileCode::WriteFailed; a failure leaves any previous file untouched.
    int exportData(const std::string &path) const;
    // The .kvc text.
    void writeData(std::ostream &out) const;
    std::string text() const;
    // Parses a .kvc text (the result codes of importData); `defaultName`
    // names a data set whose text has none.
    int readData(std::string_view text, const String &defaultName = String(), std::string *error = nullptr);

    // Sorts and checks the table before points are converted (recording).
    void prepareForCalibration(bool force);
    // Converts a measured distance (metres) and intensity to the compensated
    // pair: the offset is interpolated linearly between the table's points
    // and held at its ends. `mode` is kept for callers (-1: every point).
    void convertBasic2Real(double &distance, double &intensity, int mode = -1) const;
    // The same for a point of a scan line (distance in 0.1 mm; <= 0 is no
    // measurement and stays as it is).
    void compensatePoint(std::int32_t &distance, std::uint16_t &intensity) const;

private:
    String m_name;
    std::vector<Point> m_points;
};

} // namespace Zyv4m8p0i23502t0
