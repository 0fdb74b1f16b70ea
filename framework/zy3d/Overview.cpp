/*
 * Draws what an overview map adds around its content, and routes clicks to its buttons. Picture
 * making is a chain: a visitor flattens the drawable nodes into copies, a job puts these in an
 * offscreen viewer, the job's thread draws the five directions one by one, and the finished set
 * goes to a mesh node that lays one picture on a rectangle. The grid, while visible, lays itself
 * out again on each camera change reported to it. The overlays work out their drawing at paint
 * time from the frame size, the camera or an atomic state.
 */
#include "Overview.h"

#include "OglViewer.h"
#include "_3Root.h"

#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace Zy3dv4m8p0i23502t0 {

namespace {

// Nodes that decorate a view rather than show its content.
bool isDecoration(const _3Object &node)
{
    return dynamic_cast<const _3Grid *>(&node) || dynamic_cast<const _3OverviewMap *>(&node) ||
           dynamic_cast<const _3CameraVisualizer *>(&node);
}

// Box of the visible content in world coordinates, decorations left out.
class ContentBoxVisitor : public _3Visitor {
public:
    bool enter(_3Object &node, const Mat4d &toWorld) override
    {
        // Grids must not count towards the box: a grid that measured its own lines would grow by
        // the factor 1.2 used in layoutUnderContent each time it was laid out.
        if (!node.isVisible() || isDecoration(node))
            return false;
        // A node whose own flag is off adds no box, but the visit still returns true, unlike for
        // an invisible node or a decoration.
        if (node.getVisibilityFlag())
            box.extend(node.getBBox().transformed(toWorld));
        return true;
    }
    Box3d box;
};

Vec3d transformPoint(const Mat4d &m, const Vec3d &p)
{
    // The point gets a fourth coordinate of 1 so that the matrix's translation applies;
    // hnormalized divides by the resulting fourth coordinate.
    return (m * p.homogeneous()).hnormalized();
}

} // namespace

// ---------------------------------------------------------------- compass

_3Compass::_3Compass()
{
    setSize(QSize(kSize, kSize));
    setAlignment(BOTTOM_RIGHT);
}

std::shared_ptr<_3Compass> _3Compass::getDefaultInstance(OglViewer &viewer, bool create)
{
    // The first compass among the overlays counts as the default one, whoever added it, so
    // repeated calls find the same object as long as it stays there.
    for (const auto &o : viewer.overlays())
        if (auto c = std::dynamic_pointer_cast<_3Compass>(o))
            return c;
    if (!create)
        return nullptr;
    auto c = std::make_shared<_3Compass>();
    // Hidden before it joins the viewer's overlays, so that no frame can show it until somebody
    // asks for it.
    c->setVisible(false);
    viewer.addOverlay(c);
    return c;
}

void _3Compass::setDefaultInstanceVisible(OglViewer &viewer, bool visible)
{
    // The create argument defaults to true, so the result is not null here; hiding a compass that
    // does not exist yet makes a hidden one.
    getDefaultInstance(viewer)->setVisible(visible);
    viewer.update(false);
}

double _3Compass::northAngle(const Camera &camera)
{
    const Vec3d north(0, 1, 0);
    const double sx = north.dot(camera.extractCamRightDir()), sy = north.dot(camera.extractCamUpDir());
    // Looking straight along the Y axis leaves north without a direction on the screen; the needle
    // then points up instead of taking its angle from rounding noise.
    if (std::hypot(sx, sy) < 1e-9)
        return 0.0;
    // Counter-clockwise is positive, hence the minus: when north points to the right of the
    // screen, sx is 1 and sy is 0, which gives -90 degrees.
    return std::atan2(-sx, sy);
}

