/*
 * Draws a map of what the active 3-D view shows, with that view's camera marked on it. The list
 * listener hands over the view to follow; a camera observer raises a flag and wakes the event
 * loop, and the next idle turn updates the marker and redraws. The map's pictures come from a
 * separate job, which the idle turn starts when the content's signature has changed and takes in
 * when it is ready. The placing, marking and scaling methods expect the caller to hold this
 * viewer's write lock. destroyWindow takes the helpers down before the window goes.
 */
#include <QCoreApplication>
#include <QDockWidget>
#include <QMouseEvent>
#include <QWidget>

#include "view3d/AppOverView.h"

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/Overview.h>
#include <zy3d/_3Root.h>
#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zybase/ZyClass.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/IdleManager.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Object.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <zybase/QueuedCall.h>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;

ZY_IMPLEMENT_CLASS(CAppOverView, CApp3dView, u"CAppOverView")

// Class records of the overview's two observers, known by name from
// start-up on (they are no framework nodes: nothing is made from them).
[[maybe_unused]] const Zy::ZyClass *const s_observerRecords[] = {
    [] {
        static Zy::ZyClass record(u"OverviewCameraObserver", nullptr, Zy::getResourceModule());
        return &record;
    }(),
    [] {
        static Zy::ZyClass record(u"OverviewViewerListener", nullptr, Zy::getResourceModule());
        return &record;
    }(),
};

// Marks the overview's pending camera change; the idle update acts on it.
class OverviewCameraObserver : public Z3::CameraObserver {
public:
    explicit OverviewCameraObserver(CAppOverView *view) : overview(view) {}
    void cameraChanged(Z3::Camera *) override
    {
        CAppOverView *o = overview.load();
        // With the flag up the next idle turn covers this change as well, so a hundred changes in
        // a row post one call.
        if (!o || o->m_cameraChangePending)
            return;
        o->m_cameraChangePending = true;
        // A change made outside the event loop's own work still gets its
        // idle turn: any event counts as activity.
        if (QCoreApplication *app = QCoreApplication::instance())
            Zy::invokeQueued(app, [] {});
    }
    std::atomic<CAppOverView *> overview; // null once the overview is gone
};

// Passes idle turns on to the overview. The overview clears the pointer before letting the handler
// go, and the destructor leaves the idle manager, so no later turn reaches an overview being taken
// down.
class OverviewIdleHandler : public Zy::IdleHandler {
public:
    explicit OverviewIdleHandler(CAppOverView *view) : overview(view) {}
    ~OverviewIdleHandler() override { unregisterAtIdleManager(); }
    // Never asks for another turn: a camera change wakes the loop itself.
    bool onIdle() override
    {
        if (CAppOverView *o = overview.load())
            o->onIdle();
        return false;
    }
    std::atomic<CAppOverView *> overview;
};

// Follows the active 3-D view.
class OverviewViewerListener : public Zy::ViewerListListener {
public:
    explicit OverviewViewerListener(CAppOverView *view) : overview(view) {}
    void viewerListChanged() override
    {
        if (!overview)
            return;
        Zy::BaseViewer *active = Zy::BaseViewer::getActiveViewer(nullptr, Zy::BaseWindowDef::Type3d, 0);
        // A view whose window is gone is no longer shown anywhere.
        auto *view = dynamic_cast<CApp3dView *>(active);
        overview->followViewer(view && view->getWindow() ? view : nullptr);
    }
    CAppOverView *overview;
};

// Double clicks on the map (not on its buttons) move the followed camera.
class CAppOverView::InputFilter : public QObject {
public:
    InputFilter(CAppOverView *view, QObject *parent) : QObject(parent), m_view(view) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize) {
            // The map is scaled to the new size once the viewer has it.
            m_view->m_resized = true;
            if (QCoreApplication *app = QCoreApplication::instance())
                Zy::invokeQueued(app, [] {});
            return false;
        }
        if (e->type() != QEvent::MouseButtonDblClick)
            return false;
        auto *m = static_cast<QMouseEvent *>(e);
        const QPoint p = m->position().toPoint();
        Z3::OglViewer *ogl = m_view->getOglViewer();
        if (m->button() == Qt::LeftButton && ogl && !Z3::OverviewNavigationHandler::buttonAt(*ogl, p))
            m_view->onDoubleClick(p);
        return false; // the handlers see it too
    }

