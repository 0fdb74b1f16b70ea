#pragma once
// Scans of the workspace model in the display graph: a scan's points as a
// drawable cloud, and its display node placed by the scan's transformation.
#include <zy3d/_3Nodes.h>
#include <zybase/MathHelpers.h>

namespace Zyv4m8p0i23502t0 {
class PointSet;
class PtSetObject;
struct SelectItem;
} // namespace Zyv4m8p0i23502t0

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

// The model's matrices hold row vectors (translation in elements 12..14);
// the display graph's act on column vectors.
ZY3D_EXPORT Mat4d toGraphMatrix(const Zy::Mat4d<double> &m);
ZY3D_EXPORT Zy::Mat4d<double> toModelMatrix(const Mat4d &m);

// The lowest and highest reflectance of a scan's measured points (low
// 0xFFFF, high 0 when it has none); the caller holds its point-data lock.
ZY3D_EXPORT void intensityRange(const Zy::PointSet &set, uint32_t &low, uint32_t &high);
// The colour a scan point is shown in: its colour, else its reflectance in
// grey stretched over [low, high], else white.
ZY3D_EXPORT uint32_t scanPointColour(const Zy::PointSet &set, const Zy::SelectItem &item, uint32_t low,
                                     uint32_t high);

// The measured points of a scan grid, in the scanner's frame. Colour comes
// from the colour field, else grey from the reflectance (its lowest value in
// the scan black, its highest white), else white. Each
// point's source index is its grid cell (column * rows + row). The point
// data is read under its read lock, waiting at most `lockSeconds`: call it
// without holding the model lock. Null when the lock cannot be had. With
// `sphereRadius` above 0 each point is put at its direction from the
// scanner at that distance (a quick view's sky sphere), in the same build.
ZY3D_EXPORT std::shared_ptr<const PointCloud> makePointCloud(const Zy::PointSet &set, const LodOptions &options = {},
                                                             double lockSeconds = 5.0, double sphereRadius = 0);

// A display node for a loaded scan: its cloud, placed by the scan's outgoing
// transformation, answering the scan object in lookups and picks. Null when
// the scan is not loaded or its points cannot be read.
ZY3D_EXPORT std::shared_ptr<_3PointSet> makePointSetNode(Zy::PtSetObject &scan, const LodOptions &options = {});

// Makes the viewers refuse to wait for their render threads while the
// calling thread holds a model lock.
ZY3D_EXPORT void installModelLockProbe();

} // namespace Zy3dv4m8p0i23502t0
