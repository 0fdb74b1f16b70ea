#pragma once
// The display graph's node kinds: transforms, point sets (drawn through their
// level-of-detail octree), octree scan lists, labels, measurements, lines,
// camera visualisers and the post-processing passes.
#include "Camera.h"
#include "PointCloud.h"
#include "_3Object.h"
#include <optional>

namespace Zy3dv4m8p0i23502t0 {

// A frame: its children are placed by the outgoing transformation.
class ZY3D_EXPORT _3Transform : public _3Object {
public:
    static std::shared_ptr<_3Transform> create() { return std::shared_ptr<_3Transform>(new _3Transform); }
    const char *className() const override { return "_3Transform"; }
    Mat4d trafoOut() const override { return m_trafo; }
    void setTrafoOut(const Mat4d &m);
    void setTrafoOut(const Mat4f &m) { setTrafoOut(Mat4d(m.cast<double>())); }
    const Mat4d &getTransformData() const { return m_trafo; }

protected:
    _3Transform() = default;
    Mat4d m_trafo = Mat4d::Identity();
};

// A point set in its own frame (pose); drawn with level of detail.
class ZY3D_EXPORT _3PointSet : public _3Transform {
public:
    static std::shared_ptr<_3PointSet> create(std::shared_ptr<const PointCloud> cloud = {})
    {
        auto p = std::shared_ptr<_3PointSet>(new _3PointSet);
        p->m_cloud = std::move(cloud);
        return p;
    }
    const char *className() const override { return "_3PointSet"; }
    const std::shared_ptr<const PointCloud> &cloud() const { return m_cloud; }
    void setCloud(std::shared_ptr<const PointCloud> cloud);
    Box3d getBBox() const override { return m_cloud ? m_cloud->bounds() : Box3d(); }
    int getNumRenderObjects() const override { return m_cloud && m_cloud->size() ? 1 : 0; }
    // One colour for every point instead of the points' own (empty: own).
    void setScanPtDrawColor(std::optional<QColor> color);
    std::optional<QColor> scanPtDrawColor() const { return m_drawColor; }
    float pointSize() const { return m_pointSize; }
    void setPointSize(float pixels);

protected:
    _3PointSet() = default;
    std::shared_ptr<const PointCloud> m_cloud;
    std::optional<QColor> m_drawColor;
    float m_pointSize = 0; // 0: the viewer's setting
};

// The scans a view draws from their octree; each becomes a _3PointSet child.
class ZY3D_EXPORT _3OctreeVis : public _3Object {
public:
    struct Scan {
        std::shared_ptr<const PointCloud> cloud;
        Mat4d pose = Mat4d::Identity();
        const void *object = nullptr;
        QString name;
    };
    static std::shared_ptr<_3OctreeVis> create() { return std::shared_ptr<_3OctreeVis>(new _3OctreeVis); }
    const char *className() const override { return "_3OctreeVis"; }
    // Replaces the list; true when it holds any scan with points.
    bool setScanDBList(const std::vector<Scan> &scans);
    void setRootOfView(const void *object) { m_rootOfView = object; }
    const void *rootOfView() const { return m_rootOfView; }

protected:
    _3OctreeVis() = default;
    const void *m_rootOfView = nullptr;
};

// A text placed at a point, drawn on top of the scene.
class ZY3D_EXPORT _3LabelObject : public _3Object {
public:
    static std::shared_ptr<_3LabelObject> create(const QString &text = {}, const Vec3d &at = Vec3d::Zero())
    {
        auto l = std::shared_ptr<_3LabelObject>(new _3LabelObject);
        l->m_text = text;
        l->m_anchor = at;
        return l;
    }
    const char *className() const override { return "_3LabelObject"; }
    QString text() const { return m_text; }
    void setText(const QString &t);
    Vec3d anchor() const { return m_anchor; }
    void setAnchor(const Vec3d &p);
    QColor bgColor() const { return m_bg; }
    void setBgColor(const QColor &c);
    QColor textColor() const { return m_fg; }
    void setTextColor(const QColor &c);
    // A marker drawn at the anchor itself (the text stands beside it); a
    // label without text is the marker alone. Empty: no marker.
    std::optional<QColor> marker() const { return m_marker; }
    void setMarker(std::optional<QColor> color);
    Box3d getBBox() const override { return Box3d(m_anchor, m_anchor); }

protected:
    _3LabelObject() = default;
    QString m_text;
    Vec3d m_anchor{0, 0, 0};
    QColor m_bg{255, 255, 220};
    QColor m_fg{Qt::black};
    std::optional<QColor> m_marker;
};

class ZY3D_EXPORT _3ScanLabel : public _3LabelObject {
public:
    static std::shared_ptr<_3ScanLabel> create(const QString &text = {}, const Vec3d &at = Vec3d::Zero())
    {
        auto l = std::shared_ptr<_3ScanLabel>(new _3ScanLabel);
        l->m_text = text;
        l->m_anchor = at;
        return l;
    }
    const char *className() const override { return "_3ScanLabel"; }
    // The scan whose name it shows (no lookup answers it: picks and
    // lookups find the scan's own node).
    const void *scan() const { return m_scan; }
    void setScan(const void *scan) { m_scan = scan; }

protected:
    _3ScanLabel() = default;
    const void *m_scan = nullptr;
};

// Groups labels; they are drawn last, over everything else.
class ZY3D_EXPORT _3DrawLabelObjects : public _3Object {
public:
    static std::shared_ptr<_3DrawLabelObjects> create()
    {
        return std::shared_ptr<_3DrawLabelObjects>(new _3DrawLabelObjects);
    }
    const char *className() const override { return "_3DrawLabelObjects"; }

protected:
    _3DrawLabelObjects() = default;
};

// Line segments (pairs of points) in one colour.
class ZY3D_EXPORT _3Lines : public _3Object {
public:
    static std::shared_ptr<_3Lines> create() { return std::shared_ptr<_3Lines>(new _3Lines); }
    const char *className() const override { return "_3Lines"; }
    void setSegments(std::vector<Vec3d> endpoints, const QColor &color);
    const std::vector<Vec3d> &segments() const { return m_segments; }
    QColor color() const { return m_color; }
    // A text shown by the middle segment (empty: none).
    virtual QString caption() const { return {}; }
    Box3d getBBox() const override;
    int getNumRenderObjects() const override { return m_segments.empty() ? 0 : 1; }

protected:
    _3Lines() = default;
    std::vector<Vec3d> m_segments;
    QColor m_color{Qt::yellow};
};

// A measured distance between two points with its text.
class ZY3D_EXPORT _3MeasureLine : public _3Lines {
public:
    static std::shared_ptr<_3MeasureLine> create(const Vec3d &a, const Vec3d &b);
    const char *className() const override { return "_3MeasureLine"; }
    Vec3d from() const { return m_segments[0]; }
    Vec3d to() const { return m_segments[1]; }
    double distance() const { return (to() - from()).norm(); }
    QString text() const;
    QString caption() const override { return text(); }

protected:
    _3MeasureLine() = default;
};

// Shows another camera: its position and view frustum to a distance.
class ZY3D_EXPORT _3CameraVisualizer : public _3Object {
public:
    static std::shared_ptr<_3CameraVisualizer> create(std::shared_ptr<Camera> camera)
    {
        auto v = std::shared_ptr<_3CameraVisualizer>(new _3CameraVisualizer);
        v->m_camera = std::move(camera);
        return v;
    }
    const char *className() const override { return "_3CameraVisualizer"; }
    std::shared_ptr<Camera> camera() const { return m_camera; }
    double length() const { return m_length; }
    void setLength(double l);
    // The frustum's edges as segments, in world coordinates.
    std::vector<Vec3d> frustumSegments() const;
    Box3d getBBox() const override;

protected:
    _3CameraVisualizer() = default;
    std::shared_ptr<Camera> m_camera;
    double m_length = 1.0;
};

// Post-processing passes. A pass draws its subtree into a layer of its own;
// a pass that copies to the back buffer composes its result by depth into
// the frame.
class ZY3D_EXPORT _3PostProcessBase : public _3Object {
public:
    const char *className() const override { return "_3PostProcessBase"; }
    bool copyToBackbuffer() const { return m_copyToBack; }
    void setCopyToBackbuffer(bool on);

protected:
    _3PostProcessBase() = default;
    bool m_copyToBack = false;
};

// Keeps the depth and colour of its subtree for a later merge.
class ZY3D_EXPORT _3PostProcessStoreDepth : public _3PostProcessBase {
public:
    static std::shared_ptr<_3PostProcessStoreDepth> create()
    {
        return std::shared_ptr<_3PostProcessStoreDepth>(new _3PostProcessStoreDepth);
    }
    const char *className() const override { return "_3PostProcessStoreDepth"; }

protected:
    _3PostProcessStoreDepth() = default;
};

// Closes the holes between points of its subtree: an empty pixel takes the
// nearest of its neighbours when they surround it.
class ZY3D_EXPORT _3PostProcessFillGaps : public _3PostProcessBase {
public:
    static std::shared_ptr<_3PostProcessFillGaps> create()
    {
        return std::shared_ptr<_3PostProcessFillGaps>(new _3PostProcessFillGaps);
    }
    const char *className() const override { return "_3PostProcessFillGaps"; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on);

protected:
    _3PostProcessFillGaps() = default;
    bool m_enabled = true;
};

// Merges two passes' layers (and its own subtree) by depth.
class ZY3D_EXPORT _3PostProcessMergeDepth : public _3PostProcessBase {
public:
    static std::shared_ptr<_3PostProcessMergeDepth> create()
    {
        return std::shared_ptr<_3PostProcessMergeDepth>(new _3PostProcessMergeDepth);
    }
    const char *className() const override { return "_3PostProcessMergeDepth"; }
    void setFirstInput(const std::shared_ptr<_3PostProcessBase> &p);
    void setSecondInput(const std::shared_ptr<_3PostProcessBase> &p);
    std::shared_ptr<_3PostProcessBase> firstInput() const { return m_first.lock(); }
    std::shared_ptr<_3PostProcessBase> secondInput() const { return m_second.lock(); }

protected:
    _3PostProcessMergeDepth() = default;
    std::weak_ptr<_3PostProcessBase> m_first, m_second;
};

// Sets the background the frame is cleared to (a vertical gradient).
class ZY3D_EXPORT _3PostProcessClearView : public _3PostProcessBase {
public:
    static std::shared_ptr<_3PostProcessClearView> create()
    {
        return std::shared_ptr<_3PostProcessClearView>(new _3PostProcessClearView);
    }
    const char *className() const override { return "_3PostProcessClearView"; }
    QColor top() const { return m_top; }
    QColor bottom() const { return m_bottom; }
    void setColors(const QColor &top, const QColor &bottom);

protected:
    _3PostProcessClearView() = default;
    QColor m_top{40, 44, 52}, m_bottom{12, 12, 16};
};

} // namespace Zy3dv4m8p0i23502t0