void _3Compass::paint(QPainter &painter, const QSize &frame, const Camera &camera)
{
    // The top-right corner, whatever the alignment: the buttons take the others.
    const QRectF r(frame.width() - kSize - 5, 5, kSize, kSize);
    const QPointF c = r.center();
    const double radius = kSize * 0.5 - 2;
    // The translation, rotation, pen and font set below are undone by the restore at the end, so
    // they do not carry over to whatever is drawn next with this painter.
    painter.save();
    painter.setPen(QPen(QColor(220, 220, 220, 200), 1.5));
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawEllipse(c, radius, radius);
    painter.translate(c);
    // QPainter turns clockwise for positive degrees because y runs down, while northAngle counts
    // counter-clockwise, so the sign flips. North on the right gives -90, the painter turns by
    // +90, and the tip drawn upwards ends on the right.
    painter.rotate(-northAngle(camera) * 180.0 / M_PI);
    QPainterPath northHalf, southHalf;
    northHalf.moveTo(0, -radius + 4);
    northHalf.lineTo(5, 0);
    northHalf.lineTo(-5, 0);
    northHalf.closeSubpath();
    southHalf.moveTo(0, radius - 4);
    southHalf.lineTo(5, 0);
    southHalf.lineTo(-5, 0);
    southHalf.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.fillPath(northHalf, QColor(220, 40, 40));
    painter.fillPath(southHalf, QColor(230, 230, 230));
    painter.setPen(QColor(255, 255, 255));
    QFont f = painter.font();
    f.setPixelSize(10);
    f.setBold(true);
    painter.setFont(f);
    // The letter turns with the needle as it is drawn in the rotated frame, and comes after the
    // two halves so that the red tip does not cover it.
    painter.drawText(QRectF(-6, -radius - 1, 12, 12), Qt::AlignCenter, QStringLiteral("N"));
    painter.restore();
}

// ---------------------------------------------------------------- grid

class _3Grid::Follower : public CameraObserver {
public:
    explicit Follower(_3Grid *grid) : m_grid(grid) {}
    void cameraChanged(Camera *camera) override
    {
        // A hidden grid skips the work, so its lines can be out of date; setDefaultInstanceVisible
        // lays them out anew when it shows the grid.
        if (camera && m_grid->isVisible())
            m_grid->followCamera(*camera);
    }

private:
    _3Grid *m_grid;
};

_3Grid::_3Grid() = default;

_3Grid::~_3Grid()
{
    // The camera may outlive the grid and holds a plain pointer to the follower, which in turn
    // points at this grid, so it has to be unregistered before either goes.
    attachToCamera(nullptr);
}

std::shared_ptr<_3Grid> _3Grid::getDefaultInstance(_3Root &root, bool create)
{
    for (const auto &c : root.children())
        if (auto g = std::dynamic_pointer_cast<_3Grid>(c))
            return g;
    if (!create)
        return nullptr;
    auto g = _3Grid::create();
    g->setName(QStringLiteral("Grid"));
    g->setVisible(false);
    root.addChild(g);
    return g;
}

void _3Grid::setDefaultInstanceVisible(_3Root &root, bool visible)
{
    auto g = getDefaultInstance(root);
    g->setVisible(visible);
    if (!visible)
        return;
    // The order matters: layoutUnderContent sets m_z from the content, and followCamera then meets
    // the view axis with that plane and replaces the lines just made.
    if (auto cam = g->m_camera.lock()) {
        g->layoutUnderContent(); // the height of the plane
        g->followCamera(*cam);
    } else {
        g->layoutUnderContent();
    }
}

double _3Grid::cellSizeFor(double width)
{
    // Written as a negated comparison so that NaN is caught too; log10 below needs a positive
    // finite number.
    if (!(width > 0) || !std::isfinite(width))
        return 1.0;
    // Width 24 gives 24 / 5 = 4.8, whose logarithm rounds down to 0, so the cells are 1 wide and
    // 24 of them span the width. Width 50 gives exactly 10 and moves on to cells of 10, five
    // across.
    return std::pow(10.0, std::floor(std::log10(width / 5.0)));
}

