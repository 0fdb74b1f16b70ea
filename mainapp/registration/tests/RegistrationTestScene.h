#pragma once
// Small scenes for the correspondence view tests: loaded scans of a grid of
// points, and waiting with the user-interface queue running.
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>

#include <zytest/EventLoopWait.h>

namespace regtest {

// Waits up to 30 s for `cond`, running the user-interface queue meanwhile.
template <typename F>
bool waitFor(F cond)
{
    return zytest::waitFor(cond, 30000, [] { Zyv4m8p0i23502t0::getDelayedOperations().processQueue(); });
}

// A loaded scan of an n x n grid of grey points 1 m apart, placed at (x, y, 0).
inline Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PtSetObject> makeScan(const char16_t *name, double x, double y,
                                                                        uint32_t n = 2)
{
    namespace Zy = Zyv4m8p0i23502t0;
    Zy::SmartPtr<Zy::PtSetObject> scan(new Zy::PtSetObject(Zy::String(name)));
    Zy::SmartPtr<Zy::ScanDataInterf> data(new Zy::ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new Zy::PointSet;
    set->allocate(n, n, Zy::FieldXYZ | Zy::FieldColor);
    for (uint32_t col = 0; col < n; ++col)
        for (uint32_t row = 0; row < n; ++row) {
            float *p = set->xyz(col) + 3 * row;
            p[0] = float(col), p[1] = float(row), p[2] = 0;
            uint8_t *c = set->color(col) + 3 * row;
            c[0] = c[1] = c[2] = 200;
        }
    set->validateData(true);
    data->setPointSet(set);
    Zy::Mat4d<double> pose = Zy::Mat4d<double>::identity();
    pose.m[12] = x;
    pose.m[13] = y;
    scan->setLocalTrafo(pose);
    return scan;
}

// A scans folder holding scan A, cluster C with scans C1 and C2, and scan B;
// the cluster placed `clusterY` along Y. Built under the model lock.
struct ClusterScans {
    Zyv4m8p0i23502t0::PtSetFolder *scans = nullptr;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PtSetObject> a, b, c1, c2;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PtSetFolder> cluster;

    void buildScans(Zyv4m8p0i23502t0::Object &root, double clusterY = 0)
    {
        namespace Zy = Zyv4m8p0i23502t0;
        scans = Zy::findScansFolder(root, true);
        a = makeScan(u"A", 0, 0);
        b = makeScan(u"B", 10, 0);
        c1 = makeScan(u"C1", 0, 0);
        c2 = makeScan(u"C2", 2, 0);
        cluster = new Zy::PtSetFolder(Zy::String(u"C"));
        if (clusterY != 0) {
            Zy::Mat4d<double> pose = Zy::Mat4d<double>::identity();
            pose.m[13] = clusterY;
            cluster->setLocalTrafo(pose);
        }
        scans->addChild(a.get());
        scans->addChild(cluster.get());
        cluster->addChild(c1.get());
        cluster->addChild(c2.get());
        scans->addChild(b.get());
    }
};

} // namespace regtest