private:
    CAppOverView *m_view; // the window dies before the view
};

namespace {

// Looks at the root's direct children and returns the first map, or null. The callers hold their
// viewer's lock while the list is walked.
std::shared_ptr<Z3::_3OverviewMap> findOverviewMap(Z3::_3Object &root)
{
    for (const auto &c : root.children())
        if (auto m = std::dynamic_pointer_cast<Z3::_3OverviewMap>(c))
            return m;
    return nullptr;
}

// The result refers into the data given, so take it from data that stays, such as the map's own,
// and not from a temporary. Top and unknown modes share the default.
const Z3::OverviewMapImage &mapOfMode(const Z3::OverviewMapData &data, int mode)
{
    switch (mode) {
    case CAppOverView::Left: return data.getLeftMap();
    case CAppOverView::Right: return data.getRightMap();
    case CAppOverView::Back: return data.getBackMap();
    case CAppOverView::Front: return data.getFrontMap();
    default: return data.getTopMap();
    }
}

// The direction button indexes this list with (mode + 1) % 5, so the order must be that of the
// mode numbers. From mode 4 it gives 0, and the round starts again at Top.
const char16_t *const kDirectionCommands[] = {u"Overview:SetCamDirMode#Top", u"Overview:SetCamDirMode#Left",
                                              u"Overview:SetCamDirMode#Right", u"Overview:SetCamDirMode#Back",
                                              u"Overview:SetCamDirMode#Front"};

} // namespace

CAppOverView::CAppOverView() : CApp3dView(TypeOverviewMap)
{
    setViewerRole(RoleOverviewMap);
}

CAppOverView::~CAppOverView()
{
    if (m_idleHandler)
        m_idleHandler->overview = nullptr;
    m_idleHandler.reset();
    m_viewerListener.reset();
    dropCameraObserver();
}

QWidget *CAppOverView::createViewerWindow(QWidget *parent)
{
    // The overview's own navigation instead of the examining default.
    if (!getNavigationHandler())
        setNavigationHandler(std::make_shared<Z3::OverviewNavigationHandler>());
    QWidget *w = CApp3dView::createViewerWindow(parent);
    Z3::OglViewer *ogl = getOglViewer();
    if (!w || !ogl)
        return w;
    {
        // fitScale acts on an orthographic camera and leaves others alone, so with a perspective
        // camera the map would not be scaled to its content.
        Z3::AllocPlova lock(ogl, Z3::AllocPlova::WriteContext);
        ogl->getRoot()->setPerspective(false);
    }
    Z3::_3Compass::setDefaultInstanceVisible(*ogl, true);
    m_cameraDirectionMode = Top;
    m_navigationMode = FollowMe;
    if (!hasOwnEventHandlerStack())
        setOwnEventHandlerStack(std::make_shared<Zy::EventHandlerStack>());
    if (!getEventHandlerStack())
        resetToContextEventHandlerStack();
    bindInputStack();
    initTopView();
    pushNavigationHandler();

    using A = Z3::OverlayImage;
    m_navOverlay = std::make_shared<Z3::OverviewNavigationModeOverlay>(A::TOP_LEFT, QPoint(5, -29));
    // Five pixels lie between neighbours: a button at x 5 that is 30 wide puts the next one at 5 +
    // 30 + 5 = 40, on the same y.
    const auto nextTo = [](const Z3::OverlayImage &o) {
        return QPoint(o.getAlignmentPosition().x() + o.getSize().width() + 5, o.getAlignmentPosition().y());
    };
    m_gridOverlay = std::make_shared<Z3::OverviewGridOverlay>(A::TOP_LEFT, nextTo(*m_navOverlay));
    m_viewAllOverlay = std::make_shared<Z3::OverviewViewAllOverlay>(A::TOP_LEFT, nextTo(*m_gridOverlay));
    m_dirOverlay = std::make_shared<Z3::OverviewCameraDirectionModeOverlay>(A::BOTTOM_RIGHT, QPoint(0, 0));
    m_dirOverlay->setAlignmentPosition(QPoint(-m_dirOverlay->getSize().width(), -m_dirOverlay->getSize().height()));
    m_scaleOverlay = std::make_shared<Z3::ScaleOverlay>(QSize(80, 40), QPoint(5, 5), A::BOTTOM_LEFT);
    m_navOverlay->setOnClick([this] {
        runCommand(m_navigationMode == FollowMe ? u"Overview:SetNavigationMode#Navigate"
                                                : u"Overview:SetNavigationMode#FollowMe");
    });
    m_gridOverlay->setOnClick([this] {
        runCommand(m_gridOverlay->state() ? u"Overview:HideGrid" : u"Overview:ShowGrid");
    });
    m_viewAllOverlay->setOnClick([this] { runCommand(u"Overview:ViewAll"); });
    m_dirOverlay->setOnClick([this] { runCommand(kDirectionCommands[(m_cameraDirectionMode + 1) % 5]); });
    addOverlay(m_navOverlay);
    addOverlay(m_gridOverlay);
    addOverlay(m_viewAllOverlay);
    addOverlay(m_dirOverlay);
    addOverlay(m_scaleOverlay);
    syncOverlays();
    // A docked pane would open as a strip, the buttons cut off.
    w->setMinimumSize(usableSize());

    m_idleHandler = std::make_unique<OverviewIdleHandler>(this);
    m_idleHandler->registerAtIdleManager();
    m_viewerListener = std::make_unique<OverviewViewerListener>(this);
    w->installEventFilter(new InputFilter(this, w));
    QObject::connect(ogl, &Z3::OglViewer::frameReady, w, [this] { onFrameShown(); }, Qt::QueuedConnection);
    return w;
}

