#include "RegistrationScene.h"

#include <zylib/algo/RigidFit.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/ScanDataInterf.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <memory>
#include <cmath>
#include <numbers>
#include <random>

namespace Zy = Zyv4m8p0i23502t0;

namespace regscene {

namespace {

Eigen::Matrix3d turnOf(double rx, double ry, double rz)
{
    return (Eigen::AngleAxisd(rz, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(ry, Eigen::Vector3d::UnitY()) *
            Eigen::AngleAxisd(rx, Eigen::Vector3d::UnitX()))
        .toRotationMatrix();
}

// The room seen from a scanner at `pose` (its frame): distances to the
// room's box along a grid of directions, as points in the scanner's frame.
void addPoints(Zy::PtSetObject &scan, const Eigen::Isometry3d &pose, int columns, double x0, double x1)
{
    const int rows = std::max(2, columns / 2);
    std::unique_ptr<Zy::PointSet> set(new Zy::PointSet);
    set->allocate(std::uint32_t(columns), std::uint32_t(rows), Zy::FieldXYZ | Zy::FieldColor);
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            const double h = 2 * std::numbers::pi * c / columns, v = 0.05 + (std::numbers::pi - 0.1) * r / (rows - 1);
            const Eigen::Vector3d d(std::sin(v) * std::cos(h), std::sin(v) * std::sin(h), std::cos(v));
            const Eigen::Vector3d w = pose.linear() * d, o = pose.translation();
            double t = 1e9;
            auto hit = [&](double dir, double from, double lo, double hi) {
                if (dir > 1e-12)
                    t = std::min(t, (hi - from) / dir);
                else if (dir < -1e-12)
                    t = std::min(t, (lo - from) / dir);
            };
            hit(w.x(), o.x(), x0, x1);
            hit(w.y(), o.y(), -6.0, 6.0);
            hit(w.z(), o.z(), 0.0, 3.0);
            float *p = set->xyz(std::uint32_t(c)) + 3 * r;
            p[0] = float(t * d.x()), p[1] = float(t * d.y()), p[2] = float(t * d.z());
            std::uint8_t *col = set->color(std::uint32_t(c)) + 3 * r;
            col[0] = col[1] = col[2] = std::uint8_t(120 + (c * 7 + r * 13) % 100);
        }
    set->validateData(true);
    Zy::SmartPtr<Zy::ScanDataInterf> data(new Zy::ScanDataInterf);
    scan.setScanDataInterf(data.get());
    data->setPointSet(set.release());
}

} // namespace

Scene make(const Options &o, Zy::RootObject *root)
{
    Scene s;
    s.root = root ? root : new Zy::RootObject;
    s.folder = Zy::findScansFolder(*s.root, true);
    if (!o.cluster.empty()) {
        Zy::SmartPtr<Zy::PtSetFolder> cluster(new Zy::PtSetFolder(Zy::String::fromUtf8(o.cluster)));
        s.folder->addChild(cluster.get());
        s.folder = cluster.get();
    }
    std::mt19937 rng(o.seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const bool chain = o.layout == Options::Chain;
    const int perScan = std::max(2, o.targetsPerScan);
    const int half = std::max(1, perScan / 2);
    const double deg = std::numbers::pi / 180;

    // A target on one of the room's faces (walls y = +-6, floor z = 0,
    // ceiling z = 3) at x; the scanners stand 1.5 m above the floor.
    auto onFace = [&](int face, double x) -> Eigen::Vector3d {
        const double a = 5.6 * unit(rng), b = 1.4 * unit(rng);
        switch (face % 4) {
        case 0: return {x, 6.0, 1.5 + b};
        case 1: return {x, -6.0, 1.5 + b};
        case 2: return {x, a, 0.0};
        default: return {x, a, 3.0};
        }
    };
    // Chain: the targets of block k lie between x = (k - 1) spacing and
    // k spacing, and scan i sees blocks i and i + 1. Room: one block along
    // the whole room, seen by all. Targets are spread along x in even
    // steps, jittered, so that no two come close to each other.
    const int blocks = chain ? o.scans + 1 : 1;
    const int perBlock = chain ? half : perScan;
    std::vector<Eigen::Vector3d> world;
    for (int k = 0; k < blocks; ++k)
        for (int j = 0; j < perBlock; ++j) {
            const double f = (j + 0.5 + 0.3 * unit(rng)) / perBlock;
            world.push_back(onFace(j, chain ? (k - 1 + f) * o.spacing : -10.0 + 20.0 * f));
        }
    const int n = o.scans;
    s.sharedTargets = chain ? std::max(0, n - 1) * half : n * (n - 1) / 2 * perScan;

    for (int i = 0; i < n; ++i) {
        const bool isolated = std::find(o.isolated.begin(), o.isolated.end(), i) != o.isolated.end();
        Eigen::Isometry3d truth = Eigen::Isometry3d::Identity();
        truth.linear() = turnOf(0, 0, 2 * std::numbers::pi * std::uniform_real_distribution<double>(0, 1)(rng));
        truth.translation() = chain ? Eigen::Vector3d(i * o.spacing, 0.4 * unit(rng), 1.5)
                                    : Eigen::Vector3d(8.0 * unit(rng), 4.0 * unit(rng), 1.5);
        Eigen::Isometry3d placed = truth;
        if (i > 0) {
            // Turned about the scanner, then shifted.
            placed.linear() =
                truth.linear() * turnOf(o.turn * deg * unit(rng), o.turn * deg * unit(rng), o.turn * deg * unit(rng));
            placed.translation() = truth.translation() + Eigen::Vector3d(unit(rng), unit(rng), unit(rng)) * o.offset;
        }
        char name[32];
        std::snprintf(name, sizeof name, "Scan%03d", i + 1);
        Zy::SmartPtr<Zy::PtSetObject> scan(new Zy::PtSetObject(Zy::String::fromUtf8(name)));
        scan->setLocalTrafo(Zy::placementOf(placed));
        s.folder->addChild(scan.get());
        const Eigen::Isometry3d inv = truth.inverse();
        const int first = chain ? i * half : 0, count = chain ? 2 * half : perScan;
        for (int k = first; k < first + count; ++k) {
            Eigen::Vector3d p = inv * world[size_t(k)];
            if (isolated)
                p += Eigen::Vector3d(1000.0, 1000.0, 0.0);
            if (o.noise > 0)
                p += Eigen::Vector3d(gauss(rng), gauss(rng), gauss(rng)) * o.noise;
            std::snprintf(name, sizeof name, "T%d", k + 1);
            Zy::SmartPtr<Zy::ReferencePoint> t(new Zy::ReferencePoint(Zy::String::fromUtf8(name), p.x(), p.y(), p.z()));
            scan->addChild(t.get());
        }
        if (o.pointColumns > 0)
            addPoints(*scan, truth, o.pointColumns, chain ? -o.spacing : -10.0, chain ? n * o.spacing : 10.0);
        s.scans.push_back(scan);
        s.truth.push_back(Zy::placementOf(truth));
    }
    // Isolated scans share nothing.
    for (int i : o.isolated) {
        if (i < 0 || i >= n)
            continue;
        s.sharedTargets -= chain ? half * ((i > 0) + (i + 1 < n)) : perScan * (n - 1);
    }
    return s;
}

PoseError poseError(const Zy::Mat4d<double> &placed, const Zy::Mat4d<double> &truth)
{
    const Eigen::Isometry3d d = Zy::isometryOf(truth).inverse() * Zy::isometryOf(placed);
    PoseError e;
    e.translation = (Zy::isometryOf(placed).translation() - Zy::isometryOf(truth).translation()).norm();
    e.rotation = Eigen::AngleAxisd(d.linear()).angle();
    return e;
}

PoseError largestError(const Scene &s)
{
    PoseError worst;
    for (size_t i = 0; i < s.scans.size(); ++i) {
        Zy::Mat4d<double> m;
        s.scans[i]->getLocalTrafo(m);
        const PoseError e = poseError(m, s.truth[i]);
        worst.translation = std::max(worst.translation, e.translation);
        worst.rotation = std::max(worst.rotation, e.rotation);
    }
    return worst;
}

} // namespace regscene
