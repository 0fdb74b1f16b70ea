/*
 * Keeps a table of distance offsets, reads and writes it as text, and applies it to measured
 * distances. importData loads a file and hands its text to readData, which checks all of it before
 * any member changes; exportData sends the text from writeData to disk in one replacement. The
 * points stay sorted by `basic`, because convertBasic2Real finds the neighbours of a distance by
 * binary search and interpolates between them.
 */
#include "Scan2DataDistCalib.h"
#include "FileError.h"

#include <zylib/storage/SafeFile.h>
#include <zybase/MathHelpers.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Zyv4m8p0i23502t0 {

namespace {
constexpr std::string_view Magic = "ZyCompensation";
constexpr size_t MaxFileSize = 16u << 20;

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // A carriage return is dropped at the end only, so lines ending in CR LF read like those
    // ending in LF.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool parseDouble(std::string_view s, double &v)
{
    s = trim(s);
    if (s.empty())
        return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up, so "1.5x" fails. std::from_chars accepts "inf" and "nan",
    // which isfinite then turns down.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

bool parseCount(std::string_view s, size_t &v)
{
    s = trim(s);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool byBasic(const Scan2DataDistCalib::Point &a, const Scan2DataDistCalib::Point &b) { return a.basic < b.basic; }
} // namespace

// All or nothing: a refused list leaves the old points in place. NaN has to be ruled out before
// sorting, as it has no place in an order. Points with equal `basic` keep their given order.
bool Scan2DataDistCalib::setPoints(std::vector<Point> points)
{
    for (const Point &p : points)
        if (!std::isfinite(p.basic) || !std::isfinite(p.offset))
            return false;
    if (points.size() > MaxPoints)
        return false;
    std::stable_sort(points.begin(), points.end(), byBasic);
    m_points = std::move(points);
    return true;
}

int Scan2DataDistCalib::readData(std::string_view text, const String &defaultName, std::string *error)
{
    auto fail = [&](int code, const std::string &why) {
        if (error)
            *error = why;
        return code;
    };
    std::vector<std::string_view> lines;
    // With <= a text ending in a line break yields one more, empty line, and an empty text yields
    // a single empty line.
    for (size_t pos = 0; pos <= text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    size_t i = 0;
    if (lines.empty() || trim(lines[0]).substr(0, Magic.size()) != Magic)
        return fail(FileCode::BadFormat, "not a compensation file");
    size_t version = 0;
    if (!parseCount(trim(lines[0]).substr(Magic.size()), version))
        return fail(FileCode::BadFormat, "the format version is unreadable");
    if (version > size_t(FormatVersion))
        return fail(FileCode::NewerVersion, "written by a newer program");
    ++i;
    String name;
    bool named = false;
    if (i < lines.size() && trim(lines[i]).substr(0, 5) == "name=") {
        name = String(std::string(trim(lines[i]).substr(5)));
        // An empty "name=" still counts as named; only a missing line falls back to defaultName
        // and ReadUnnamed.
        named = true;
        ++i;
    }
    size_t count = 0;
    if (i >= lines.size() || trim(lines[i]).substr(0, 7) != "points=" || !parseCount(trim(lines[i]).substr(7), count))
        return fail(FileCode::BadFormat, "the point count is missing");
    ++i;
    if (count > MaxPoints)
        return fail(FileCode::BadFormat, "too many points");
    // The count is checked against the lines present before anything is kept.
    if (lines.size() - i < count)
        return fail(FileCode::BadFormat, "the file ends before its last point");
    std::vector<Point> points;
    points.reserve(count);
    for (size_t k = 0; k < count; ++k, ++i) {
        const std::string_view line = trim(lines[i]);
        const size_t blank = line.find_first_of(" \t");
        Point p;
        // The rest of the line goes to parseDouble whole: extra blanks before the second number
        // are trimmed, while a third number makes the point unreadable.
        if (blank == std::string_view::npos || !parseDouble(line.substr(0, blank), p.basic) ||
            !parseDouble(line.substr(blank + 1), p.offset))
            return fail(FileCode::BadFormat, "point " + std::to_string(k + 1) + " is unreadable");
        points.push_back(p);
    }
    for (; i < lines.size(); ++i)
        if (!trim(lines[i]).empty())
            return fail(FileCode::BadFormat, "text after the last point");
    // The answer can be ignored: the count and each number have already passed the same checks.
    // The call is still needed for its sorting.
    setPoints(std::move(points));
    m_name = named ? name : defaultName;
    return named ? 0 : ReadUnnamed;
}

int Scan2DataDistCalib::importData(const std::string &path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return FileCode::CannotOpenRead;
    // Checked before reading, so an oversized file is never loaded into memory.
    if (size > MaxFileSize)
        return FileCode::BadFormat;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return FileCode::CannotOpenRead;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return FileCode::CannotOpenRead;
    return readData(text, String(std::filesystem::path(path).stem().string()));
}

void Scan2DataDistCalib::writeData(std::ostream &out) const
{
    out << Magic << ' ' << FormatVersion << '\n';
    // A name is one line: line breaks would end it early.
    std::string name = m_name.toUtf8();
    std::replace(name.begin(), name.end(), '\n', ' ');
    std::replace(name.begin(), name.end(), '\r', ' ');
    out << "name=" << name << '\n' << "points=" << m_points.size() << '\n';
    // The shortest text that reads back to the same number.
    char line[80];
    // Each number may take 32 characters, so a line needs at most 32 + 1 + 32 + 1 = 66 of the 80.
    // The shortest form of a double fits in 24.
    for (const Point &p : m_points) {
        char *end = std::to_chars(line, line + 32, p.basic).ptr;
        *end++ = ' ';
        end = std::to_chars(end, end + 32, p.offset).ptr;
        *end++ = '\n';
        out.write(line, end - line);
    }
}

std::string Scan2DataDistCalib::text() const
{
    std::ostringstream s;
    writeData(s);
    return s.str();
}

int Scan2DataDistCalib::exportData(const std::string &path) const
{
    const std::string data = text();
    try {
        replaceFileSafely(path, data.data(), data.size());
    } catch (const FileError &e) {
        return e.code() == FileCode::InvalidArgument ? FileCode::CannotOpenWrite : e.code();
    }
    return 0;
}

void Scan2DataDistCalib::prepareForCalibration(bool)
{
    // Restores the order the binary search in convertBasic2Real needs; a list already sorted stays
    // as it is.
    std::stable_sort(m_points.begin(), m_points.end(), byBasic);
}

void Scan2DataDistCalib::convertBasic2Real(double &distance, double &, int) const
{
    if (m_points.empty() || !std::isfinite(distance))
        return;
    const auto hi = std::upper_bound(m_points.begin(), m_points.end(), Point {distance, 0}, byBasic);
    double offset;
    if (hi == m_points.begin())
        offset = hi->offset;
    else if (hi == m_points.end())
        offset = m_points.back().offset;
    else {
        // Here a.basic <= distance < b.basic, so the divisor is above 0. With points (1.0, 0.002)
        // and (3.0, 0.006), distance 2.0 gives t = 0.5, offset 0.004 and 2.004 as the result.
        // Beyond either end the nearest point's offset applies unchanged.
        const Point &a = *(hi - 1), &b = *hi;
        const double t = (distance - a.basic) / (b.basic - a.basic);
        offset = a.offset + t * (b.offset - a.offset);
    }
    distance += offset;
}

void Scan2DataDistCalib::compensatePoint(std::int32_t &distance, std::uint16_t &intensity) const
{
    if (distance <= 0)
        return;
    double d = distance * 0.0001, in = intensity;
    convertBasic2Real(d, in, -1);
    // One stored unit is 0.0001: with the points above, 20000 becomes 2.0, then 2.004, and is
    // stored as 20040. Clamping comes before the casts because converting an out-of-range double
    // is undefined.
    const double dd = roundHalfAway(d * 10000.0);
    distance = std::isfinite(dd) ? std::int32_t(std::clamp(dd, -2147483648.0, 2147483647.0)) : 0;
    intensity = std::isfinite(in) ? std::uint16_t(std::clamp(in, 0.0, 65535.0)) : 0;
}

} // namespace Zyv4m8p0i23502t0