void _3Grid::layout(const Vec3d &center, double width)
{
    m_cell = cellSizeFor(width);
    // Cells to each side of the centre, rounded up so that the width is covered: width 24 with
    // cells of 1 gives 12. The lower bound keeps at least one cell when the width is zero or
    // negative.
    const int half = std::clamp(int(std::ceil(width * 0.5 / m_cell)), 1, 50);
    // The centre snaps to a multiple of the cell size, so the lines stay at fixed world places
    // while a followed camera moves; they jump by whole cells instead of sliding along.
    const double cx = std::round(center.x() / m_cell) * m_cell, cy = std::round(center.y() / m_cell) * m_cell;
    m_center = Vec3d(cx, cy, m_z);
    // The segments live in the root's frame; the plane is set in world terms.
    Mat4d toLocal = Mat4d::Identity();
    if (_3Object *p = parent())
        toLocal = p->trafoToWorld().inverse();
    std::vector<Vec3d> seg;
    // Each of the 2 * half + 1 rounds below adds one line in either direction, which makes four
    // end points.
    seg.reserve(size_t(8 * half + 4));
    const double ext = half * m_cell;
    for (int i = -half; i <= half; ++i) {
        const double o = i * m_cell;
        seg.push_back(transformPoint(toLocal, Vec3d(cx + o, cy - ext, m_z)));
        seg.push_back(transformPoint(toLocal, Vec3d(cx + o, cy + ext, m_z)));
        seg.push_back(transformPoint(toLocal, Vec3d(cx - ext, cy + o, m_z)));
        seg.push_back(transformPoint(toLocal, Vec3d(cx + ext, cy + o, m_z)));
    }
    setSegments(std::move(seg), QColor(128, 128, 128));
}

void _3Grid::layoutUnderContent()
{
    ContentBoxVisitor v;
    if (_3Root *root = find3Root())
        root->traverseVisitor(v, 1);
    // Without visible content there is no lowest point to lie on, so the grid falls back to height
    // 0 around the origin with width 10, that is, cells of 1.
    if (!v.box.isValid()) {
        m_z = 0;
        layout(Vec3d(0, 0, 0), 10.0);
        return;
    }
    m_z = v.box.min.z();
    const Vec3d s = v.box.size();
    // A margin of a fifth around the larger horizontal side: content of 20 by 8 asks for a width
    // of 24. The minimum keeps the width positive for a single point or a vertical line.
    layout(v.box.center(), std::max({s.x(), s.y(), 1e-3}) * 1.2);
}

void _3Grid::attachToCamera(const std::shared_ptr<Camera> &camera)
{
    // The old follower is unregistered before it is destroyed, or the camera would keep a dangling
    // pointer. The camera is held weakly, so it may be gone already, and then there is nothing to
    // unregister from.
    if (auto old = m_camera.lock(); old && m_follower)
        old->rmObserver(m_follower.get());
    m_follower.reset();
    m_camera = camera;
    if (!camera)
        return;
    m_follower = std::make_unique<Follower>(this);
    camera->addObserver(m_follower.get());
    if (isVisible())
        followCamera(*camera);
}

void _3Grid::followCamera(const Camera &camera)
{
    const Vec3d pos = camera.getCamPos(), dir = camera.extractCamDir();
    // Where the view axis meets the grid's plane, else the document distance.
    Vec3d center = pos + dir * camera.getDocDistance();
    double depth = camera.getDocDistance();
    // A view nearly parallel to the plane would divide by almost zero, so it keeps the document
    // distance.
    if (std::abs(dir.z()) > 1e-6) {
        // Solves pos.z + t * dir.z = m_z. A camera at height 100 looking straight down on a plane
        // at 0 gives t = -100 / -1 = 100. A t of zero or less means the plane is not ahead of the
        // camera and is ignored.
        const double t = (m_z - pos.z()) / dir.z();
        if (t > 0) {
            center = pos + dir * t;
            depth = t;
        }
    }
    // Half as much again as the camera sees at that depth, so the grid reaches past the frame's
    // sides even after its centre has snapped to a cell.
    layout(center, std::max(camera.getWidth(depth), 1e-3) * 1.5);
}

// ---------------------------------------------------------------- maps

Vec3d OverviewMapData::directionOf(int direction)
{
    switch (direction) {
    case Left: return {1, 0, 0};
    case Right: return {-1, 0, 0};
    case Back: return {0, -1, 0};
    case Front: return {0, 1, 0};
    case Top:
    default: return {0, 0, -1};
    }
}

Vec3d OverviewMapData::upOf(int direction)
{
    // The up vector must not be parallel to the viewing direction, so the view along -Z cannot use
    // +Z as the sides do.
    return direction == Top ? Vec3d(0, 1, 0) : Vec3d(0, 0, 1);
}

bool OverviewMapData::isEmpty() const
{
    return std::all_of(m_maps.begin(), m_maps.end(), [](const OverviewMapImage &m) { return m.isNull(); });
}