namespace {
constexpr int kButtonGap = 8;
}

// Gives the heights that the buttons take at the top and the bottom edge, a gap included, for
// fitScale to keep clear.
std::pair<int, int> CAppOverView::buttonRows() const
{
    if (!m_navOverlay || !m_gridOverlay || !m_viewAllOverlay || !m_dirOverlay || !m_scaleOverlay)
        return {0, 0};
    int topBottom = 0;
    // QRect::bottom() is the last row inside, hence the + 1: y 5 and height 24 give 28, then 29,
    // and with the gap of 8 the row takes 37.
    for (const Z3::OverlayImage *o : {static_cast<const Z3::OverlayImage *>(m_navOverlay.get()),
                                      static_cast<const Z3::OverlayImage *>(m_gridOverlay.get()),
                                      static_cast<const Z3::OverlayImage *>(m_viewAllOverlay.get())})
        topBottom = std::max(topBottom, QRect(o->topLeftIn(QSize()), o->getSize()).bottom() + 1);
    const int bottom = std::max(m_scaleOverlay->getSize().height() + m_scaleOverlay->getAlignmentPosition().y(),
                                m_dirOverlay->getSize().height());
    return {topBottom + kButtonGap, bottom + kButtonGap};
}

// The smallest window in which the buttons do not meet and the map keeps its side of 160. With a
// top row ending at x 120 and y 29, a scale reaching 85 by 45 and a direction button of 60 by 60,
// the width is max(128, 153, 160) = 160 and the height 29 + 8 + 160 + 8 + 60 = 265.
QSize CAppOverView::usableSize() const
{
    if (!m_navOverlay || !m_gridOverlay || !m_viewAllOverlay || !m_dirOverlay || !m_scaleOverlay)
        return {};
    // The map between the rows of buttons shows a useful part of the site.
    constexpr int kMapSide = 160, kGap = kButtonGap;
    int topRight = 0, topBottom = 0;
    for (const Z3::OverlayImage *o : {static_cast<const Z3::OverlayImage *>(m_navOverlay.get()),
                                      static_cast<const Z3::OverlayImage *>(m_gridOverlay.get()),
                                      static_cast<const Z3::OverlayImage *>(m_viewAllOverlay.get())}) {
        const QRect r(o->topLeftIn(QSize()), o->getSize());
        topRight = std::max(topRight, r.x() + r.width());
        topBottom = std::max(topBottom, r.y() + r.height());
    }
    // The bottom row: the scale from the left edge, the direction button
    // at the right.
    const QSize scale = m_scaleOverlay->getSize() + QSize(m_scaleOverlay->getAlignmentPosition().x(),
                                                          m_scaleOverlay->getAlignmentPosition().y());
    const QSize dir = m_dirOverlay->getSize();
    const int width = std::max({topRight + kGap, scale.width() + kGap + dir.width(), kMapSide});
    const int height = topBottom + kGap + kMapSide + kGap + std::max(scale.height(), dir.height());
    return {width, height};
}

