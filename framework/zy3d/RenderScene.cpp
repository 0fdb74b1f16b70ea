/*
 * Turns the display graph into a flat RenderScene, then answers from that copy which octree nodes
 * to draw and what lies under a pixel. fromRoot walks the graph with a SceneBuilder, which files
 * drawables under the post-process pass around them and grows worldBox, and links the merge passes
 * once the walk is over. clipping derives the depth range from that box; viewProjection,
 * selectNodes and pickScene build on it, so they agree on depth for the same scene and camera.
 */
#include "RenderScene.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <unordered_map>

namespace Zy3dv4m8p0i23502t0 {

namespace {

// Opaque red becomes 0xff0000ff, with red in the lowest byte as Point3dC stores it. QColor::rgba()
// packs 0xAARRGGBB, so using it here would swap red and blue.
uint32_t toRgba(const QColor &c)
{
    return packRgba(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha()));
}

// Collects drawables during one traversal. The top of layerStack is the layer of the innermost
// enclosing pass, so enter and leave must push and pop for exactly the same nodes.
struct SceneBuilder : _3Visitor {
    RenderScene &scene;
    std::vector<int> layerStack{0};
    // Maps a pass node to its index in scene.layers; fromRoot reads it after the walk to turn
    // merge inputs into layer indexes.
    std::unordered_map<const _3Object *, int> passLayer;
    // Merge passes with their own layer index, set aside because an input may be a pass the walk
    // reaches only later.
    std::vector<std::pair<int, const _3PostProcessMergeDepth *>> merges;
    explicit SceneBuilder(RenderScene &s) : scene(s) {}

