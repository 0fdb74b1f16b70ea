// The near-target search and the scan placement against limits measured in
// the same run, on chains of scans (each sharing half of its 30 targets with
// either neighbour), targets measured with noise:
//   search     ScanManager::runNearTargetCorrespondenceSearch over all scans;
//   limit      a k-d tree over every target (in the folder's frame, given)
//              and one radius query per target;
//   placement  ScanManager::placeSystems (closed form, then the joint least
//              squares), the scans back at their perturbed places each run;
//   limit      one closed-form fit per scan on its true pairs.
// Medians of several runs, in milliseconds; the ratios are the targets
// (search within 2x, placement within 5x); the largest pose errors after
// the placement; the load average of the machine at the end.
//   bench_registration [--runs n] [--noise metres]
#include <RegistrationScene.h>

#include <zylib/algo/RigidFit.h>
#include <zylib/algo/ScanManager.h>

#include <QCoreApplication>

#include <Eigen/Geometry>
#include <nanoflann.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeMs(const std::function<void()> &fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

Eigen::Vector3d E(const Zy::Vec3d<double> &v) { return {v.x, v.y, v.z}; }

struct Cloud {
    std::vector<Eigen::Vector3d> pts;
    size_t kdtree_get_point_count() const { return pts.size(); }
    double kdtree_get_pt(size_t i, size_t d) const { return pts[i](int(d)); }
    template <class B>
    bool kdtree_get_bbox(B &) const { return false; }
};
using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, 3>;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    double noise = 0.002;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--noise"))
            noise = std::max(0.0, std::atof(argv[i + 1]));
    }
    const double radius = 0.25;
    std::printf("scans  targets  pairs | search ms  limit ms  ratio | place ms  limit ms  ratio | max shift mm  max turn deg"
                " | drift mm  drift deg  weighed\n");
    bool ok = true;
    for (int n : {10, 100, 1000}) {
        regscene::Options o;
        o.layout = regscene::Options::Chain;
        o.scans = n;
        o.targetsPerScan = 30;
        o.noise = noise;
        const regscene::Scene s = regscene::make(o);
        const std::vector<Zy::SmartPtr<Zy::Object>> systems(s.scans.begin(), s.scans.end());
        std::vector<Zy::Mat4d<double>> start(s.scans.size());
        for (size_t i = 0; i < s.scans.size(); ++i)
            s.scans[i]->getLocalTrafo(start[i]);

        // Every target in the folder's frame, for the limit.
        Cloud cloud;
        for (const auto &scan : s.scans) {
            const Eigen::Isometry3d pose = Zy::isometryOf(start[size_t(&scan - &s.scans[0])]);
            for (const Zy::RegistrationTarget &t : Zy::collectTargets(scan.get()))
                cloud.pts.push_back(pose * E(t.local));
        }
        // The true pairs of each scan: its targets against their true
        // places (the world), for the closed-form limit.
        std::vector<std::vector<Eigen::Vector3d>> local(s.scans.size()), world(s.scans.size());
        for (size_t i = 0; i < s.scans.size(); ++i) {
            const Eigen::Isometry3d truth = Zy::isometryOf(s.truth[i]);
            for (const Zy::RegistrationTarget &t : Zy::collectTargets(s.scans[i].get())) {
                local[i].push_back(E(t.local));
                world[i].push_back(truth * E(t.local));
            }
        }

        std::vector<double> search, searchLimit, place, placeLimit;
        std::uint64_t pairs = 0;
        // Small scenes take well under a millisecond: more rounds, so one
        // scheduling hiccup does not decide their median.
        const int rounds = runs * std::max(1, 1000 / n);
        for (int r = 0; r < rounds; ++r) {
            searchLimit.push_back(timeMs([&] {
                Tree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
                std::vector<std::pair<uint32_t, double>> matches;
                const nanoflann::SearchParams params(32, 0.0f, false);
                size_t found = 0;
                for (const auto &p : cloud.pts) {
                    matches.clear();
                    found += tree.radiusSearch(p.data(), radius * radius, matches, params);
                }
                if (found == 0)
                    std::abort();
            }));
            if (auto *m = Zy::ScanManager::getActiveIn(s.folder))
                m->clearCorrespondences();
            search.push_back(timeMs([&] {
                pairs = Zy::ScanManager::runNearTargetCorrespondenceSearch(Zy::SmartPtr<Zy::Object>(s.folder), systems,
                                                                          {}, {}, radius)
                            .getNumCorrespondences();
            }));
            placeLimit.push_back(timeMs([&] {
                int good = 0;
                for (size_t i = 0; i < local.size(); ++i)
                    good += Zy::fitRigid(local[i], world[i]).ok;
                if (good == 0)
                    std::abort();
            }));
            for (size_t i = 0; i < s.scans.size(); ++i)
                s.scans[i]->setLocalTrafo(start[i]);
            place.push_back(timeMs([&] { Zy::ScanManager::placeSystems(s.folder); }));
        }
        const regscene::PoseError e = regscene::largestError(s);
        const regscene::Drift drift = regscene::expectedDrift(s, noise);
        const double driftShift = *std::max_element(drift.translation.begin(), drift.translation.end());
        const double driftTurn = *std::max_element(drift.rotation.begin(), drift.rotation.end());
        const double sm = median(search), sl = median(searchLimit), pm = median(place), pl = median(placeLimit);
        std::printf("%5d  %7zu  %5llu | %9.2f  %8.2f  %5.2f | %8.2f  %8.2f  %5.2f | %12.3f  %12.5f | %8.3f  %9.5f  %7.3f\n",
                    n, cloud.pts.size(), (unsigned long long)pairs, sm, sl, sm / sl, pm, pl, pm / pl,
                    e.translation * 1000, e.rotation * 180 / std::numbers::pi, driftShift * 1000,
                    driftTurn * 180 / std::numbers::pi, drift.normalized);
        if (pairs != std::uint64_t(s.sharedTargets)) {
            std::printf("  the search found %llu pairs, the scene has %d\n", (unsigned long long)pairs, s.sharedTargets);
            ok = false;
        }
        ok = ok && sm / sl <= 2.0 && pm / pl <= 5.0;
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("%s\n", ok ? "within the targets" : "OUTSIDE the targets");
    return ok ? 0 : 1;
}