namespace {

// Copies of the drawable nodes placed in world coordinates: the clouds and
// meshes are shared, nothing is converted.
class FlatCopyVisitor : public _3Visitor {
public:
    bool enter(_3Object &node, const Mat4d &toWorld) override
    {
        if (!node.isVisible() || isDecoration(node) || dynamic_cast<_3LabelObject *>(&node))
            return false;
        if (!node.getVisibilityFlag())
            return true;
        // The order of the casts decides what a node is copied as. A point set without points, a
        // mesh without render objects or lines without segments add no copy.
        if (auto *ps = dynamic_cast<_3PointSet *>(&node); ps && ps->cloud() && ps->cloud()->size()) {
            auto c = _3PointSet::create(ps->cloud());
            // The copies become direct children of another root, so each carries the whole path to
            // world coordinates in its own transform.
            c->setTrafoOut(toWorld);
            c->setScanPtDrawColor(ps->scanPtDrawColor());
            c->setPointSize(ps->pointSize());
            add(c, ps->getBBox().transformed(toWorld));
        } else if (auto *m = dynamic_cast<_3Mesh *>(&node); m && m->getNumRenderObjects()) {
            auto c = _3Mesh::create(m->mesh());
            c->setTrafoOut(toWorld);
            c->setTexture(m->texture());
            c->setDrawColor(m->drawColor());
            add(c, m->getBBox().transformed(toWorld));
        } else if (auto *l = dynamic_cast<_3Lines *>(&node); l && !l->segments().empty()) {
            std::vector<Vec3d> seg;
            seg.reserve(l->segments().size());
            Box3d b;
            for (const Vec3d &p : l->segments()) {
                // Lines have the transform worked into their points instead, which also gives a
                // box as tight as the points allow.
                seg.push_back(transformPoint(toWorld, p));
                b.extend(seg.back());
            }
            auto c = _3Lines::create();
            c->setSegments(std::move(seg), l->color());
            add(c, b);
        }
        return true;
    }
    std::vector<std::shared_ptr<_3Object>> nodes;
    Box3d box;

private:
    void add(std::shared_ptr<_3Object> n, const Box3d &b)
    {
        nodes.push_back(std::move(n));
        box.extend(b);
    }
};

} // namespace

uint64_t OverviewMapData::contentSignature(_3Object &content)
{
    // Uses the same visitor as the job, so what is hidden, a label or a decoration cannot alter
    // the result, just as it cannot appear in the pictures.
    FlatCopyVisitor copy;
    content.traverseVisitor(copy, 1);
    // FNV-1a over the shared data and the placements of the copies.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void *p, size_t n) {
        const auto *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    };
    for (const auto &n : copy.nodes) {
        if (auto *ps = dynamic_cast<_3PointSet *>(n.get())) {
            const void *c = ps->cloud().get();
            const size_t size = ps->cloud()->size();
            // Mixes in the address of the shared cloud and its size, not the points themselves,
            // which keeps the cost independent of the cloud's length.
            mix(&c, sizeof c);
            mix(&size, sizeof size);
            mix(ps->getTransformData().data(), sizeof(double) * 16);
        } else if (auto *m = dynamic_cast<_3Mesh *>(n.get())) {
            const uint64_t id = m->mesh()->id();
            mix(&id, sizeof id);
            mix(m->getTransformData().data(), sizeof(double) * 16);
        } else if (auto *l = dynamic_cast<_3Lines *>(n.get())) {
            // The copied points are already in world coordinates, so moving the lines' parent
            // changes the hash without a separate transform.
            for (const Vec3d &p : l->segments())
                mix(p.data(), sizeof(double) * 3);
        }
    }
    return h;
}

// Shared by the job's owner and the drawing thread. The two flags are atomic since both sides use
// them while the thread runs; data may be read by the owner only after the join.
struct OverviewMapJob::State {
    std::vector<std::shared_ptr<_3Object>> nodes;
    Box3d box;
    int maxSide = 512;
    std::unique_ptr<OglViewer> viewer;
    std::shared_ptr<Camera> cam;
    std::function<void()> done;
    std::atomic<bool> stop{false}, finished{false};
    OverviewMapData data;
    std::thread thread;