    bool enter(_3Object &node, const Mat4d &toWorld) override
    {
        // Returning false prunes the whole subtree. Nothing has been pushed on layerStack at this
        // point, so leave must not run for a pass rejected here.
        if (!node.isVisible())
            return false;
        // A node whose own content is switched off still leads to its children.
        if (!node.getVisibilityFlag() && !dynamic_cast<_3PostProcessBase *>(&node))
            return true;
        const int layer = layerStack.back();
        // Tested ahead of the general pass branch so that a clear node sets the background without
        // getting a layer. With several of them, the last one visited wins.
        if (auto clear = dynamic_cast<_3PostProcessClearView *>(&node)) {
            scene.bgTop = clear->top();
            scene.bgBottom = clear->bottom();
        } else if (auto pass = dynamic_cast<_3PostProcessBase *>(&node)) {
            SceneLayer l;
            l.node = &node;
            l.copyToBack = pass->copyToBackbuffer();
            if (dynamic_cast<_3PostProcessStoreDepth *>(&node))
                l.kind = SceneLayer::StoreDepth;
            else if (auto fill = dynamic_cast<_3PostProcessFillGaps *>(&node)) {
                l.kind = SceneLayer::FillGaps;
                l.fillEnabled = fill->isEnabled();
            } else if (auto merge = dynamic_cast<_3PostProcessMergeDepth *>(&node)) {
                l.kind = SceneLayer::Merge;
                merges.emplace_back(int(scene.layers.size()), merge);
            } else
                l.kind = SceneLayer::Plain;
            // The index is taken before push_back, so it is the one the new layer is about to get.
            passLayer[&node] = int(scene.layers.size());
            scene.layers.push_back(l);
        } else if (auto ps = dynamic_cast<_3PointSet *>(&node)) {
            if (ps->cloud() && ps->cloud()->size() > 0) {
                ScenePointSet s;
                s.cloud = ps->cloud();
                s.toWorld = toWorld;
                if (auto c = ps->scanPtDrawColor()) {
                    s.hasOverride = true;
                    s.overrideRgba = toRgba(*c);
                }
                s.pointSize = ps->pointSize();
                s.layer = layer;
                s.node = &node;
                s.object = node.getCorrespondingZYObject();
                scene.pointSets.push_back(std::move(s));
                scene.worldBox.extend(ps->getBBox().transformed(toWorld));
            }
        } else if (auto mesh = dynamic_cast<_3Mesh *>(&node)) {
            if (mesh->mesh() && mesh->mesh()->numTriangles() > 0) {
                SceneMesh m;
                m.mesh = mesh->mesh();
                m.toWorld = toWorld;
                if (auto c = mesh->drawColor()) {
                    m.hasOverride = true;
                    // An override colour takes precedence over the texture, and a texture counts
                    // only with exactly one uv per vertex. Otherwise the pointer stays null and
                    // the vertex colours apply.
                    m.overrideRgba = toRgba(*c);
                } else if (mesh->texture() && mesh->texture()->uv().size() == m.mesh->vertices().size()) {
                    m.texture = mesh->texture();
                }
                m.layer = layer;
                m.node = &node;
                m.object = node.getCorrespondingZYObject();
                // The box is extended before the move below, which leaves m.mesh null.
                scene.worldBox.extend(m.mesh->bounds().transformed(toWorld));
                scene.meshes.push_back(std::move(m));
            }
        } else if (auto label = dynamic_cast<_3LabelObject *>(&node)) {
            Vec3d w = (toWorld * label->anchor().homogeneous()).head<3>();
            scene.labels.push_back({w, label->text(), label->bgColor(), label->textColor(), &node,
                                    node.getCorrespondingZYObject(), label->marker()});
            // A label of a model object is part of the scene: the clipping
            // keeps it (a scan's name at its scanner does not widen it).
            if (node.getCorrespondingZYObject())
                scene.worldBox.extend(w);
        } else if (auto lines = dynamic_cast<_3Lines *>(&node)) {
            SceneLines l;
            for (const Vec3d &p : lines->segments())
                l.world.push_back((toWorld * p.homogeneous()).head<3>());
            l.color = lines->color();
            l.layer = layer;
            l.node = &node;
            l.object = node.getCorrespondingZYObject();
            for (const Vec3d &p : l.world)
                scene.worldBox.extend(p);
            // Two end points make a segment, so the index must be even. Six points give (3 - 1) /
            // 2 * 2 = 2, the second of three segments; four points give 0, the first of two. The
            // size check also keeps the unsigned subtraction from wrapping below zero.
            if (const QString caption = lines->caption(); !caption.isEmpty() && l.world.size() >= 2) {
                // By the middle of the middle segment.
                const size_t i = (l.world.size() / 2 - 1) / 2 * 2;
                scene.labels.push_back({(l.world[i] + l.world[i + 1]) * 0.5, caption, QColor(255, 240, 200),
                                        QColor(Qt::black), &node, l.object, std::nullopt});
            }
            scene.lines.push_back(std::move(l));
        } else if (auto vis = dynamic_cast<_3CameraVisualizer *>(&node)) {
            SceneLines l;
            // These end points are taken as they come, without toWorld, and do not extend
            // worldBox, so a camera's frustum has no influence on the clipping range.
            l.world = vis->frustumSegments();
            l.color = QColor(255, 128, 0);
            l.layer = layer;
            l.node = &node;
            l.object = node.getCorrespondingZYObject();
            scene.lines.push_back(std::move(l));
        }
        // Pushed only after the node itself is handled, so the new layer applies to what lies
        // below the pass. The condition must stay the same as in leave.
        if (dynamic_cast<_3PostProcessBase *>(&node) && !dynamic_cast<_3PostProcessClearView *>(&node))
            layerStack.push_back(passLayer[&node]);
        return true;
    }

