/*
 * Computes what a scanner would measure in a made-up room. A line starts in line, which turns its
 * index and row numbers into angles through phiOf and thetaOf; sample then applies the mounting
 * tilt and the targets, and point traces the ray to the nearest surface. streamLine packs a
 * finished line into bus messages, and parameters writes the matching angles and counts into a
 * parameter set. Nothing is remembered between calls, so lines can be made in any order. Geometry
 * is in metres and radians until a point is built, whose distance is in 0.1 mm.
 */
#include "FakeScene.h"

#include <zylib/scan/ScanDataStream.h>
#include <zylib/scan/ScanRecords.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Zy = Zyv4m8p0i23502t0;

namespace fake_scanner {

namespace {
// the room: x in [-6, 5], y in [-4, 3.5], z in [-1.5, 1.6] around the scanner
constexpr double Xmin = -6.0, Xmax = 5.0, Ymin = -4.0, Ymax = 3.5, Zmin = -1.5, Zmax = 1.6;

// Compares with 0, not 1, because a negative odd sum leaves -1: u = -0.2, v = 0.2, size 0.5 give
// cells -1 and 0, and -1 % 2 is -1.
bool checker(double u, double v, double size)
{
    return (int(std::floor(u / size)) + int(std::floor(v / size))) % 2 != 0;
}
} // namespace

Zy::ScannerParamText ScanScene::parameters(const Zy::ScannerParamText &base) const
{
    Zy::ScannerParamText p = base;
    Zy::ScanViewDef v = Zy::ScanViewDef::from(p);
    v.columns = columns;
    v.rows = rows;
    v.horizontalStart = horizontalStart;
    v.horizontalEnd = horizontalEnd;
    v.betweenValue = 0;
    v.rowStartAngle = rowStartAngle;
    v.rowEndAngle = rowEndAngle;
    v.count = uint32_t(columns);
    v.writeTo(p);
    p.set(Zy::ScanParamField::Hardware, 35, oversample);
    p.set(0, 26, linesPerFile);
    return p;
}

std::vector<uint8_t> ScanScene::streamLine(int index) const
{
    const Zy::ScanLine l = line(index);
    std::vector<uint8_t> out, payload;
    const uint32_t n = l.pointCount();
    const uint32_t per = uint32_t(std::max(sectionPoints, 1));
    Zy::BusLineInfo info;
    info.line = index;
    info.points = n;
    // Rounded up so that a short last section counts: 1000 points at 300 each make 4 sections, the
    // last with 100.
    info.sections = (n + per - 1) / per;
    info.horizontal1 = l.horizontal1();
    info.horizontal2 = l.horizontal2();
    info.encode(payload);
    // The message only points into payload, so payload has to be filled before each call and left
    // alone until encode returns.
    auto add = [&](const Zy::BusStream::Tag &tag) {
        Zy::DorvBusLiteMessage m;
        m.type = tag;
        m.payload = payload.data();
        m.size = uint32_t(payload.size());
        Zy::DorvBusLiteMarshaller::encode(m, out);
    };
    add(Zy::BusStream::LineInfoTag);
    std::vector<Zy::ScanPtHwStage0> points;
    for (uint32_t first = 0, s = 0; first < n; first += per, ++s) {
        Zy::BusSectionHeader h;
        h.line = index;
        h.index = uint16_t(s);
        h.firstRow = first;
        h.count = std::min(per, n - first);
        points.resize(h.count);
        for (uint32_t i = 0; i < h.count; ++i) {
            const Zy::ScanLinePt p = l.point(first + i);
            // 0.1 mm to fine-phase steps, no reference and no offset
            points[i].phase = p.distance > 0 ? uint32_t(std::lround(p.distance * 1e-4 /
                                                                    Zy::ScanPtPhaseToDistV5::fineStep()))
                                             : 0;
            points[i].reflectance = p.intensity;
        }
        Zy::BusSectionHeader::encode(h, points.data(), payload);
        add(Zy::BusStream::SectionTag);
    }
    return out;
}

// Divides by the number of columns, so horizontalEnd belongs to the column after the last: 4
// columns over a full turn lie at 0, 90, 180 and 270 degrees.
double ScanScene::phiOf(double column) const
{
    return horizontalStart + (horizontalEnd - horizontalStart) * column / double(std::max(columns, 1));
}

// Divides by rows - 1, so the last row lies exactly on rowEndAngle; with 5 rows, row 2 is the
// middle.
double ScanScene::thetaOf(double row) const
{
    return rowStartAngle + (rowEndAngle - rowStartAngle) * row / double(std::max(rows - 1, 1));
}

Zy::ScanLinePt ScanScene::point(double phi, double theta, bool boards)
{
    const double dx = std::sin(theta) * std::cos(phi), dy = std::sin(theta) * std::sin(phi), dz = std::cos(theta);
    double t = std::numeric_limits<double>::infinity();
    int face = -1;
    // The scanner is inside the room, so lo < 0 < hi and the quotient is positive for either sign
    // of d. A component near zero is skipped, as it would divide by zero.
    auto wall = [&](double d, double lo, double hi, int f) {
        if (d > 1e-12 && hi / d < t) {
            t = hi / d;
            face = f;
        } else if (d < -1e-12 && lo / d < t) {
            t = lo / d;
            face = f + 1;
        }
    };
    wall(dx, Xmin, Xmax, 0);
    wall(dy, Ymin, Ymax, 2);
    wall(dz, Zmin, Zmax, 4);
    // a pillar of radius 0.4 at (2, 1)
    {
        const double cx = 2.0, cy = 1.0, r = 0.4;
        // Circle equation in the horizontal plane. The scanner stands outside the pillar, so the
        // smaller root is the entry: straight towards (2, 1) it gives 2.236 - 0.4 = 1.836.
        const double a = dx * dx + dy * dy, b = -2 * (dx * cx + dy * cy), c = cx * cx + cy * cy - r * r;
        const double disc = b * b - 4 * a * c;
        if (a > 1e-12 && disc >= 0) {
            const double s = (-b - std::sqrt(disc)) / (2 * a);
            if (s > 0 && s < t && std::abs(s * dz) < 1.6) {
                t = s;
                face = 10;
            }
        }
    }
    // a box [-3,-2] x [-2,-1] x [-1.5,-0.5]
    {
        const double lo[3] = {-3, -2, -1.5}, hi[3] = {-2, -1, -0.5}, d[3] = {dx, dy, dz};
        // Intersects the ray's intervals between the three pairs of faces. For the direction
        // (-6/7, -3/7, -2/7) they are [2.33, 3.5], [2.33, 4.67] and [1.75, 5.25], so it enters at
        // 2.33. A ray pointing away gets a negative tmax and misses.
        double tmin = 0, tmax = std::numeric_limits<double>::infinity();
        bool hit = true;
        for (int k = 0; k < 3 && hit; ++k) {
            if (std::abs(d[k]) < 1e-12) {
                hit = lo[k] <= 0 && 0 <= hi[k];
                continue;
            }
            double a = lo[k] / d[k], b = hi[k] / d[k];
            if (a > b)
                std::swap(a, b);
            tmin = std::max(tmin, a);
            tmax = std::min(tmax, b);
            hit = tmin <= tmax;
        }
        if (hit && tmin > 0 && tmin < t) {
            t = tmin;
            face = 11;
        }
    }
    if (!std::isfinite(t))
        return {};
    const double x = t * dx, y = t * dy, z = t * dz;
    // Walls, ceiling and floor get 600 to 1050 by face number. Only the floor, at 1050, is above
    // 1000, so its odd squares turn dark (200) while those of the walls turn bright (1900).
    int intensity = 600 + 90 * (face % 6);
    if (face == 10)
        intensity = 1500;
    else if (face == 11)
        intensity = 300;
    // checkerboards: on the walls x = Xmax and y = Ymin, and on the floor
    if (boards && ((face == 0 && checker(y, z, 0.5)) || (face == 3 && checker(x, z, 0.5)) || (face == 5 && checker(x, y, 1.0))))
        intensity = intensity > 1000 ? 200 : 1900;
    // a window in the wall x = Xmin gives no return
    if (face == 1 && y > -1 && y < 1 && z > 0 && z < 1)
        return {};
    return Zy::ScanLinePt {int32_t(std::lround(t * 10000.0)), uint16_t(intensity)};
}

const std::vector<ScanScene::Target> &ScanScene::targetPlaces()
{
    // Centres (y, z) on the wall x = Xmax. The boards, 0.4 m square, must not overlap, because
    // sample takes the first that matches.
    static const std::vector<Target> places = {
        {-0.55, -0.9}, {-1.25, -0.35}, {-2.2, 0.45}, {-0.9, 0.95}, {-1.8, -1.05}, {-2.45, -0.2}, {-1.5, 0.3},
    };
    return places;
}

namespace {
using V = std::array<double, 3>;
// v turned about the unit axis a by t (right hand).
V turned(const V &v, const V &a, double t)
{
    const double c = std::cos(t), s = std::sin(t), d = a[0] * v[0] + a[1] * v[1] + a[2] * v[2];
    const V x {a[1] * v[2] - a[2] * v[1], a[2] * v[0] - a[0] * v[2], a[0] * v[1] - a[1] * v[0]};
    return {v[0] * c + x[0] * s + a[0] * d * (1 - c), v[1] * c + x[1] * s + a[1] * d * (1 - c),
            v[2] * c + x[2] * s + a[2] * d * (1 - c)};
}
} // namespace

std::array<double, 3> ScanScene::upInScanner() const
{
    // The opposite turn to the one sample gives its rays, so this is the room's vertical in
    // scanner axes: hinge 0 and tilt 0.1 give about (0, 0.0998, 0.995).
    return turned({0, 0, 1}, {std::cos(mountHinge), std::sin(mountHinge), 0}, -mountTilt);
}

Zy::ScanLinePt ScanScene::sample(double phi, double theta) const
{
    if (mountTilt == 0 && !targets)
        return point(phi, theta);
    const V hinge {std::cos(mountHinge), std::sin(mountHinge), 0};
    // One ray of the mounted scanner into the room: the room's point, or a
    // target's when the ray meets one on the front wall.
    auto ray = [&](double ph, double th) {
        V d {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
        d = turned(d, hinge, mountTilt);
        // Rounding in the turn can push d[2] just past 1, where acos would return NaN. The
        // checkerboards are switched off when targets are shown.
        Zy::ScanLinePt p = point(std::atan2(d[1], d[0]), std::acos(std::clamp(d[2], -1.0, 1.0)), !targets);
        if (!targets || d[0] <= 1e-9)
            return p;
        const double s = Xmax / d[0], y = s * d[1], z = s * d[2];
        // Both distances are rounded to 0.1 mm, so one unit of slack keeps the wall from hiding
        // its own targets.
        if (p.distance > 0 && std::lround(s * 10000.0) > p.distance + 1)
            return p; // something stands in front of the wall
        for (const Target &t : targetPlaces())
            if (std::abs(y - t.y) <= 0.2 && std::abs(z - t.z) <= 0.2)
                return Zy::ScanLinePt {int32_t(std::lround(s * 10000.0)),
                                       uint16_t((y > t.y) == (z > t.z) ? 1900 : 150)};
        return p;
    };
    Zy::ScanLinePt centre = ray(phi, theta);
    if (!targets || centre.distance <= 0)
        return centre;
    // The beam's footprint spans the cell: the intensity is its mean (which
    // blends the two sides of a board's edge), the range the centre's. Only
    // near a board does the mean differ from the centre's.
    V d {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    d = turned(d, hinge, mountTilt);
    bool nearBoard = false;
    if (d[0] > 1e-9) {
        // The margin of 0.25 exceeds the board's half width of 0.2, so cells centred just outside
        // an edge are blended too. Elsewhere the 81 extra rays are saved.
        const double y = Xmax / d[0] * d[1], z = Xmax / d[0] * d[2];
        for (const Target &t : targetPlaces())
            nearBoard = nearBoard || (std::abs(y - t.y) <= 0.25 && std::abs(z - t.z) <= 0.25);
    }
    if (!nearBoard)
        return centre;
    constexpr int N = 9;
    // Steps of a ninth of a cell, from -4 to 4 around the centre. The cell is a whole column by a
    // whole row step, whatever the oversample.
    const double dp = (horizontalEnd - horizontalStart) / double(std::max(columns, 1)) / N;
    const double dt = (rowEndAngle - rowStartAngle) / double(std::max(rows - 1, 1)) / N;
    double sum = 0;
    for (int k = 0; k < N * N; ++k)
        sum += ray(phi + (k % N - N / 2) * dp, theta + (k / N - N / 2) * dt).intensity;
    centre.intensity = uint16_t(std::lround(sum / (N * N)));
    return centre;
}

Zy::ScanLine ScanScene::line(int index) const
{
    Zy::ScanLine l;
    const int f = std::max(oversample, 1);
    const uint32_t n = uint32_t(pointsPerLine());
    l.resize(n);
    const double column = double(index) / f;
    l.setLineNumber(index);
    l.setSecondLineIndex(index);
    const double h1 = phiOf(column);
    l.setHorizontal(h1, h1 + 1e-4);
    l.setRowAngles(rowStartAngle, rowEndAngle);
    const double cd[2] = {h1, index * 0.5};
    const int32_t ci = index;
    // Column data layout: two doubles in bytes 0 to 15, then the index as a 32-bit integer in
    // bytes 16 to 19. Copying bytewise needs no alignment.
    std::memcpy(l.columnData(), cd, 16);
    std::memcpy(l.columnData() + 16, &ci, 4);
    // pointsPerLine must be twice this with half lines and equal to it otherwise, or the indices
    // below miss the line's points.
    const uint32_t perHalf = uint32_t(rows * f);
    for (uint32_t k = 0; k < perHalf; ++k) {
        const double row = double(k) / f;
        // The first half is stored backwards and the second, columns / 2 further on, forwards, so
        // both meet at row 0: with 3 rows, points 0 to 5 hold rows 2, 1, 0, 0, 1, 2.
        if (halfLines()) {
            l.setPoint(perHalf - 1 - k, sample(phiOf(column), thetaOf(row)));
            l.setPoint(perHalf + k, sample(phiOf(column + columns / 2), thetaOf(row)));
        } else {
            l.setPoint(columnMode == 1 ? n - 1 - k : k, sample(phiOf(column), thetaOf(row)));
        }
    }
    return l;
}

} // namespace fake_scanner
