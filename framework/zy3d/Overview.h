#pragma once
// What an overview map draws besides the content: the compass, the grid, the
// five orthographic map images of the content, the clickable mode buttons and
// the scale, and the overview's navigation handler.
#include "CameraHandlers.h"
#include "Overlay.h"
#include "_3Mesh.h"

#include <QImage>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace Zy3dv4m8p0i23502t0 {

class OglViewer;
class _3Root;

// ---------------------------------------------------------------- compass

// A compass rose in a corner of the frame: its needle points along the
// world's +Y as the camera sees it. One default instance per viewer, made
// (hidden) on first use and kept among the viewer's overlays.
class ZY3D_EXPORT _3Compass : public OverlayImage {
public:
    static constexpr int kSize = 56;
    _3Compass();
    static std::shared_ptr<_3Compass> getDefaultInstance(OglViewer &viewer, bool create = true);
    static void setDefaultInstanceVisible(OglViewer &viewer, bool visible);
    // Screen angle of north (radians, counter-clockwise from the frame's up).
    static double northAngle(const Camera &camera);
    using OverlayImage::paint;
    void paint(QPainter &painter, const QSize &frame, const Camera &camera) override;
};

// ---------------------------------------------------------------- grid

// Lines of a square grid in a horizontal plane, 10 cells to the side, with a
// cell size of a power of ten. Placed under the content (at its lowest z,
// centred on it) or, attached to a camera, centred under the camera's view
// centre and sized by the width it sees. One default instance per display
// graph: a child of the root, hidden until shown.
class ZY3D_EXPORT _3Grid : public _3Lines {
public:
    static std::shared_ptr<_3Grid> create() { return std::shared_ptr<_3Grid>(new _3Grid); }
    const char *className() const override { return "_3Grid"; }
    ~_3Grid() override;

    // The root's grid (made hidden and added when `create` and missing).
    static std::shared_ptr<_3Grid> getDefaultInstance(_3Root &root, bool create = true);
    // Shows or hides the default grid and lays it out anew; the caller holds
    // the viewer's render write lock.
    static void setDefaultInstanceVisible(_3Root &root, bool visible);

    // Lays the lines out for a centre and the width they should cover.
    void layout(const Vec3d &center, double width);
    // Under the content of the graph it belongs to (its own lines left out).
    void layoutUnderContent();
    double cellSize() const { return m_cell; }
    Vec3d center() const { return m_center; }

    // Follows the camera (null: stays where it is).
    void attachToCamera(const std::shared_ptr<Camera> &camera);
    bool isAttachedToCamera() const { return bool(m_camera.lock()); }
    // The cell size for a width: the power of ten giving 5 to 50 cells.
    static double cellSizeFor(double width);

protected:
    _3Grid();

private:
    class Follower;
    void followCamera(const Camera &camera);
    std::weak_ptr<Camera> m_camera;
    std::unique_ptr<Follower> m_follower;
    double m_cell = 1.0;
    double m_z = 0.0;
    Vec3d m_center{0, 0, 0};
};

// ---------------------------------------------------------------- maps

// One orthographic picture of the content and the rectangle in space it
// covers (corners: top-left, top-right, bottom-right, bottom-left as seen),
// set back behind the content along the viewing direction.
struct ZY3D_EXPORT OverviewMapImage {
    QImage image;
    Vec3d direction{0, 0, -1};
    std::array<Vec3d, 4> corners{};
    bool isNull() const { return image.isNull(); }
};

// The five pictures: from above and from the four sides.
class ZY3D_EXPORT OverviewMapData {
public:
    enum Direction { Top = 0, Left = 1, Right = 2, Back = 3, Front = 4 };
    // Viewing directions of the five pictures (Top (0, 0, -1), Left (1, 0, 0),
    // Right (-1, 0, 0), Back (0, -1, 0), Front (0, 1, 0)); up is +Z on the
    // sides and +Y from above.
    static Vec3d directionOf(int direction);
    static Vec3d upOf(int direction);
    const OverviewMapImage &getTopMap() const { return m_maps[Top]; }
    const OverviewMapImage &getLeftMap() const { return m_maps[Left]; }
    const OverviewMapImage &getRightMap() const { return m_maps[Right]; }
    const OverviewMapImage &getBackMap() const { return m_maps[Back]; }
    const OverviewMapImage &getFrontMap() const { return m_maps[Front]; }
    const OverviewMapImage &map(int direction) const { return m_maps.at(size_t(direction)); }
    bool isEmpty() const;
    // Renders the five pictures of what is drawable below `content` (point
    // sets, meshes, lines; maps and grids left out) with an offscreen viewer
    // of its own, the longer side `maxSide` pixels. The caller holds neither
    // a render lock nor the model lock; empty data without content or GL.
    // Changes whenever what `render` would draw changes (nodes, their data,
    // their places); the same otherwise.
    static uint64_t contentSignature(_3Object &content);
    static OverviewMapData render(_3Object &content, int maxSide = 512, const QColor &background = QColor(0, 0, 0, 0));

private:
    friend class OverviewMapJob;
    std::array<OverviewMapImage, 5> m_maps;
};