    void leave(_3Object &node) override
    {
        if (dynamic_cast<_3PostProcessBase *>(&node) && !dynamic_cast<_3PostProcessClearView *>(&node))
            layerStack.pop_back();
    }
};

// front is false for a point at or behind the eye and for one outside the near and far planes. It
// says nothing about the window's sides: x and y may lie outside it.
struct Projected {
    double x, y, z; // window x, y from the top, depth in NDC
    bool front;
};

// In an 800 by 600 window NDC (0, 0) lands on (400, 300), and NDC y = 1 on row 0, since rows count
// downwards. A w near zero or negative is refused before the division, which would otherwise blow
// up or mirror the point.
Projected project(const Mat4d &mvp, const Vec3d &p, int w, int h)
{
    Vec4d c = mvp * p.homogeneous();
    if (c.w() <= 1e-12)
        return {0, 0, 0, false};
    double nx = c.x() / c.w(), ny = c.y() / c.w(), nz = c.z() / c.w();
    return {(nx + 1) * 0.5 * w, (1 - ny) * 0.5 * h, nz, nz >= -1 && nz <= 1};
}

// True only when all eight corners are beyond the same clip plane. A box that misses the view past
// a corner of the frustum may therefore be kept, but one that reaches into it is not dropped.
// Comparing with w instead of dividing by it keeps the test valid for corners behind the eye.
bool boxCulled(const Mat4d &mvp, const float bmin[3], const float bmax[3])
{
    int outside[6] = {};
    for (int i = 0; i < 8; ++i) {
        Vec4d c = mvp * Vec4d((i & 1) ? bmax[0] : bmin[0], (i & 2) ? bmax[1] : bmin[1],
                              (i & 4) ? bmax[2] : bmin[2], 1.0);
        outside[0] += c.x() < -c.w();
        outside[1] += c.x() > c.w();
        outside[2] += c.y() < -c.w();
        outside[3] += c.y() > c.w();
        outside[4] += c.z() < -c.w();
        outside[5] += c.z() > c.w();
    }
    for (int k : outside)
        if (k == 8)
            return true;
    return false;
}

} // namespace

std::shared_ptr<RenderScene> RenderScene::fromRoot(_3Root &root, int width, int height)
{
    auto scene = std::make_shared<RenderScene>();
    scene->camera = root.getCamera()->clone();
    scene->bgTop = scene->bgBottom = root.background();
    scene->pointSize = root.pointSize();
    scene->width = width;
    scene->height = height;
    scene->graphVersion = root.version();
    // Must come before the traversal: the builder's stack starts at 0, and pass indexes count on
    // from this entry.
    scene->layers.push_back(SceneLayer{});
    SceneBuilder b(*scene);
    root.traverseVisitor(b, 1);
    // An input that is null or was not reached by the walk, for instance below a hidden node,
    // keeps the index -1.
    for (auto &[layer, merge] : b.merges) {
        if (auto f = merge->firstInput(); f && b.passLayer.count(f.get()))
            scene->layers[size_t(layer)].first = b.passLayer[f.get()];
        if (auto s = merge->secondInput(); s && b.passLayer.count(s.get()))
            scene->layers[size_t(layer)].second = b.passLayer[s.get()];
    }
    return scene;
}

// Projects the eight box corners on the view direction and pads the range by 1%. Corners from 10
// to 110 give a far distance just over 111 and a near distance of 9. Without automatic clipping,
// or with an empty box, the camera's own distances are used.
void RenderScene::clipping(const Camera &cam, double &n, double &f) const
{
    if (!cam.autoClipping() || !worldBox.isValid()) {
        n = cam.getNearDistance();
        f = cam.getFarDistance();
        return;
    }
    const Vec3d dir = cam.extractCamDir(), eye = cam.getCamPos();
    double d0 = INFINITY, d1 = -INFINITY;
    for (int i = 0; i < 8; ++i) {
        double d = (worldBox.corner(i) - eye).dot(dir);
        d0 = std::min(d0, d);
        d1 = std::max(d1, d);
    }
    // A scene that is flat along the view direction would otherwise have no depth to pad.
    const double span = std::max(d1 - d0, 1e-6);
    f = d1 + span * 0.01 + 1e-6;
    // With the eye inside the box d0 is negative, so a perspective near distance is held at f /
    // 100000 or more; a larger ratio would waste depth precision. A parallel projection has no
    // such limit, and its near distance may be negative.
    if (cam.projection() == Camera::Projection::Perspective)
        n = std::max(d0 - span * 0.01, f * 1e-5);
    else
        n = d0 - span * 0.01 - 1e-6;
    if (f <= n)
        f = n + 1;
}

