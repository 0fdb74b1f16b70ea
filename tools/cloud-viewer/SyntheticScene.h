#pragma once
// A scanned-looking synthetic scene: rolling ground coloured by height, a
// building with a gable roof and a round tank, sampled to a point count.
#include <zy3d/PointCloud.h>

namespace CloudViewer {
Zy3dv4m8p0i23502t0::PointArray makeSyntheticScene(uint64_t points, uint32_t seed = 1);
}