// The five pictures of `content` drawn beside the caller: what to draw is
// copied and the offscreen viewer made here, on the calling thread (the
// user-interface thread: the viewer's surface belongs to it), and the
// pictures are drawn on a thread of the job's own, which calls `done` once
// they are (also when there is nothing to draw). The caller takes the data
// and drops the job on its own thread; dropping it earlier stops the
// drawing after the picture under way. The caller holds the content's read
// lock while the job is made, and neither lock afterwards.
class ZY3D_EXPORT OverviewMapJob {
public:
    OverviewMapJob(_3Object &content, int maxSide, const QColor &background, std::function<void()> done = {});
    ~OverviewMapJob();
    OverviewMapJob(const OverviewMapJob &) = delete;
    OverviewMapJob &operator=(const OverviewMapJob &) = delete;
    bool ready() const;
    // Waits for the pictures; empty data without content or GL, or when a
    // picture could not be drawn.
    OverviewMapData take();

private:
    struct State;
    std::unique_ptr<State> d;
};

// The map of one direction drawn as a picture laid on a rectangle behind
// the content. The overview shows one of the five at a time.
class ZY3D_EXPORT _3OverviewMap : public _3Mesh {
public:
    static std::shared_ptr<_3OverviewMap> create() { return std::shared_ptr<_3OverviewMap>(new _3OverviewMap); }
    const char *className() const override { return "_3OverviewMap"; }
    const OverviewMapData &getOverviewMapData() const { return m_data; }
    // New pictures; the active direction's picture is shown again.
    void setOverviewMapData(OverviewMapData data);
    // Shows one of the data's pictures (a null picture shows nothing).
    void setActiveMap(const OverviewMapImage &map);
    // The direction of the picture shown (-1: none).
    int activeDirection() const { return m_active; }
    // The graph version the pictures were made from (kept by the caller).
    uint64_t contentVersion() const { return m_contentVersion; }
    void setContentVersion(uint64_t v) { m_contentVersion = v; }

protected:
    _3OverviewMap() = default;

private:
    OverviewMapData m_data;
    int m_active = OverviewMapData::Top;
    uint64_t m_contentVersion = 0;
};

// ---------------------------------------------------------------- overlays

// A button over the frame: drawn anew from its state every frame, clicked
// through the overview's navigation handler.
class ZY3D_EXPORT OverviewButtonOverlay : public OverlayImage {
public:
    static constexpr int kSize = 24;
    OverviewButtonOverlay(POSITION_ALIGNMENT alignment, const QPoint &position);
    void setOnClick(std::function<void()> f) { m_onClick = std::move(f); }
    // Runs the click action; false without one.
    bool click();
    int state() const { return m_state.load(); }
    void setState(int s) { m_state = s; }
    using OverlayImage::paint;
    void paint(QPainter &painter, const QSize &frame, const Camera &camera) override;

protected:
    virtual void drawIcon(QPainter &painter, const QRect &r) = 0;

private:
    std::function<void()> m_onClick;
    std::atomic<int> m_state{0};
};

// State: 0 FollowMe (a target), 1 Navigate (a hand's arrows).
class ZY3D_EXPORT OverviewNavigationModeOverlay : public OverviewButtonOverlay {
public:
    using OverviewButtonOverlay::OverviewButtonOverlay;

protected:
    void drawIcon(QPainter &painter, const QRect &r) override;
};

// State: 1 while the grid is shown.
class ZY3D_EXPORT OverviewGridOverlay : public OverviewButtonOverlay {
public:
    using OverviewButtonOverlay::OverviewButtonOverlay;

protected:
    void drawIcon(QPainter &painter, const QRect &r) override;
};

class ZY3D_EXPORT OverviewViewAllOverlay : public OverviewButtonOverlay {
public:
    using OverviewButtonOverlay::OverviewButtonOverlay;

protected:
    void drawIcon(QPainter &painter, const QRect &r) override;
};

// State: the viewing direction 0 to 4 (T, L, R, B, F).
class ZY3D_EXPORT OverviewCameraDirectionModeOverlay : public OverviewButtonOverlay {
public:
    using OverviewButtonOverlay::OverviewButtonOverlay;
    static QString letterOf(int direction);

protected:
    void drawIcon(QPainter &painter, const QRect &r) override;
};

// A scale bar: the longest round length (1, 2 or 5 times a power of ten)
// that fits the overlay's width at the camera's document distance, with its
// text.
class ZY3D_EXPORT ScaleOverlay : public OverlayImage {
public:
    ScaleOverlay(const QSize &size, const QPoint &position, POSITION_ALIGNMENT alignment);
    // The bar's length in world units and in pixels for a view.
    static double barLength(double worldPerPixel, int maxPixels, int *pixels = nullptr);
    static QString lengthText(double length);
    using OverlayImage::paint;
    void paint(QPainter &painter, const QSize &frame, const Camera &camera) override;
};

// ---------------------------------------------------------------- input

// The overview's navigation: a left press on a button overlay clicks it; the
// wheel zooms; a drag pans the map unless the map follows a camera (the
// follow flag), where the next camera change would undo the pan anyway.
class ZY3D_EXPORT OverviewNavigationHandler : public NavigationHandler {
public:
    explicit OverviewNavigationHandler(int id = 26) : NavigationHandler(id) {}
    uint8_t follow = 0;
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    // The button overlay under a widget point, or null.
    static OverviewButtonOverlay *buttonAt(OglViewer &viewer, const QPoint &p);

protected:
    void drag(OglViewer &viewer, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, QPoint delta) override;
};

} // namespace Zy3dv4m8p0i23502t0
