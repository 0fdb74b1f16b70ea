/*
 * Implements the setters and derived geometry of the display nodes. Setters store a value and call
 * changed(), which reaches the root if the node hangs under one. Scan lists become child point
 * sets, while line and frustum geometry is expressed as pairs of endpoints from which bounding
 * boxes are computed.
 */
#include "_3Nodes.h"

#include <cmath>

namespace Zy3dv4m8p0i23502t0 {

void _3Transform::setTrafoOut(const Mat4d &m)
{
    m_trafo = m;
    changed();
}

void _3PointSet::setCloud(std::shared_ptr<const PointCloud> cloud)
{
    m_cloud = std::move(cloud);
    changed();
}

void _3PointSet::setScanPtDrawColor(std::optional<QColor> color)
{
    m_drawColor = color;
    changed();
}

void _3PointSet::setPointSize(float pixels)
{
    // Negative sizes become 0, which selects the viewer's setting.
    m_pointSize = std::max(0.f, pixels);
    changed();
}

bool _3OctreeVis::setScanDBList(const std::vector<Scan> &scans)
{
    // Old children go first, so the call replaces the list rather than adding to it. A scan
    // without a cloud gets no child; one with an empty cloud does, but does not make the result
    // true.
    rmAllChildren();
    bool any = false;
    for (const Scan &s : scans) {
        if (!s.cloud)
            continue;
        auto ps = _3PointSet::create(s.cloud);
        ps->setTrafoOut(s.pose);
        ps->setCorrespondingZYObject(s.object);
        ps->setName(s.name);
        addChild(ps);
        any = any || s.cloud->size() > 0;
    }
    return any;
}

void _3LabelObject::setText(const QString &t)
{
    m_text = t;
    changed();
}

void _3LabelObject::setMarker(std::optional<QColor> color)
{
    m_marker = color;
    changed();
}

void _3LabelObject::setAnchor(const Vec3d &p)
{
    m_anchor = p;
    changed();
}

void _3LabelObject::setBgColor(const QColor &c)
{
    m_bg = c;
    changed();
}

void _3LabelObject::setTextColor(const QColor &c)
{
    m_fg = c;
    changed();
}

void _3Lines::setSegments(std::vector<Vec3d> endpoints, const QColor &color)
{
    // Segments are pairs, so an unpaired last point is dropped: 5 points leave 2 segments.
    if (endpoints.size() % 2)
        endpoints.pop_back();
    m_segments = std::move(endpoints);
    m_color = color;
    changed();
}

Box3d _3Lines::getBBox() const
{
    Box3d b;
    for (const Vec3d &p : m_segments)
        b.extend(p);
    return b;
}

std::shared_ptr<_3MeasureLine> _3MeasureLine::create(const Vec3d &a, const Vec3d &b)
{
    auto m = std::shared_ptr<_3MeasureLine>(new _3MeasureLine);
    // Exactly two points are stored, which from() and to() index unchecked. No change notice is
    // needed, as the new node has no parent yet.
    m->m_segments = {a, b};
    m->m_color = QColor(255, 200, 0);
    return m;
}

QString _3MeasureLine::text() const
{
    return QStringLiteral("%1 m").arg(distance(), 0, 'f', 3);
}

void _3CameraVisualizer::setLength(double l)
{
    // Zero and negative lengths are ignored and leave the old value.
    if (l > 0) {
        m_length = l;
        changed();
    }
}

std::vector<Vec3d> _3CameraVisualizer::frustumSegments() const
{
    std::vector<Vec3d> s;
    if (!m_camera)
        return s;
    const Vec3d eye = m_camera->getCamPos();
    Vec3d c[4];
    // Corners in order round the view, so that c[i] and c[(i + 1) % 4] share an edge below.
    const double nx[4] = {-1, 1, 1, -1}, ny[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        Vec3d o, d;
        m_camera->pickRay(nx[i], ny[i], o, d);
        double along = d.dot(m_camera->extractCamDir());
        // Dividing by the ray's share along the view direction puts all corners on one plane
        // instead of a sphere. With length 2 and a share of 0.5, the corner lies 4 along the ray.
        // The lower limit prevents division by zero.
        c[i] = o + d * (m_length / std::max(1e-9, along));
    }
    for (int i = 0; i < 4; ++i) {
        // Perspective side edges meet at the eye. Otherwise they start one length behind the
        // corner and run parallel. Either way 4 side and 4 far edges give 16 points.
        s.push_back(m_camera->projection() == Camera::Projection::Perspective ? eye : c[i] - m_camera->extractCamDir() * m_length);
        s.push_back(c[i]);
        s.push_back(c[i]);
        s.push_back(c[(i + 1) % 4]);
    }
    return s;
}

Box3d _3CameraVisualizer::getBBox() const
{
    Box3d b;
    // Recomputed per call, so the box follows the camera; without a camera it stays empty.
    for (const Vec3d &p : frustumSegments())
        b.extend(p);
    return b;
}

void _3PostProcessBase::setCopyToBackbuffer(bool on)
{
    m_copyToBack = on;
    changed();
}

void _3PostProcessFillGaps::setEnabled(bool on)
{
    m_enabled = on;
    changed();
}

void _3PostProcessMergeDepth::setFirstInput(const std::shared_ptr<_3PostProcessBase> &p)
{
    // Held weakly: the merge does not keep its input alive, and firstInput() returns null once
    // that pass is gone.
    m_first = p;
    changed();
}

void _3PostProcessMergeDepth::setSecondInput(const std::shared_ptr<_3PostProcessBase> &p)
{
    m_second = p;
    changed();
}

void _3PostProcessClearView::setColors(const QColor &top, const QColor &bottom)
{
    m_top = top;
    m_bottom = bottom;
    changed();
}

} // namespace Zy3dv4m8p0i23502t0