void CAppOverView::updateTitle()
{
    // Whatever the followed view shows, the map is named after the command
    // that opens it (its short text).
    const QString command = Zy::getResourceModule()->loadString(45552).value_or(QString());
    // Takes what follows the first line break, so a text of two lines gives its second. A text
    // without a break, or a missing one, comes out empty and gets the fixed title.
    QString title = command.section(QLatin1Char('\n'), 1).trimmed();
    if (title.isEmpty())
        title = QStringLiteral("Overview Map");
    if (getViewerName().toQString() != title)
        setViewerName(Zy::String(title));
    CApp3dView::updateTitle();
    for (QWidget *p = getWindow(); p; p = p->parentWidget())
        if (auto *dock = qobject_cast<QDockWidget *>(p)) {
            dock->setWindowTitle(titleText());
            break;
        }
}

void CAppOverView::onFocusIn()
{
    CApp3dView::onFocusIn();
    pushNavigationHandler();
}

// Replaces the top handler and does not pile up: a stack of two is popped to one and pushed back
// to two, while a lone bottom handler is kept. The new handler takes its follow value from the
// mode at this moment, so setNavigationMode calls this after changing the mode.
void CAppOverView::pushNavigationHandler()
{
    auto stack = getEventHandlerStack();
    if (!stack)
        return;
    if (stack->size() > 1)
        stack->pop();
    auto handler = std::make_shared<Z3::OverviewNavigationHandler>();
    handler->follow = m_navigationMode == FollowMe ? 1 : 0;
    stack->push(handler);
}

// The order of the checks matters: m_followed is looked up in the viewer list first and is
// dereferenced only after it was found there.
CApp3dView *CAppOverView::followedViewer() const
{
    // Guarded: a view whose window went (or a new view at its address) is
    // never reached through the old handle.
    if (!m_followed || !m_followedWindow || getViewerIndex(m_followed) == -1 ||
        m_followed->getWindow() != m_followedWindow.data())
        return nullptr;
    return m_followed;
}

std::shared_ptr<Z3::Camera> CAppOverView::getFollowedCamera() const
{
    std::shared_ptr<Z3::OglViewer> v = m_followedViewer.lock();
    if (!v || !followedViewer())
        return nullptr;
    auto root = v->getRoot();
    return root ? root->getCamera() : nullptr;
}

// The observer is cut off before it is taken from the viewer, so a call that comes in late finds
// null. It was registered by its bare address, hence it must be removed before it is freed; a
// viewer that has gone needs no removal.
void CAppOverView::dropCameraObserver()
{
    if (m_cameraObserver) {
        m_cameraObserver->overview = nullptr;
        if (std::shared_ptr<Z3::OglViewer> v = m_followedViewer.lock())
            v->rmCameraObserver(m_cameraObserver.get());
        m_cameraObserver.reset();
    }
    m_followedViewer.reset();
}

// Called with null it still has work to do while m_showsFollowed is set: when the followed window
// has closed, followedViewer() is already null but the old objects are still in this view.
void CAppOverView::followViewer(CApp3dView *view)
{
    // Following the same view again changes nothing, unless its camera could
    // not be observed the last time (its window was not made yet).
    if (view ? view == followedViewer() && m_cameraObserver : !followedViewer() && !m_showsFollowed)
        return;
    dropCameraObserver();
    m_followedMarker.reset();
    m_followed = view;
    m_followedWindow = view ? view->getWindow() : nullptr;
    clearViewObjects();
    m_showsFollowed = view != nullptr;
    if (!view) {
        setObject(nullptr);
        return;
    }
    std::shared_ptr<Z3::OglViewer> followed = view->sharedOglViewer();
    Z3::OglViewer *own = getOglViewer();
    // Leaves m_cameraObserver empty, which is what makes the next call with the same view try
    // again.
    if (!followed || !own) {
        setObject(nullptr);
        return;
    }
    m_cameraObserver = std::make_shared<OverviewCameraObserver>(this);
    followed->addCameraObserver(m_cameraObserver.get());
    m_followedViewer = followed;
    if (QWidget *fw = view->getWindow()) {
        // The observer goes with the followed view's window.
        QObject::connect(fw, &QObject::destroyed, getWindow(), [this] {
            dropCameraObserver();
            m_followed = nullptr;
            // Follow what is active now (or nothing), as the list listener does.
            Zy::ViewerListListener::notifyListChanged();
        });
    }
    Zy::SmartPtr<Zy::Object> shown;
    {
        Zy::AllocMain lock(true);
        shown = view->getObject();
    }
    if (shown) {
        addObject(shown);
        setObject(shown.get());
    }
    own->setGapFillingPostProcessingEnabled(false);
    {
        Z3::AllocPlova lock(own, Z3::AllocPlova::WriteContext);
        auto root = own->getRoot();
        root->addChild(Z3::_3OverviewMap::create());
        if (std::shared_ptr<Z3::Camera> followedCamera = followed->getRoot()->getCamera()) {
            // A copy, not the followed camera itself: it belongs to this viewer's graph and
            // changes under this viewer's lock, in syncMarker.
            m_followedMarker = followedCamera->clone();
            root->addChild(Z3::_3CameraVisualizer::create(m_followedMarker));
        }
    }
    // A signature other than 0 now counts as changed, so an idle turn has the new content drawn.
    m_mapVersion = 0;
    refocus(true);
    redrawOverview();
}