Mat4d RenderScene::viewProjection(const Camera &cam) const
{
    double n, f;
    clipping(cam, n, f);
    return cam.projectionMatrix(n, f) * cam.viewMatrix();
}

// Greedy refinement: the node largest on screen is taken first, and its children enter the queue
// only once it is taken. Stopping at any moment therefore leaves a proper cut through each tree.
NodeSelection selectNodes(const RenderScene &scene, const Camera &cam, uint64_t budget, size_t maxNodes)
{
    NodeSelection sel;
    const bool persp = cam.projection() == Camera::Projection::Perspective;
    double nearDist, farDist;
    scene.clipping(cam, nearDist, farDist);
    const Mat4d proj = cam.projectionMatrix(nearDist, farDist);
    const Mat4d view = cam.viewMatrix();
    const Mat4d vp = proj * view;
    const double halfH = std::max(1, scene.height) * 0.5;

    struct Item {
        double priority;
        NodeRef ref;
        bool operator<(const Item &o) const { return priority < o.priority; }
    };
    std::priority_queue<Item> queue;
    std::vector<Mat4d> mvps;
    mvps.reserve(scene.pointSets.size());

    // Estimates a node's radius on screen in pixels from half its box diagonal. With proj(1, 1) =
    // 1, a height of 1000, r = 2 and a distance of 20 this is 2 / 20 * 500 = 50. The distance
    // check also keeps zero and negative distances out of the division.
    auto priority = [&](uint32_t set, const LodNode &n) {
        const Mat4d &m = scene.pointSets[set].toWorld;
        Vec3d lo(n.bmin[0], n.bmin[1], n.bmin[2]), hi(n.bmax[0], n.bmax[1], n.bmax[2]);
        Vec3d c = (m * ((lo + hi) * 0.5).homogeneous()).head<3>();
        double r = (m.block<3, 3>(0, 0) * ((hi - lo) * 0.5)).norm();
        Vec3d cc = (view * c.homogeneous()).head<3>();
        double dist = -cc.z();
        if (!persp)
            return r * proj(1, 1) * halfH;
        if (dist <= r)
            return 1e30 + r; // the camera is inside or close: refine first
        return r / dist * proj(1, 1) * halfH;
    };

    for (uint32_t s = 0; s < scene.pointSets.size(); ++s) {
        // Stored even for a set that is skipped next, because mvps is indexed by set number.
        mvps.push_back(vp * scene.pointSets[s].toWorld);
        const LodNode &root = scene.pointSets[s].cloud->nodes()[0];
        if (root.subtreeCount == 0 || boxCulled(mvps.back(), root.bmin, root.bmax))
            continue;
        // Counts the full set once its root box is in view, including points in culled nodes or
        // beyond the budget.
        sel.visiblePoints += root.subtreeCount;
        queue.push({priority(s, root), {s, 0}});
    }
    while (!queue.empty() && sel.nodes.size() < maxNodes) {
        Item it = queue.top();
        queue.pop();
        const auto &nodes = scene.pointSets[it.ref.set].cloud->nodes();
        const LodNode &n = nodes[it.ref.node];
        // With 8000 of 10000 points spent, a node of 4096 is passed over while a later one of 1500
        // is still taken. The children of a refused node are not queued, so no node appears
        // without its parent.
        if (sel.points + n.count > budget)
            continue; // smaller nodes elsewhere may still fit
        sel.points += n.count;
        sel.nodes.push_back(it.ref);
        for (int c = 0; c < n.childCount; ++c) {
            uint32_t ci = uint32_t(n.firstChild + c);
            const LodNode &ch = nodes[ci];
            if (!boxCulled(mvps[it.ref.set], ch.bmin, ch.bmax))
                queue.push({priority(it.ref.set, ch), {it.ref.set, ci}});
        }
    }
    return sel;
}