    // On the job's thread: the five pictures, one after the other.
    OverviewMapData draw()
    {
        // A local set, handed over only once all five pictures are done: a stop or a failure on
        // the fourth gives empty data, not three pictures.
        OverviewMapData data;
        const Vec3d centre = box.center();
        const double diag = std::max(box.size().norm(), 1e-3);
        for (int d = OverviewMapData::Top; d <= OverviewMapData::Front; ++d) {
            if (stop)
                return OverviewMapData();
            OverviewMapImage &map = data.m_maps[size_t(d)];
            map.direction = OverviewMapData::directionOf(d);
            Vec3d right, up;
            {
                // The lock covers just the camera change and the reading of its axes. It is
                // released before drawFrame, which waits for the viewer to render.
                AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
                cam->setCamDir(map.direction, OverviewMapData::upOf(d));
                right = cam->extractCamRightDir();
                up = cam->extractCamUpDir();
            }
            double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY, far = -INFINITY;
            for (int i = 0; i < 8; ++i) {
                // The eight corners are measured along the camera's right and up axes from the
                // box's centre, which gives the rectangle to show, and along the view to find the
                // farthest depth.
                const Vec3d p = box.corner(i) - centre;
                x0 = std::min(x0, p.dot(right)), x1 = std::max(x1, p.dot(right));
                y0 = std::min(y0, p.dot(up)), y1 = std::max(y1, p.dot(up));
                far = std::max(far, p.dot(map.direction));
            }
            const double pad = diag * 0.01;
            // One per cent of the diagonal is left free on each side; the minimum keeps a flat or
            // point-like box from giving a zero size.
            const double w = std::max(x1 - x0 + 2 * pad, 1e-3), h = std::max(y1 - y0 + 2 * pad, 1e-3);
            const double scale = maxSide / std::max(w, h);
            // The longer side gets maxSide pixels. A flat 30 by 40 box seen from above has
            // diagonal 50 and padding 0.5, so 31 by 41 units at 512 / 41 per unit become 387 by
            // 512 pixels.
            const int pw = std::max(1, int(std::lround(w * scale))), ph = std::max(1, int(std::lround(h * scale)));
            viewer->enableOffscreenRendering(pw, ph);
            const Vec3d mid = centre + right * ((x0 + x1) * 0.5) + up * ((y0 + y1) * 0.5);
            double halfW = 0, halfH = h * 0.5;
            {
                AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
                auto *ortho = dynamic_cast<OrthoCamera *>(cam.get());
                if (!ortho)
                    return OverviewMapData();
                ortho->setHeight(h);
                // No point of the box is farther from its centre than half the diagonal, so
                // standing back by the whole diagonal plus 1 keeps all of it in front of the
                // camera.
                ortho->setCamPos(mid - map.direction * (diag + 1.0));
                // Read back from the camera instead of using w: the pixel counts are rounded, so
                // their ratio can differ slightly from w to h, and the rectangle must match what
                // the picture shows.
                halfW = ortho->getWidth(0) * 0.5;
            }
            QImage img;
            if (!drawFrame(img))
                return OverviewMapData();
            map.image = img.convertToFormat(QImage::Format_RGBA8888);
            // Just behind the content as seen along the direction.
            const Vec3d back = mid + map.direction * (far + diag * 0.005 + 1e-4);
            map.corners = {back - right * halfW + up * halfH, back + right * halfW + up * halfH,
                           back + right * halfW - up * halfH, back - right * halfW - up * halfH};
        }
        return data;
    }

    // The picture asked for last, waited for in short steps so that a dropped
    // job ends within one of them (the frame under way is left to the viewer).
    bool drawFrame(QImage &img)
    {
        viewer->update();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Each wait lasts 50 milliseconds at most before stop is looked at again; a frame not
        // ready after 60 seconds counts as failed.
        while (!viewer->waitForRenderSleep(false, 50))
            if (stop || std::chrono::steady_clock::now() > until)
                return false;
        img = viewer->lastFrame();
        return !stop && !img.isNull();
    }

    void finish()
    {
        // Set before the callback runs, so that ready() already answers true inside it. The
        // callback also runs after a failed or stopped drawing, so what it refers to must live
        // until the job is destroyed. It must not destroy the job itself from the drawing thread,
        // which the destructor joins.
        finished = true;
        if (done)
            done();
    }
};