// In FollowMe the target is the followed camera's position. In Navigate it is the point on this
// camera's own axis at the followed camera's depth, so the map does not slide sideways: from (0,
// 0, 100) looking along (0, 0, -1), with the followed camera at (30, 40, 10), the depth is 90 and
// the target (0, 0, 10). With a camera missing it is the origin.
Z3::Vec3d CAppOverView::computeTarget() const
{
    std::shared_ptr<Z3::Camera> followed = getFollowedCamera();
    if (!followed)
        return Z3::Vec3d(0, 0, 0);
    const Z3::Vec3d p = followed->getCamPos();
    if (m_navigationMode == FollowMe)
        return p;
    Z3::OglViewer *own = getOglViewer();
    std::shared_ptr<Z3::Camera> cam = own ? own->getCamera() : nullptr;
    if (!cam)
        return Z3::Vec3d(0, 0, 0);
    const Z3::Vec3d q = cam->getCamPos();
    Z3::Vec3d d = cam->extractCamDir();
    if (d.norm() > 0)
        d.normalize();
    return q + (p - q).dot(d) * d;
}

// The steps depend on each other: the clipping gives the distance, the distance gives the
// position, and the scale is fitted last because it reads the axes of the turned camera.
void CAppOverView::placeCamera(const Z3::Vec3d &target)
{
    Z3::OglViewer *own = getOglViewer();
    auto root = own ? own->getRoot() : nullptr;
    std::shared_ptr<Z3::Camera> cam = root ? root->getCamera() : nullptr;
    if (!cam)
        return;
    const Z3::Vec3d dir = Z3::OverviewMapData::directionOf(m_cameraDirectionMode);
    // The depth range spans the content and the target either side of the
    // target, so that both always show.
    {
        Z3::PlovaBoundingBoxVisitor box;
        root->traverseVisitor(box, 1);
        double half = 1.0;
        if (box.getBBox().isValid())
            for (int i = 0; i < 8; ++i)
                half = std::max(half, std::abs((box.getBBox().corner(i) - target).dot(dir)));
        // A farthest corner 10 away along the axis makes half 10.5, near 0.105 and far 21.105. The
        // distance below is their mean, 10.605, so the content lies between depths 0.605 and
        // 20.605, inside the range.
        half *= 1.05;
        cam->setClipping(half * 0.01, half * 0.01 + 2 * half);
    }
    const Z3::ViewFrustum frustum = cam->getViewFrustum();
    const float dist = (float(frustum.getFarDist()) + float(frustum.getNearDist())) * 0.5f;
    const Z3::Vec3d position = target - dir * double(dist);
    Z3::Vec3d up(0, 0, 1);
    // From the top, z cannot serve as up. Navigate keeps the turn it has; otherwise the followed
    // view's heading points up the map, (3, 4, -5) becoming (0.6, 0.8, 0), and a view straight up
    // or down falls back to x.
    if (m_cameraDirectionMode == Top) {
        if (m_navigationMode == Navigate) {
            up = cam->extractCamUpDir();
        } else {
            Z3::Vec3d heading(1, 0, 0);
            if (std::shared_ptr<Z3::Camera> followed = getFollowedCamera())
                heading = followed->extractCamDir();
            heading.z() = 0;
            up = heading.norm() < 1e-9 ? Z3::Vec3d(1, 0, 0) : heading.normalized();
        }
    }
    cam->setCamPos(position);
    cam->setCamDir(dir, up);
    fitScale(target);
}