// Lines, triangles and points compete through one bestDepth in NDC, where smaller is nearer.
// Labels are settled beforehand by pixel distance alone.
PickResult pickScene(const RenderScene &scene, const Camera &cam, int px, int py, double radius)
{
    PickResult best;
    const int w = scene.width, h = scene.height;
    if (w <= 0 || h <= 0)
        return best;
    const Mat4d vp = scene.viewProjection(cam);
    // Pixel 10 spans 10 to 11 in window coordinates, so its centre is 10.5.
    const double cx = px + 0.5, cy = py + 0.5;

    // Labels are drawn over everything: a hit on one wins.
    for (const SceneLabel &l : scene.labels) {
        Projected p = project(vp, l.world, w, h);
        if (!p.front)
            continue;
        double d = std::hypot(p.x - cx, p.y - cy);
        // The kind check lets the first label within the radius in, as pixelDistance still holds
        // its initial 0.
        if (d <= radius && (best.kind != PickResult::Label || d < best.pixelDistance)) {
            best.kind = PickResult::Label;
            best.node = l.node;
            best.object = l.object;
            best.world = l.world;
            best.pixelDistance = d;
        }
    }
    if (best.hit())
        return best;

    double bestDepth = INFINITY;
    for (const SceneLines &l : scene.lines) {
        for (size_t i = 0; i + 1 < l.world.size(); i += 2) {
            Projected a = project(vp, l.world[i], w, h), b = project(vp, l.world[i + 1], w, h);
            if (!a.front || !b.front)
                continue;
            double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            // The nearest place on the segment, as a fraction of its length on screen. From (0, 0)
            // to (10, 0) with the pick at (3, 4), t is 30 / 100 = 0.3 and the distance 4. A
            // segment seen end-on has no length and uses its first point.
            double t = len2 > 0 ? std::clamp(((cx - a.x) * dx + (cy - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
            double d = std::hypot(a.x + t * dx - cx, a.y + t * dy - cy);
            double z = a.z + t * (b.z - a.z);
            if (d <= radius && z < bestDepth) {
                bestDepth = z;
                best.kind = PickResult::Line;
                best.node = l.node;
                best.object = l.object;
                best.world = l.world[i] + (l.world[i + 1] - l.world[i]) * t;
                best.pixelDistance = d;
            }
        }
    }

    // Triangles covering the pixel's centre, at their depth there.
    for (const SceneMesh &m : scene.meshes) {
        const Mat4d mvp = vp * m.toWorld;
        const auto &verts = m.mesh->vertices();
        // Vertices are projected once per mesh, since triangles share them by index.
        std::vector<Projected> proj(verts.size());
        for (size_t i = 0; i < verts.size(); ++i)
            proj[i] = project(mvp, Vec3d(verts[i].x, verts[i].y, verts[i].z), w, h);
        const auto &tris = m.mesh->triangles();
        for (size_t ti = 0; ti < tris.size(); ++ti) {
            const Projected &a = proj[tris[ti][0]], &b = proj[tris[ti][1]], &c = proj[tris[ti][2]];
            if (!a.front || !b.front || !c.front)
                continue;
            // Twice the signed area on screen. The weights below are divided by it with its sign,
            // so both windings can be hit; a triangle seen edge-on is skipped before that
            // division.
            const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            if (std::abs(area) < 1e-12)
                continue;
            // Barycentric weights of the pixel centre. For a (0, 0), b (4, 0), c (0, 4) and centre
            // (1, 1) the area is 16 and the weights are 0.5, 0.25 and 0.25. A negative weight
            // means the centre is outside; zero, on an edge, still counts.
            const double l1 = ((b.x - cx) * (c.y - cy) - (b.y - cy) * (c.x - cx)) / area;
            const double l2 = ((c.x - cx) * (a.y - cy) - (c.y - cy) * (a.x - cx)) / area;
            const double l3 = 1 - l1 - l2;
            if (l1 < 0 || l2 < 0 || l3 < 0)
                continue;
            const double z = l1 * a.z + l2 * b.z + l3 * c.z;
            if (z < bestDepth) {
                bestDepth = z;
                best.kind = PickResult::Triangle;
                best.node = m.node;
                best.object = m.object;
                best.pointIndex = ti;
                Vec3d local = Vec3d::Zero();
                const double wts[3] = {l1, l2, l3};
                for (int k = 0; k < 3; ++k) {
                    const Point3dC &v = verts[tris[ti][size_t(k)]];
                    local += wts[k] * Vec3d(v.x, v.y, v.z);
                }
                best.world = (m.toWorld * local.homogeneous()).head<3>();
                best.pixelDistance = 0;
            }
        }
    }

    // Searches the full octree whatever selectNodes chose, so a point left out by the budget can
    // still be picked.
    for (const ScenePointSet &s : scene.pointSets) {
        const Mat4d mvp = vp * s.toWorld;
        const auto &nodes = s.cloud->nodes();
        const auto &pts = s.cloud->points();
        std::vector<uint32_t> stack{0};
        while (!stack.empty()) {
            const LodNode &n = nodes[stack.back()];
            stack.pop_back();
            // Skip nodes whose screen rectangle misses the pick circle.
            double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
            bool behind = false;
            for (int i = 0; i < 8; ++i) {
                Vec4d c = mvp * Vec4d((i & 1) ? n.bmax[0] : n.bmin[0], (i & 2) ? n.bmax[1] : n.bmin[1],
                                      (i & 4) ? n.bmax[2] : n.bmin[2], 1.0);
                // A corner at or behind the eye has no usable window position, so the rectangle is
                // given up and the node is searched rather than skipped.
                if (c.w() <= 1e-12) {
                    behind = true;
                    break;
                }
                double x = (c.x() / c.w() + 1) * 0.5 * w, y = (1 - c.y() / c.w()) * 0.5 * h;
                x0 = std::min(x0, x); x1 = std::max(x1, x);
                y0 = std::min(y0, y); y1 = std::max(y1, y);
            }
            // The box holds the whole subtree, so skipping here drops the children as well.
            if (!behind && (cx + radius < x0 || cx - radius > x1 || cy + radius < y0 || cy - radius > y1))
                continue;
            for (uint64_t i = n.first; i < n.first + n.count; ++i) {
                const Point3dC &q = pts[i];
                Projected p = project(mvp, Vec3d(q.x, q.y, q.z), w, h);
                if (!p.front)
                    continue;
                double d = std::hypot(p.x - cx, p.y - cy);
                // Nearest depth wins, and equal depths go to the point closer to the pick. A
                // triangle hit sets pixelDistance to 0, so a point at exactly its depth does not
                // replace it.
                if (d <= radius && (p.z < bestDepth || (p.z == bestDepth && d < best.pixelDistance))) {
                    bestDepth = p.z;
                    best.kind = PickResult::Point;
                    best.node = s.node;
                    best.object = s.object;
                    // Building the octree reordered the points, so i is translated back to the
                    // caller's index.
                    best.pointIndex = s.cloud->sourceIndex(i);
                    best.world = (s.toWorld * Vec3d(q.x, q.y, q.z).homogeneous()).head<3>();
                    best.pixelDistance = d;
                }
            }
            for (int c = 0; c < n.childCount; ++c)
                stack.push_back(uint32_t(n.firstChild + c));
        }
    }
    return best;
}

} // namespace Zy3dv4m8p0i23502t0