OverviewMapJob::OverviewMapJob(_3Object &content, int maxSide, const QColor &background, std::function<void()> done)
    : d(std::make_unique<State>())
{
    d->done = std::move(done);
    d->maxSide = std::clamp(maxSide, 16, 4096);
    FlatCopyVisitor copy;
    content.traverseVisitor(copy, 1);
    d->box = copy.box;
    if (copy.nodes.empty() || !copy.box.isValid() || !OglViewer::isOpenGLAvailable()) {
        // Here the callback runs on the calling thread, before the constructor has returned, so it
        // cannot count on the caller having stored the job yet.
        d->finish();
        return;
    }
    d->viewer = std::make_unique<OglViewer>();
    if (d->viewer->init() != OglViewer::InitOk) {
        d->viewer.reset();
        d->finish();
        return;
    }
    d->viewer->setAnimationTime(0);
    {
        AllocPlova lock(d->viewer.get(), AllocPlova::WriteContext);
        auto root = d->viewer->getRoot();
        root->setBackground(background);
        // Has to come before getCamera below: draw() needs an OrthoCamera and gives up with empty
        // data if the cast fails.
        root->setPerspective(false);
        for (const auto &n : copy.nodes)
            root->addChild(n);
        d->cam = root->getCamera();
    }
    // The thread uses the state through a plain pointer; this holds because the destructor joins
    // the thread before the state is freed.
    State *s = d.get();
    d->thread = std::thread([s] {
        s->data = s->draw();
        s->finish();
    });
}

OverviewMapJob::~OverviewMapJob()
{
    // The drawing thread ends within a step; the viewer goes without waiting
    // for a frame under way (its render thread ends on its own, and what it
    // holds is freed on this thread afterwards).
    d->stop = true;
    // There is no thread to join if the constructor returned early or take() came first.
    // Destroying a std::thread that is still joinable would end the program.
    if (d->thread.joinable())
        d->thread.join();
}

bool OverviewMapJob::ready() const { return d->finished; }

OverviewMapData OverviewMapJob::take()
{
    // Waits for the drawing first, since the thread uses the viewer until draw() returns; only
    // then is the viewer shut down. The data is moved out, so a job is good for one call.
    if (d->thread.joinable())
        d->thread.join();
    if (d->viewer) {
        d->viewer->shutdown();
        d->viewer.reset();
    }
    return std::move(d->data);
}

OverviewMapData OverviewMapData::render(_3Object &content, int maxSide, const QColor &background)
{
    // Blocks until all pictures are drawn; the temporary job lives to the end of this statement,
    // and no callback is passed.
    return OverviewMapJob(content, maxSide, background).take();
}

void _3OverviewMap::setOverviewMapData(OverviewMapData data)
{
    m_data = std::move(data);
    setActiveMap(m_data.map(m_active < 0 ? OverviewMapData::Top : m_active));
}

void _3OverviewMap::setActiveMap(const OverviewMapImage &map)
{
    // The picture carries no index, so its direction vector is matched against the five known
    // ones; a vector that fits none leaves m_active as it was.
    for (int d = OverviewMapData::Top; d <= OverviewMapData::Front; ++d)
        if ((OverviewMapData::directionOf(d) - map.direction).norm() < 1e-9)
            m_active = d;
    if (map.isNull()) {
        setMesh(nullptr);
        return;
    }
    // Corners in the parent's frame, relative to the first (float vertices).
    Mat4d toLocal = Mat4d::Identity();
    if (_3Object *p = parent())
        toLocal = p->trafoToWorld().inverse();
    const Vec3d origin = transformPoint(toLocal, map.corners[0]);
    std::vector<Point3dC> v;
    for (const Vec3d &c : map.corners) {
        // Vertices are floats: around 4500000 neighbouring floats lie 0.5 apart, which would
        // distort the rectangle. Offsets from the first corner stay small, and the
        // double-precision transform below adds the origin back.
        const Vec3d p = transformPoint(toLocal, c) - origin;
        v.push_back({float(p.x()), float(p.y()), float(p.z()), packRgba(255, 255, 255)});
    }
    setTrafoOut(translation(origin));
    // Two triangles share the diagonal from top-left to bottom-right. The texture coordinates list
    // the corners in the same order as map.corners, so the two must change together.
    setMesh(MeshData::create(std::move(v), {{0, 1, 2}, {0, 2, 3}}));
    setTexture(MeshTexture::create(map.image, {{{0.f, 0.f}}, {{1.f, 0.f}}, {{1.f, 1.f}}, {{0.f, 1.f}}}));
}

// ---------------------------------------------------------------- overlays