// Finds the world size of a pixel that fits the content's box around the target. Without a valid
// box the old scale stays.
void CAppOverView::fitScale(const Z3::Vec3d &target)
{
    Z3::OglViewer *own = getOglViewer();
    auto root = own ? own->getRoot() : nullptr;
    auto *cam = root ? dynamic_cast<Z3::OrthoCamera *>(root->getCamera().get()) : nullptr;
    if (!cam)
        return;
    Z3::PlovaBoundingBoxVisitor box;
    root->traverseVisitor(box, 1);
    if (!box.getBBox().isValid())
        return;
    const Z3::Vec3d right = cam->extractCamRightDir(), up = cam->extractCamUpDir();
    double halfW = 0, halfH = 0;
    for (int i = 0; i < 8; ++i) {
        const Z3::Vec3d d = box.getBBox().corner(i) - target;
        halfW = std::max(halfW, std::abs(d.dot(right)));
        halfH = std::max(halfH, std::abs(d.dot(up)));
    }
    const int w = std::max(1, own->getViewSizeX()), h = std::max(1, own->getViewSizeY());
    // The target sits in the middle; the content reaches no further than
    // the rows of buttons above and below it, with a small margin.
    const auto [top, bottom] = buttonRows();
    // The target is in the middle, so the taller row counts on both sides. A view of 400 by 300
    // with rows of 37 and 53 leaves 97 pixels up and 192 across; content reaching 50 sideways and
    // 30 upwards needs max(0.260, 0.309) * 1.05 = 0.325 a pixel, a height of about 97.4. The floor
    // of 16 keeps the divisors positive in a tiny window, and 1e-6 keeps the height above zero
    // when the box has no extent.
    const double halfRows = std::max(16.0, h * 0.5 - std::max(top, bottom));
    const double halfCols = std::max(16.0, w * 0.5 - kButtonGap);
    const double perPixel = std::max({halfW / halfCols, halfH / halfRows, 1e-6}) * 1.05;
    cam->setHeight(perPixel * h);
}

void CAppOverView::syncMarker()
{
    if (m_followedMarker)
        if (std::shared_ptr<Z3::Camera> followed = getFollowedCamera())
            m_followedMarker->assignFrom(*followed);
}

void CAppOverView::refocus(bool force)
{
    // The flag goes down before the camera is read, so a change that comes in meanwhile raises it
    // again for the next idle turn.
    m_cameraChangePending = false;
    if (m_navigationMode == Navigate && !force)
        return;
    if (Z3::OglViewer *own = getOglViewer()) {
        const Z3::Vec3d target = computeTarget();
        Z3::AllocPlova lock(own, Z3::AllocPlova::WriteContext);
        syncMarker();
        placeCamera(target);
    }
}

void CAppOverView::redrawOverview()
{
    ++m_redraws;
    // The followed camera's marker moves without a change of the graph.
    if (Z3::OglViewer *own = getOglViewer()) {
        own->requestDrawReset();
        own->update(true);
        // Renewed pictures are told once the latest placement is drawn.
        if (m_tellDrawnAfter)
            m_tellDrawnAfter = own->requestCount();
    }
}

// With the mark at 12, a frame that completes request 11 is passed over and the one for 12 writes
// the log line; the mark returns to 0, so later frames stay silent.
void CAppOverView::onFrameShown()
{
    Z3::OglViewer *own = getOglViewer();
    QWidget *w = getWindow();
    if (!m_tellDrawnAfter || !own || !w || own->completedRequest() < m_tellDrawnAfter)
        return;
    m_tellDrawnAfter = 0;
    // On the screen before it is told.
    w->repaint();
    Zy::Log::write(Zy::Log::Info, "Overview", __LINE__,
                   QStringLiteral("Overview map drawn in its pane of %1x%2").arg(w->width()).arg(w->height()));
}

void CAppOverView::frameContent()
{
    refocus(true);
    redrawOverview();
}

