#pragma once
// What one frame draws, copied out of the display graph under the render
// read lock, and the work done on it without any lock: choosing the octree
// nodes within the point budget, and picking.
#include "_3Mesh.h"
#include "_3Root.h"
#include <QImage>

namespace Zy3dv4m8p0i23502t0 {

struct ScenePointSet {
    std::shared_ptr<const PointCloud> cloud;
    Mat4d toWorld = Mat4d::Identity();
    bool hasOverride = false;
    uint32_t overrideRgba = 0;
    float pointSize = 1;
    int layer = 0;
    const _3Object *node = nullptr;
    const void *object = nullptr;
};

struct SceneLines {
    std::vector<Vec3d> world; // segment end points
    QColor color;
    int layer = 0;
    const _3Object *node = nullptr;
    const void *object = nullptr;
};

struct SceneMesh {
    std::shared_ptr<const MeshData> mesh;
    std::shared_ptr<const MeshTexture> texture; // null: vertex colours
    Mat4d toWorld = Mat4d::Identity();
    bool hasOverride = false;
    uint32_t overrideRgba = 0;
    int layer = 0;
    const _3Object *node = nullptr;
    const void *object = nullptr;
};

// Half the diagonal of a label's marker, in pixels.
constexpr double kMarkerRadius = 5.0;

struct SceneLabel {
    Vec3d world;
    QString text;
    QColor bg, fg;
    const _3Object *node = nullptr;
    const void *object = nullptr;
    std::optional<QColor> marker; // drawn at the point itself
};

struct SceneLayer {
    enum Kind { Main, StoreDepth, FillGaps, Merge, Plain };
    Kind kind = Main;
    bool copyToBack = false;
    bool fillEnabled = true;
    int first = -1, second = -1; // merge inputs (layer indices)
    const _3Object *node = nullptr;
};

struct RenderScene {
    std::unique_ptr<Camera> camera;
    QColor bgTop, bgBottom;
    float pointSize = 1;
    std::vector<SceneLayer> layers; // layer 0 is the frame itself
    std::vector<ScenePointSet> pointSets;
    std::vector<SceneLines> lines;
    std::vector<SceneMesh> meshes;
    std::vector<SceneLabel> labels;
    Box3d worldBox;
    uint64_t graphVersion = 0;
    int width = 0, height = 0;

    // Copies the visible graph (caller holds the render lock).
    static std::shared_ptr<RenderScene> fromRoot(_3Root &root, int width, int height);
    // Near and far distances that hold the whole scene.
    void clipping(const Camera &cam, double &nearDist, double &farDist) const;
    Mat4d viewProjection(const Camera &cam) const;
};

struct NodeRef {
    uint32_t set;
    uint32_t node;
};

struct NodeSelection {
    std::vector<NodeRef> nodes; // highest priority first; parents before children
    uint64_t points = 0;        // points of the selected nodes
    uint64_t visiblePoints = 0; // points of the point sets in view
};

// Chooses octree nodes by their size on screen until the budget is spent.
ZY3D_EXPORT NodeSelection selectNodes(const RenderScene &scene, const Camera &camera, uint64_t budget,
                                      size_t maxNodes);

struct ZY3D_EXPORT PickResult {
    enum Kind { None, Point, Label, Line, Triangle };
    Kind kind = None;
    const _3Object *node = nullptr; // valid while the graph is unchanged
    const void *object = nullptr;   // the model object of the node
    uint64_t pointIndex = 0;        // index in the point set's input order (a mesh: the triangle)
    Vec3d world{0, 0, 0};           // picked position, world frame
    double pixelDistance = 0;
    bool hit() const { return kind != None; }
};

// Picks at a pixel (column, row from the top): labels first, then lines,
// mesh triangles covering the pixel and the nearest point to the camera
// within the radius (in pixels), by depth.
ZY3D_EXPORT PickResult pickScene(const RenderScene &scene, const Camera &camera, int px, int py, double radius);

} // namespace Zy3dv4m8p0i23502t0
