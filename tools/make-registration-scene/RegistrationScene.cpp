#include "RegistrationScene.h"

#include <zylib/algo/RigidFit.h>
#include <zylib/algo/ScanManager.h>
#include <zylib/model/AutomaticName.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/ScanDataInterf.h>

#include <Eigen/Geometry>
#include <Eigen/SparseCholesky>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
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
            // Named by the scene as a target detection names what it finds.
            Zy::setAutomaticName(*t, true);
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

Drift expectedDrift(const Scene &s, double noise, const std::vector<int> &fixed)
{
    using Block = Eigen::Matrix<double, 6, 6>;
    using Jac = Eigen::Matrix<double, 3, 6>;
    const size_t n = s.scans.size();
    Drift out;
    out.translation.assign(n, std::numeric_limits<double>::infinity());
    out.rotation.assign(n, std::numeric_limits<double>::infinity());
    std::vector<int> order; // the fixed scans, then the others in breadth-first order
    std::vector<char> seen(n, 0);
    for (int f : fixed)
        if (f >= 0 && size_t(f) < n && !seen[size_t(f)]) {
            seen[size_t(f)] = 1;
            order.push_back(f);
            out.translation[size_t(f)] = out.rotation[size_t(f)] = 0;
        }
    if (order.empty())
        return out;
    std::vector<Eigen::Isometry3d> truth(n), placed(n);
    for (size_t i = 0; i < n; ++i) {
        truth[i] = Zy::isometryOf(s.truth[i]);
        Zy::Mat4d<double> m;
        s.scans[i]->getLocalTrafo(m);
        placed[i] = Zy::isometryOf(m);
    }
    // Measurements of one target carry its name; those of an isolated scan
    // lie far off and meet none.
    struct Measured {
        int scan;
        Eigen::Vector3d world; // where the scan's true placement puts it
        Eigen::Vector3d at;    // where the derivatives are taken: the same for all pairs of a target
    };
    std::vector<Measured> measured;
    std::map<std::string, std::vector<int>> byName;
    for (size_t i = 0; i < n; ++i)
        for (const Zy::RegistrationTarget &t : Zy::collectTargets(s.scans[i].get())) {
            byName[t.object->getName().toUtf8()].push_back(int(measured.size()));
            const Eigen::Vector3d world = truth[i] * Eigen::Vector3d(t.local.x, t.local.y, t.local.z);
            measured.push_back({int(i), world, world});
        }
    // Two measurements of a target differ by their noise. Derivatives taken
    // at either would let a common turn of both scans move their residual
    // (by the turn times that difference), information about the turn the
    // targets do not give: along a chain it would stiffen the bending that
    // drift is made of. So all are taken at the mean.
    for (const auto &entry : byName) {
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (int m : entry.second)
            mean += measured[size_t(m)].world;
        mean /= double(entry.second.size());
        for (int m : entry.second)
            if ((measured[size_t(m)].world - mean).norm() < 0.5) // (an isolated scan's stays its own)
                measured[size_t(m)].at = mean;
    }
    struct Pair {
        int ma, mb;
    };
    std::vector<Pair> pairs;
    std::vector<std::vector<int>> linked(n);
    for (const auto &entry : byName)
        for (size_t x = 0; x < entry.second.size(); ++x)
            for (size_t y = x + 1; y < entry.second.size(); ++y) {
                const Measured &a = measured[size_t(entry.second[x])], &b = measured[size_t(entry.second[y])];
                if (a.scan == b.scan || (a.world - b.world).norm() > 0.5)
                    continue;
                pairs.push_back({entry.second[x], entry.second[y]});
                linked[size_t(a.scan)].push_back(b.scan);
                linked[size_t(b.scan)].push_back(a.scan);
            }
    // The scans linked to a fixed one are the unknowns.
    const size_t nFixed = order.size();
    std::vector<int> var(n, -1);
    for (size_t q = 0; q < order.size(); ++q)
        for (int k : linked[size_t(order[q])])
            if (!seen[size_t(k)]) {
                seen[size_t(k)] = 1;
                var[size_t(k)] = int(order.size() - nFixed);
                order.push_back(k);
            }
    const int nVar = int(order.size() - nFixed);
    out.dof = 6 * nVar;
    if (nVar == 0)
        return out;

    // The residual of a pair, q_a - q_b, against a small turn w about a
    // scan's origin and a shift d of it: [skew(c_a - q), I] for a,
    // [skew(q - c_b), -I] for b.
    auto skew = [](const Eigen::Vector3d &v) {
        Eigen::Matrix3d m;
        m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
        return m;
    };
    auto jacobian = [&](int m, double sign) {
        const Measured &t = measured[size_t(m)];
        Jac J;
        J.leftCols<3>() = skew(sign * (truth[size_t(t.scan)].translation() - t.at));
        J.rightCols<3>() = sign * Eigen::Matrix3d::Identity();
        return J;
    };
    std::vector<Eigen::Triplet<double>> triplets;
    auto addBlock = [&](int vr, int vc, const Block &b) {
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                triplets.emplace_back(6 * vr + r, 6 * vc + c, b(r, c));
    };
    // The pairs each measurement takes part in (+1: as a, -1: as b).
    std::vector<std::vector<std::pair<int, double>>> pairsOf(measured.size());
    bool single = true;
    for (size_t p = 0; p < pairs.size(); ++p) {
        const int va = var[size_t(measured[size_t(pairs[p].ma)].scan)];
        const int vb = var[size_t(measured[size_t(pairs[p].mb)].scan)];
        if (!seen[size_t(measured[size_t(pairs[p].ma)].scan)])
            continue; // between scans linked to no fixed one
        const Jac Ja = jacobian(pairs[p].ma, 1.0), Jb = jacobian(pairs[p].mb, -1.0);
        if (va >= 0)
            addBlock(va, va, Ja.transpose() * Ja);
        if (vb >= 0)
            addBlock(vb, vb, Jb.transpose() * Jb);
        if (va >= 0 && vb >= 0) {
            addBlock(va, vb, Ja.transpose() * Jb);
            addBlock(vb, va, Jb.transpose() * Ja);
        }
        pairsOf[size_t(pairs[p].ma)].push_back({int(p), 1.0});
        pairsOf[size_t(pairs[p].mb)].push_back({int(p), -1.0});
        single = single && pairsOf[size_t(pairs[p].ma)].size() == 1 && pairsOf[size_t(pairs[p].mb)].size() == 1;
    }
    Eigen::SparseMatrix<double> A(6 * nVar, 6 * nVar);
    A.setFromTriplets(triplets.begin(), triplets.end());
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::NaturalOrdering<int>> solveA(A);
    if (solveA.info() != Eigen::Success)
        return out;

    // The unweighted least squares answers the noise with x = -A^-1 J^T r;
    // a target measured once per pair makes the pairs independent (r with
    // covariance 2 noise^2 I): Cov = 2 noise^2 A^-1. A measurement in
    // several pairs ties them: Cov = A^-1 B A^-1, B = noise^2 sum_m G_m G_m^T,
    // G_m = sum over m's pairs of +-J_p^T.
    const double var2 = noise * noise;
    auto pairTimes = [&](size_t p, const Eigen::VectorXd &y) {
        Eigen::Vector3d u = Eigen::Vector3d::Zero();
        const int va = var[size_t(measured[size_t(pairs[p].ma)].scan)];
        const int vb = var[size_t(measured[size_t(pairs[p].mb)].scan)];
        if (va >= 0)
            u += jacobian(pairs[p].ma, 1.0) * y.segment<6>(6 * va);
        if (vb >= 0)
            u += jacobian(pairs[p].mb, -1.0) * y.segment<6>(6 * vb);
        return u;
    };
    Eigen::VectorXd e = Eigen::VectorXd::Zero(6 * nVar);
    std::vector<Eigen::Vector3d> u(pairs.size());
    for (int v = 0; v < nVar; ++v) {
        double sum[2] = {0, 0};
        for (int k = 0; k < 6; ++k) {
            e.setZero();
            e(6 * v + k) = 1;
            const Eigen::VectorXd y = solveA.solve(e);
            double c = 0;
            if (single) {
                c = 2 * var2 * y(6 * v + k);
            } else {
                for (size_t p = 0; p < pairs.size(); ++p)
                    if (!pairsOf[size_t(pairs[p].ma)].empty())
                        u[p] = pairTimes(p, y);
                for (const auto &list : pairsOf) {
                    Eigen::Vector3d g = Eigen::Vector3d::Zero();
                    for (const auto &[p, sign] : list)
                        g += sign * u[size_t(p)];
                    c += var2 * g.squaredNorm();
                }
            }
            sum[k / 3] += c;
        }
        out.rotation[size_t(order[nFixed + size_t(v)])] = std::sqrt(sum[0]);
        out.translation[size_t(order[nFixed + size_t(v)])] = std::sqrt(sum[1]);
    }

    // The present errors, weighed: x^T Cov^-1 x = (A x)^T B^-1 (A x).
    Eigen::VectorXd x(6 * nVar);
    for (int v = 0; v < nVar; ++v) {
        const size_t i = size_t(order[nFixed + size_t(v)]);
        const Eigen::AngleAxisd turn(placed[i].linear() * truth[i].linear().transpose());
        x.segment<3>(6 * v) = turn.angle() * turn.axis();
        x.segment<3>(6 * v + 3) = placed[i].translation() - truth[i].translation();
    }
    const Eigen::VectorXd Ax = A * x;
    if (noise <= 0) {
        out.normalized = x.squaredNorm() > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return out;
    }
    if (single) {
        out.normalized = x.dot(Ax) / (2 * var2) / out.dof;
        return out;
    }
    triplets.clear();
    std::map<std::pair<int, int>, Block> blocksOfB;
    for (size_t m = 0; m < pairsOf.size(); ++m) {
        // G_m per unknown scan.
        std::map<int, Eigen::Matrix<double, 6, 3>> G;
        for (const auto &[p, sign] : pairsOf[m]) {
            const int ms[2] = {pairs[size_t(p)].ma, pairs[size_t(p)].mb};
            for (int side = 0; side < 2; ++side) {
                const int v = var[size_t(measured[size_t(ms[side])].scan)];
                if (v < 0)
                    continue;
                auto it = G.try_emplace(v, Eigen::Matrix<double, 6, 3>::Zero()).first;
                it->second += sign * jacobian(ms[side], side == 0 ? 1.0 : -1.0).transpose();
            }
        }
        for (const auto &[vr, gr] : G)
            for (const auto &[vc, gc] : G) {
                auto it = blocksOfB.try_emplace({vr, vc}, Block::Zero()).first;
                it->second.noalias() += var2 * gr * gc.transpose();
            }
    }
    for (const auto &[at, block] : blocksOfB)
        addBlock(at.first, at.second, block);
    Eigen::SparseMatrix<double> B(6 * nVar, 6 * nVar);
    B.setFromTriplets(triplets.begin(), triplets.end());
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solveB(B);
    if (solveB.info() == Eigen::Success)
        out.normalized = Ax.dot(solveB.solve(Ax)) / out.dof;
    return out;
}

} // namespace regscene