OverviewButtonOverlay::OverviewButtonOverlay(POSITION_ALIGNMENT alignment, const QPoint &position)
{
    setSize(QSize(kSize, kSize));
    setAlignment(alignment);
    setAlignmentPosition(position);
}

bool OverviewButtonOverlay::click()
{
    if (!m_onClick)
        return false;
    m_onClick();
    return true;
}

void OverviewButtonOverlay::paint(QPainter &painter, const QSize &frame, const Camera &)
{
    const QRect r(topLeftIn(frame), getSize());
    painter.save();
    painter.setPen(QPen(QColor(200, 200, 200), 1));
    painter.setBrush(QColor(40, 44, 52, 220));
    // Moved in by half a pixel so that the one-pixel outline falls on whole pixels and stays
    // inside the button.
    painter.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setPen(QPen(QColor(235, 235, 235), 1.6));
    painter.setBrush(Qt::NoBrush);
    drawIcon(painter, r.adjusted(4, 4, -4, -4));
    painter.restore();
}

void OverviewNavigationModeOverlay::drawIcon(QPainter &p, const QRect &r)
{
    const QPointF c = QRectF(r).center();
    if (state() == 0) {
        // FollowMe: cross hairs on the followed camera.
        p.drawEllipse(c, r.width() * 0.35, r.height() * 0.35);
        p.drawLine(QPointF(c.x(), r.top()), QPointF(c.x(), r.bottom()));
        p.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
    } else {
        // Navigate: the four arrows of a free move.
        const double a = r.width() * 0.5;
        for (int i = 0; i < 4; ++i) {
            // Saved and restored each time, as the translation and rotation would otherwise add up
            // from one arrow to the next.
            p.save();
            p.translate(c);
            p.rotate(90.0 * i);
            p.drawLine(QPointF(0, 0), QPointF(0, -a));
            p.drawLine(QPointF(0, -a), QPointF(-3, -a + 3));
            p.drawLine(QPointF(0, -a), QPointF(3, -a + 3));
            p.restore();
        }
    }
}

void OverviewGridOverlay::drawIcon(QPainter &p, const QRect &r)
{
    if (state() == 0)
        p.setPen(QPen(QColor(150, 150, 150), 1.2));
    for (int i = 0; i <= 3; ++i) {
        const double x = r.left() + r.width() * i / 3.0, y = r.top() + r.height() * i / 3.0;
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
}

void OverviewViewAllOverlay::drawIcon(QPainter &p, const QRect &r)
{
    // Four corners pointing outwards and a box in the middle.
    const QRectF f(r);
    const double k = f.width() * 0.3;
    p.drawLine(f.topLeft(), f.topLeft() + QPointF(k, 0));
    p.drawLine(f.topLeft(), f.topLeft() + QPointF(0, k));
    p.drawLine(f.topRight(), f.topRight() + QPointF(-k, 0));
    p.drawLine(f.topRight(), f.topRight() + QPointF(0, k));
    p.drawLine(f.bottomLeft(), f.bottomLeft() + QPointF(k, 0));
    p.drawLine(f.bottomLeft(), f.bottomLeft() + QPointF(0, -k));
    p.drawLine(f.bottomRight(), f.bottomRight() + QPointF(-k, 0));
    p.drawLine(f.bottomRight(), f.bottomRight() + QPointF(0, -k));
    p.drawRect(f.adjusted(k, k, -k, -k));
}

QString OverviewCameraDirectionModeOverlay::letterOf(int direction)
{
    static const char *const letters[] = {"T", "L", "R", "B", "F"};
    // The letters follow the order of OverviewMapData::Direction, so 3 gives B; a number outside 0
    // to 4 gives an empty string.
    return direction >= 0 && direction < 5 ? QString::fromLatin1(letters[direction]) : QString();
}

void OverviewCameraDirectionModeOverlay::drawIcon(QPainter &p, const QRect &r)
{
    QFont f = p.font();
    f.setPixelSize(r.height());
    f.setBold(true);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, letterOf(state()));
}

ScaleOverlay::ScaleOverlay(const QSize &size, const QPoint &position, POSITION_ALIGNMENT alignment)
{
    setSize(size);
    setAlignmentPosition(position);
    setAlignment(alignment);
}

