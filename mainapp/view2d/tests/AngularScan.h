#pragma once
// Test scans of the 2-D view tests whose grid directions are known angles,
// so the pixel a scan view shows a workspace point at can be worked out.
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PolarConverter.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>

#include <cmath>

namespace Zyv4m8p0i23502t0 {

// A scan looking over phi 0..90 degrees and theta 45..135 degrees, every
// point at `distance` in its grid direction; placed at `offset`.
inline SmartPtr<PtSetObject> makeAngularScan(ModelContext *ctx, RootObject *root, const char16_t *name, uint32_t cols,
                                             uint32_t rows, Vec3d<double> offset, float distance = 10.0f)
{
    AllocMain lock(ctx);
    SmartPtr<PtSetObject> scan(new PtSetObject(String(name)));
    auto *points = new PointSet;
    points->allocate(cols, rows, FieldXYZ | FieldIntensity);
    points->colStartAngle = 0;
    points->colEndAngle = M_PI / 2;
    points->rowStartAngle = M_PI / 4;
    points->rowEndAngle = 3 * M_PI / 4;
    for (uint32_t c = 0; c < cols; ++c)
        for (uint32_t r = 0; r < rows; ++r) {
            const Polar3d<double> dir(distance, M_PI / 2 * c / (cols - 1), M_PI / 4 + M_PI / 2 * r / (rows - 1));
            Vec3d<double> v;
            dir.toCartesian(v);
            float *p = points->xyz(c) + 3 * r;
            p[0] = float(v.x);
            p[1] = float(v.y);
            p[2] = float(v.z);
            points->intensity(c)[r] = uint16_t(1000 + c);
        }
    points->validateData(true);
    scan->getScanDataInterf()->setPointSet(points);
    Mat4d<double> pose = Mat4d<double>::identity();
    pose.at(3, 0) = offset.x;
    pose.at(3, 1) = offset.y;
    pose.at(3, 2) = offset.z;
    scan->setTrafoOut(pose);
    root->addChild(scan.get());
    return scan;
}

} // namespace Zyv4m8p0i23502t0
