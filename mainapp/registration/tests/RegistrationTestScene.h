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

} // namespace regtest