double ScaleOverlay::barLength(double worldPerPixel, int maxPixels, int *pixels)
{
    if (!(worldPerPixel > 0) || !std::isfinite(worldPerPixel) || maxPixels <= 0) {
        if (pixels)
            *pixels = 0;
        return 0;
    }
    // With 0.05 units per pixel and 90 pixels, at most 4.5 units fit. The decade is 1, 5 is too
    // long, 2 fits, and the bar becomes 2 units or 40 pixels.
    const double most = worldPerPixel * maxPixels;
    const double decade = std::pow(10.0, std::floor(std::log10(most)));
    double len = decade;
    for (double f : {5.0, 2.0, 1.0})
        if (decade * f <= most * (1 + 1e-12)) {
            len = decade * f;
            break;
        }
    if (pixels)
        *pixels = int(std::lround(len / worldPerPixel));
    return len;
}

QString ScaleOverlay::lengthText(double length)
{
    // The unit is picked so that the number is at least 1, except below a millimetre: 2000 reads 2
    // km, 0.5 reads 50 cm and 0.005 reads 5 mm.
    if (length >= 1000)
        return QString::number(length / 1000, 'g', 6) + QStringLiteral(" km");
    if (length >= 1)
        return QString::number(length, 'g', 6) + QStringLiteral(" m");
    if (length >= 0.01)
        return QString::number(length * 100, 'g', 6) + QStringLiteral(" cm");
    return QString::number(length * 1000, 'g', 6) + QStringLiteral(" mm");
}

void ScaleOverlay::paint(QPainter &painter, const QSize &frame, const Camera &camera)
{
    if (frame.height() <= 0)
        return;
    const QRect r(topLeftIn(frame), getSize());
    // The camera gives the width seen at the document distance, and the aspect turns it into a
    // height: 80 wide at aspect 1.6 is 50 high, so 1000 rows make 0.05 units per pixel.
    const double viewHeight = camera.getWidth(camera.getDocDistance()) / std::max(camera.getAspect(), 1e-9);
    int px = 0;
    // The 10 pixels taken off leave 5 free on either side of the longest bar; an overlay no wider
    // than that shows its background without a bar.
    const double len = barLength(viewHeight / frame.height(), r.width() - 10, &px);
    painter.save();
    painter.fillRect(r, QColor(0, 0, 0, 90));
    if (px > 0) {
        const int y = r.bottom() - 8, x = r.left() + 5;
        painter.setPen(QPen(QColor(240, 240, 240), 2));
        painter.drawLine(x, y, x + px, y);
        painter.drawLine(x, y - 5, x, y);
        painter.drawLine(x + px, y - 5, x + px, y);
        QFont f = painter.font();
        f.setPixelSize(11);
        painter.setFont(f);
        painter.drawText(QRect(r.left() + 2, r.top() + 2, r.width() - 4, r.height() - 16), Qt::AlignCenter,
                         lengthText(len));
    }
    painter.restore();
}

// ---------------------------------------------------------------- input

OverviewButtonOverlay *OverviewNavigationHandler::buttonAt(OglViewer &viewer, const QPoint &p)
{
    // Buttons are placed from the frame's size, so the hit test must use the view size to find
    // them where they were painted.
    const QSize frame(viewer.getViewSizeX(), viewer.getViewSizeY());
    for (const auto &o : viewer.overlays())
        if (auto *b = dynamic_cast<OverviewButtonOverlay *>(o.get()); b && b->isVisible() && b->contains(frame, p))
            return b;
    return nullptr;
}

bool OverviewNavigationHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    if ((e.type == InputEvent::Press || e.type == InputEvent::DoubleClick) && e.button == Qt::LeftButton)
        if (OverviewButtonOverlay *b = buttonAt(viewer, e.pos)) {
            // A double click on a button is consumed without a second click action, so it does not
            // fall through to the handling below. A press counts as handled even if the button has
            // no action.
            if (e.type == InputEvent::Press)
                b->click();
            return true;
        }
    if (e.type == InputEvent::DoubleClick)
        return false; // the overview moves the followed camera there
    return NavigationHandler::handleEvent(viewer, e);
}

void OverviewNavigationHandler::drag(OglViewer &viewer, Qt::MouseButtons, Qt::KeyboardModifiers, QPoint delta)
{
    // Any nonzero follow value blocks the pan, whichever mouse buttons or keys are held.
    if (!follow)
        pan(viewer, delta);
}

} // namespace Zy3dv4m8p0i23502t0