bool CAppOverView::startMapRenewal()
{
    Z3::OglViewer *own = getOglViewer();
    if (!own)
        return false;
    std::shared_ptr<Z3::_3Root> root = own->getRoot();
    // What to draw is copied under this viewer's read lock; the drawing
    // needs no lock (the copies share only data nobody changes in place).
    Zy::ReleaseAllocMain released;
    Z3::AllocPlova lock(own, Z3::AllocPlova::ReadContext);
    if (!findOverviewMap(*root))
        return false;
    // The signature is taken under the same lock as the copy, so it belongs to the content the job
    // draws; a later change gives another one and leads to another drawing.
    m_mapVersion = Z3::OverviewMapData::contentSignature(*root);
    m_mapJob = std::make_unique<Z3::OverviewMapJob>(*root, 512, QColor(44, 48, 58), [] {
        // Wakes the event loop for the idle turn that takes the pictures in.
        if (QCoreApplication *app = QCoreApplication::instance())
            Zy::invokeQueued(app, [] {});
    });
    return true;
}

// The job is given up before its result is judged, so an empty result does not block the next one.
// onIdle asks ready() first, whereas renewOverviewMap comes here straight from the start and
// relies on take() for the finished pictures.
bool CAppOverView::takeRenewedMap()
{
    Z3::OglViewer *own = getOglViewer();
    if (!own || !m_mapJob)
        return false;
    Z3::OverviewMapData data = m_mapJob->take();
    m_mapJob.reset();
    if (data.isEmpty())
        return false;
    std::shared_ptr<Z3::_3Root> root = own->getRoot();
    Z3::AllocPlova lock(own, Z3::AllocPlova::WriteContext);
    std::shared_ptr<Z3::_3OverviewMap> map = findOverviewMap(*root);
    if (!map)
        return false;
    map->setOverviewMapData(std::move(data));
    map->setActiveMap(mapOfMode(map->getOverviewMapData(), m_cameraDirectionMode));
    Z3::PlovaBoundingBoxVisitor box;
    root->traverseVisitor(box, 1);
    // The marker grows with the content: a box diagonal of 200 gives a length of 10, and the lower
    // bound keeps it above zero.
    for (const auto &c : root->children())
        if (auto *vis = dynamic_cast<Z3::_3CameraVisualizer *>(c.get()); vis && box.getBBox().isValid())
            vis->setLength(std::max(box.getBBox().size().norm() * 0.05, 1e-3));
    return true;
}

// Starts and takes in one call, without an idle turn between. A job under way is dropped first.
bool CAppOverView::renewOverviewMap()
{
    m_mapJob.reset();
    return startMapRenewal() && takeRenewedMap();
}

void CAppOverView::onIdle()
{
    Z3::OglViewer *own = getOglViewer();
    if (!own)
        return;
    if (followedViewer()) {
        uint64_t signature = 0;
        {
            Z3::AllocPlova lock(own, Z3::AllocPlova::ReadContext);
            signature = Z3::OverviewMapData::contentSignature(*own->getRoot());
        }
        // Taken in before a new start is considered: that frees the place, so a change made during
        // the job gets its own drawing started in this same turn.
        if (m_mapJob && m_mapJob->ready() && takeRenewedMap()) {
            m_cameraChangePending = true; // draw the new pictures
            m_tellDrawnAfter = 1; // set by the redraw below
        }
        // One drawing at a time: a change meanwhile is drawn after it.
        if (!m_mapJob && signature != m_mapVersion)
            startMapRenewal();
    }
    if (m_resized) {
        m_resized = false;
        // FollowMe has its camera placed anew, scale included, in the common step below; Navigate
        // is left out of that placing and is scaled and redrawn here.
        if (m_navigationMode == Navigate) {
            // Its own place kept; only the scale follows the window.
            {
                Z3::AllocPlova lock(own, Z3::AllocPlova::WriteContext);
                if (auto cam = own->getCamera())
                    fitScale(cam->getCamPos());
            }
            redrawOverview();
        } else {
            m_cameraChangePending = true;
        }
    }
    if (!m_cameraChangePending)
        return;
    m_cameraChangePending = false;
    {
        const Z3::Vec3d target = computeTarget();
        Z3::AllocPlova lock(own, Z3::AllocPlova::WriteContext);
        syncMarker();
        if (m_navigationMode != Navigate)
            placeCamera(target);
    }
    redrawOverview();
}

// The same mode or one out of range is ignored. In Navigate the target is found on the old viewing
// axis, before the camera turns, so the map swings about a place it already showed in its middle.
void CAppOverView::setCameraDirectionMode(int mode)
{
    if (mode == m_cameraDirectionMode || mode < Top || mode > Front)
        return;
    m_cameraDirectionMode = mode;
    if (Z3::OglViewer *own = getOglViewer()) {
        m_cameraChangePending = false;
        const Z3::Vec3d target = computeTarget();
        Z3::AllocPlova lock(own, Z3::AllocPlova::WriteContext);
        if (auto map = findOverviewMap(*own->getRoot()))
            map->setActiveMap(mapOfMode(map->getOverviewMapData(), mode));
        placeCamera(target);
    }
    syncOverlays();
    redrawOverview();
}

// Going over to Navigate leaves the camera where it is; going to FollowMe places it at once. The
// handler is renewed because it holds the mode it was made with.
void CAppOverView::setNavigationMode(int mode)
{
    if (mode == m_navigationMode || (mode != FollowMe && mode != Navigate))
        return;
    m_navigationMode = mode;
    m_cameraChangePending = false;
    if (mode != Navigate)
        if (Z3::OglViewer *own = getOglViewer()) {
            const Z3::Vec3d target = computeTarget();
            Z3::AllocPlova lock(own, Z3::AllocPlova::WriteContext);
            placeCamera(target);
        }
    syncOverlays();
    redrawOverview();
    pushNavigationHandler();
}

// Takes the read lock itself, and the callers come here after their write locks have ended.
// Overlays not made yet are skipped, and a missing grid counts as hidden.
void CAppOverView::syncOverlays()
{
    if (m_navOverlay)
        m_navOverlay->setState(m_navigationMode);
    if (m_dirOverlay)
        m_dirOverlay->setState(m_cameraDirectionMode);
    if (m_gridOverlay)
        if (Z3::OglViewer *own = getOglViewer()) {
            Z3::AllocPlova lock(own, Z3::AllocPlova::ReadContext);
            auto grid = Z3::_3Grid::getDefaultInstance(*own->getRoot(), false);
            m_gridOverlay->setState(grid && grid->isVisible() ? 1 : 0);
        }
}

// Reads the click's ray under this viewer's lock, then moves the followed camera under that
// viewer's own write lock; the two are held one after the other, not together.
void CAppOverView::onDoubleClick(const QPoint &point)
{
    CApp3dView *followedView = followedViewer();
    Z3::OglViewer *followedOgl = followedView ? followedView->getOglViewer() : nullptr;
    std::shared_ptr<Z3::Camera> followed = getFollowedCamera();
    Z3::OglViewer *own = getOglViewer();
    std::shared_ptr<Z3::Camera> cam = own ? own->getCamera() : nullptr;
    if (!followedOgl || !followed || !cam)
        return;
    const int w = own->getViewSizeX(), h = own->getViewSizeY();
    Z3::Vec3d o, dRay, d;
    {
        Z3::AllocPlova lock(own, Z3::AllocPlova::ReadContext);
        // Rows count from the bottom; the pixel's centre is taken.
        cam->pickRay(point.x(), h - 1 - point.y(), w, h, o, dRay);
        d = cam->extractCamDir();
    }
    {
        Z3::AllocPlova lock(followedOgl, Z3::AllocPlova::WriteContext);
        const Z3::Vec3d p = followed->getCamPos();
        const double denom = d.dot(dRay);
        // A ray across the viewing axis meets no depth: nothing to move to.
        if (std::abs(denom) < 1e-9)
            return;
        const double t = dRay.dot(p - o) / denom;
        followed->setCamPos(o + t * dRay);
    }
    followedView->redraw();
}

// The idle handler and the listener go first, so neither calls back while the window is taken
// down. dropCameraObserver works from its own viewer handle and so does not need m_followed, which
// is already cleared; the base comes last, after the parts that rely on the window.
void CAppOverView::destroyWindow()
{
    if (m_idleHandler)
        m_idleHandler->overview = nullptr;
    m_idleHandler.reset();
    m_viewerListener.reset();
    m_mapJob.reset(); // stops after the picture under way
    m_followed = nullptr;
    m_followedWindow = nullptr;
    dropCameraObserver();
    CApp3dView::destroyWindow();
}
