#include "OglViewer.h"
#include "CameraHandlers.h"
#include "GlRenderer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

namespace Zy3dv4m8p0i23502t0 {

namespace {

QSurfaceFormat glFormat()
{
    QSurfaceFormat f;
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CoreProfile);
    f.setRenderableType(QSurfaceFormat::OpenGL);
    return f;
}

std::mutex g_probeMutex;
std::function<bool()> g_modelLockProbe;

// Render locks the calling thread holds: viewer -> (depth, write).
struct HeldLock {
    const OglViewer *viewer;
    int depth;
    bool write;
};
thread_local std::vector<HeldLock> t_held;

HeldLock *findHeld(const OglViewer *v)
{
    for (auto &h : t_held)
        if (h.viewer == v)
            return &h;
    return nullptr;
}

// The pose and lens that decide what a frame shows.
struct CamKey {
    double v[10] = {};
    bool operator==(const CamKey &o) const { return std::equal(v, v + 10, o.v); }
};

CamKey camKey(const Camera &c)
{
    CamKey k;
    Vec3d p = c.getCamPos();
    k.v[0] = p.x(); k.v[1] = p.y(); k.v[2] = p.z();
    k.v[3] = c.getRotXVal(); k.v[4] = c.getRotZVal();
    k.v[5] = c.getAspect();
    k.v[6] = c.getWidth(1.0);
    k.v[7] = c.projection() == Camera::Projection::Perspective ? 1 : 0;
    k.v[8] = c.autoClipping() ? -1 : c.getNearDistance();
    k.v[9] = c.autoClipping() ? -1 : c.getFarDistance();
    return k;
}

std::unique_ptr<Camera> interpolate(const Camera &a, const Camera &b, double t)
{
    auto c = b.clone();
    if (a.projection() != b.projection())
        return c;
    const double s = t * t * (3 - 2 * t); // ease in and out
    c->setCamPos(a.getCamPos() + (b.getCamPos() - a.getCamPos()) * s);
    c->setRotXVal(a.getRotXVal() + (b.getRotXVal() - a.getRotXVal()) * s);
    double dz = std::fmod(b.getRotZVal() - a.getRotZVal(), 360.0);
    if (dz > 180)
        dz -= 360;
    if (dz < -180)
        dz += 360;
    c->setRotZVal(a.getRotZVal() + dz * s);
    if (auto pa = dynamic_cast<const PerspCamera *>(&a)) {
        auto pc = static_cast<PerspCamera *>(c.get());
        pc->setHeightAngle(pa->getHeightAngle() + (pc->getHeightAngle() - pa->getHeightAngle()) * s);
    } else if (auto oa = dynamic_cast<const OrthoCamera *>(&a)) {
        auto oc = static_cast<OrthoCamera *>(c.get());
        oc->setHeight(oa->getHeight() + (oc->getHeight() - oa->getHeight()) * s);
    }
    return c;
}

} // namespace

namespace {

// Render threads that outlived their viewer's shutdown wait, each with what
// frees its data. Main thread only.
struct Orphan {
    QThread *thread;
    std::function<void()> free;
};
std::vector<Orphan> &orphans()
{
    static std::vector<Orphan> list;
    return list;
}

// Frees the data of `thread`'s orphan (of every orphan when null) once the
// thread has ended, waiting for it up to `ms`. A thread that never ends keeps
// its data.
void reapOrphans(const QThread *thread, int ms)
{
    auto &list = orphans();
    for (auto it = list.begin(); it != list.end();) {
        if ((!thread || it->thread == thread) && it->thread->wait(QDeadlineTimer(ms))) {
            auto free = std::move(it->free);
            it = list.erase(it);
            free();
        } else {
            ++it;
        }
    }
}

// The data is freed on the main thread when the thread ends, at the latest
// when the application object goes.
void adoptOrphan(QThread *thread, std::function<void()> free)
{
    static bool routine = false;
    if (!routine) {
        qAddPostRoutine([] { reapOrphans(nullptr, 30000); });
        routine = true;
    }
    orphans().push_back({thread, std::move(free)});
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(thread, &QThread::finished, app, [thread] { reapOrphans(thread, 5000); }, Qt::QueuedConnection);
    // Ended before it was connected: nothing else tells.
    if (thread->isFinished())
        reapOrphans(thread, 0);
}

} // namespace

class RenderThread : public QThread {
public:
    explicit RenderThread(OglViewer *v) : m_viewer(v) {}
    void run() override { m_viewer->renderLoop(); }

private:
    OglViewer *m_viewer;
};

struct OglViewer::Private {
    std::shared_ptr<_3Root> root = _3Root::create();
    std::shared_timed_mutex renderLock;

    QOffscreenSurface *surface = nullptr;
    QOpenGLContext *context = nullptr;
    RenderThread *thread = nullptr;
    QPointer<QWidget> window;
    QString initError;
    bool initialized = false;
    bool leaked = false;

    mutable std::mutex m;
    std::condition_variable cv;
    bool requested = false, exit = false, busy = false, refining = false, needFull = true;
    uint64_t requestSeq = 0, completedSeq = 0, frameSeq = 0;
    std::atomic<bool> abort{false};
    int winW = 0, winH = 0, offW = 0, offH = 0;
    bool offscreen = false;
    QImage frame;
    Draw3dInfo info;
    FrameStats stats;
    std::vector<FrameStats> history;
    uint64_t budget = kDefaultPointBudget;
    std::shared_ptr<RenderScene> lastScene;
    std::vector<std::shared_ptr<OverlayImage>> overlays;
    ThreadPriority priority = ThreadPriority::Normal;
    bool boost = false;
    std::atomic<long> tid{0};

    // Camera animation (render thread's view of it).
    std::unique_ptr<Camera> animFrom;
    double animSeconds = 0;
    std::chrono::steady_clock::time_point animStart;
    bool animating = false;
    double animationTime = 0.3;

    // A job the render thread runs once (raw draw measurement); tickets tell
    // each caller when its own job has run.
    std::function<void(GlRenderer &)> job;
    uint64_t jobTicket = 0, jobDoneTicket = 0, nextJobTicket = 0;

    // Camera observers, re-attached when the root's camera is replaced.
    struct CamObs : CameraObserver {
        OglViewer *viewer = nullptr;
        void cameraChanged(Camera *) override { viewer->update(); }
    } camObs;
    std::shared_ptr<Camera> observedCamera;
    std::vector<CameraObserver *> userObservers;

    int role = 5, type = 3;
    ScanPointSettings scanPointSettings;
    NavigationCtrl navigation;
    bool octreeFlg = false, correspondence = false, preferredLoad = false;

    void followCamera()
    {
        std::shared_ptr<Camera> cam = root->getCamera();
        if (cam == observedCamera)
            return;
        if (observedCamera) {
            observedCamera->rmObserver(&camObs);
            for (auto *o : userObservers)
                observedCamera->rmObserver(o);
        }
        observedCamera = cam;
        cam->addObserver(&camObs);
        for (auto *o : userObservers)
            cam->addObserver(o);
    }
};

OglViewer::OglViewer(QObject *parent) : QObject(parent), d(new Private)
{
    d->camObs.viewer = this;
    d->navigation.setViewer(this);
    // A replaced camera is followed at once, not at the next frame: observers
    // must not miss changes made before then. The graph's writer calls this
    // under the render lock, which comes before d->m.
    d->root->setChangeListener([this] {
        {
            std::lock_guard<std::mutex> lk(d->m);
            d->followCamera();
        }
        update();
    });
    d->followCamera();
}

OglViewer::~OglViewer()
{
    // A frame being drawn is never waited for (with software OpenGL on a
    // busy machine that takes seconds, and a closing view or workspace
    // would hold the user-interface thread that long): the render thread is
    // told to end and left the private data, freed on this thread once it
    // has ended. Who needs the thread gone first calls shutdown().
    if (d->thread) {
        std::unique_lock<std::mutex> lk(d->m);
        d->exit = true;
        d->abort = true;
        d->cv.notify_all();
        if (!d->thread->isFinished()) {
            // The thread takes the private data from the viewer as it
            // starts (tid set after): only then may the viewer go.
            lk.unlock();
            while (!d->tid && d->thread->isRunning() && !d->thread->wait(QDeadlineTimer(1)))
                ;
            d->leaked = !d->thread->isFinished();
        }
    }
    d->root->setChangeListener({});
    if (d->observedCamera) {
        d->observedCamera->rmObserver(&d->camObs);
        for (auto *o : d->userObservers)
            d->observedCamera->rmObserver(o);
    }
    if (!d->leaked) {
        delete d->thread;
        delete d->context; // only when the thread never started
        delete d->surface;
    } else {
        // The stuck render thread still uses the private data: it is freed
        // on this thread once the render thread has ended.
        Private *p = d.release();
        adoptOrphan(p->thread, [p] {
            // The thread's last step is under p->m; taking it here orders the
            // frees after that step, also for the thread sanitizer, which
            // cannot see the join inside QThread.
            { std::lock_guard<std::mutex> lk(p->m); }
            delete p->thread;
            delete p->surface;
            delete p;
        });
    }
}

namespace {

// What was found out about OpenGL on this display, once, by the driver
// thread of prepareOpenGL or by the first caller.
std::mutex g_glMutex;
std::optional<bool> g_glAvailable;
QString g_glReason;
// The driver thread (user-interface thread only).
QThread *g_driverThread = nullptr;

bool onGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void noteOpenGL(bool available, const QString &reason)
{
    std::lock_guard<std::mutex> g(g_glMutex);
    if (!g_glAvailable) {
        g_glAvailable = available;
        g_glReason = reason;
    }
}

std::optional<bool> knownOpenGL(QString *why)
{
    std::lock_guard<std::mutex> g(g_glMutex);
    if (g_glAvailable && why)
        *why = g_glReason;
    return g_glAvailable;
}

// A 3.3 core context of the display, on any thread: making it loads the
// driver, and Qt makes it current on a window of its own to learn its
// version.
bool contextWorks(QString &reason)
{
    QOpenGLContext ctx;
    ctx.setFormat(glFormat());
    if (!ctx.create()) {
        reason = QStringLiteral("no OpenGL context on platform '%1'").arg(QGuiApplication::platformName());
        return false;
    }
    const auto v = ctx.format().version();
    if (v < qMakePair(3, 3)) {
        reason = QStringLiteral("OpenGL %1.%2 found, 3.3 needed").arg(v.first).arg(v.second);
        return false;
    }
    return true;
}

} // namespace

bool OglViewer::isOpenGLAvailable(QString *why)
{
    if (const auto known = knownOpenGL(why))
        return *known;
    // The driver thread has been finding it out since start-up: its answer
    // is awaited (it is long there when a view is first opened) rather than
    // a second context made here.
    if (onGuiThread() && g_driverThread) {
        g_driverThread->wait();
        if (const auto known = knownOpenGL(why))
            return *known;
    }
    QString reason = QStringLiteral("no application object");
    noteOpenGL(QGuiApplication::instance() && contextWorks(reason), reason);
    return *knownOpenGL(why);
}

void OglViewer::prepareOpenGL()
{
    if (g_driverThread || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        || !QOpenGLContext::supportsThreadedOpenGL())
        return;
    g_driverThread = QThread::create([] {
        QString reason;
        const bool works = contextWorks(reason);
        noteOpenGL(works, reason);
    });
    g_driverThread->setObjectName(QStringLiteral("Zy3d driver load"));
    // Its context must be gone before the display connection is.
    auto join = [] {
        if (g_driverThread) {
            g_driverThread->wait();
            delete g_driverThread;
            g_driverThread = nullptr;
        }
    };
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, join);
    qAddPostRoutine(join);
    g_driverThread->start(QThread::LowPriority);
}

int OglViewer::init(QWidget *window)
{
    if (d->initialized)
        return InitOk;
    d->window = window;
    QString why;
    if (!isOpenGLAvailable(&why)) {
        d->initError = why;
        return InitFailed;
    }
    d->surface = new QOffscreenSurface;
    d->surface->setFormat(glFormat());
    d->surface->create();
    d->context = new QOpenGLContext;
    d->context->setFormat(glFormat());
    if (!d->surface->isValid() || !d->context->create()) {
        d->initError = QStringLiteral("the OpenGL context could not be made");
        delete d->context;
        d->context = nullptr;
        return InitFailed;
    }
    d->thread = new RenderThread(this);
    d->thread->setObjectName(QStringLiteral("Zy3d render"));
    d->context->moveToThread(d->thread);
    {
        std::lock_guard<std::mutex> lk(d->m);
        d->exit = false;
        d->requested = true;
        ++d->requestSeq;
    }
    d->thread->start();
    d->initialized = true;
    return InitOk;
}

bool OglViewer::isInitialized() const { return d->initialized; }
QString OglViewer::initError() const { return d->initError; }

void OglViewer::setWindow(QWidget *window, int)
{
    d->window = window;
    if (!window)
        abortRender();
}

QWidget *OglViewer::window() const { return d->window; }
std::shared_ptr<_3Root> OglViewer::getRoot() const { return d->root; }

void OglViewer::update(bool)
{
    std::lock_guard<std::mutex> lk(d->m);
    d->requested = true;
    ++d->requestSeq;
    d->cv.notify_all();
}

void OglViewer::onSize(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    {
        std::lock_guard<std::mutex> lk(d->m);
        d->winW = w;
        d->winH = h;
    }
    if (!isOffscreenRendering())
        setCameraAspect(double(w) / h);
    update();
}

void OglViewer::setCameraAspect(double aspect)
{
    // The render thread copies the camera under the read lock.
    if (AllocPlova::isViewerLockedByCallingThread(this)) {
        d->root->getCamera()->setAspect(aspect);
    } else {
        AllocPlova lock(this, AllocPlova::WriteContext);
        d->root->getCamera()->setAspect(aspect);
    }
}

int OglViewer::getViewSizeX() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->offscreen ? d->offW : d->winW;
}

int OglViewer::getViewSizeY() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->offscreen ? d->offH : d->winH;
}

void OglViewer::abortRender()
{
    d->abort = true;
}

void OglViewer::checkMayWait(bool throwUnderLock) const
{
    if (!throwUnderLock)
        return;
    if (AllocPlova::isViewerLockedByCallingThread(this))
        throw RenderLockError("waiting for the render thread while holding its render lock");
    std::function<bool()> probe;
    {
        std::lock_guard<std::mutex> lk(g_probeMutex);
        probe = g_modelLockProbe;
    }
    if (probe && probe())
        throw RenderLockError("waiting for the render thread while holding the model lock");
}

bool OglViewer::waitForRenderSleep(bool throwUnderLock, int timeoutMs)
{
    checkMayWait(throwUnderLock);
    std::unique_lock<std::mutex> lk(d->m);
    if (!d->thread || d->exit)
        return true;
    return d->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        return d->exit || (!d->busy && !d->requested && !d->refining && !d->animating && !d->job);
    });
}

void OglViewer::shutdown()
{
    if (!d->thread)
        return;
    {
        std::lock_guard<std::mutex> lk(d->m);
        if (d->exit && d->thread->isFinished())
            return;
        d->exit = true;
        d->abort = true;
        d->cv.notify_all();
    }
    if (!d->thread->wait(QDeadlineTimer(10000))) {
        // Threads are never killed: a stuck one keeps its data alive.
        qWarning("Zy3d: render thread did not end within 10 s");
        d->leaked = true;
        return;
    }
    // The render loop ends under d->m: taking it once more orders all the
    // thread did before what the destructor frees (QThread's join is Qt's
    // own lock, which the thread sanitizer cannot see).
    std::lock_guard<std::mutex> lk(d->m);
}

bool OglViewer::isRenderThreadRunning() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->thread && d->thread->isRunning() && !d->exit;
}

void OglViewer::setRenderThreadPriority(ThreadPriority p, bool boost)
{
    std::lock_guard<std::mutex> lk(d->m);
    d->priority = p;
    d->boost = boost;
}

OglViewer::ThreadPriority OglViewer::getRenderThreadPriority() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->priority;
}

bool OglViewer::getRenderThreadBoost() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->boost;
}

long OglViewer::renderThreadId() const { return d->tid.load(); }

void OglViewer::enableOffscreenRendering(int w, int h)
{
    {
        std::lock_guard<std::mutex> lk(d->m);
        d->offscreen = true;
        d->offW = std::max(1, w);
        d->offH = std::max(1, h);
    }
    setCameraAspect(double(std::max(1, w)) / std::max(1, h));
    update();
}

void OglViewer::disableOffscreenRendering()
{
    int w, h;
    {
        std::lock_guard<std::mutex> lk(d->m);
        d->offscreen = false;
        w = d->winW;
        h = d->winH;
    }
    if (w > 0 && h > 0)
        setCameraAspect(double(w) / h);
    update();
}

bool OglViewer::isOffscreenRendering() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->offscreen;
}

bool OglViewer::grabFrame(QImage &out, int timeoutMs)
{
    checkMayWait(true);
    std::unique_lock<std::mutex> lk(d->m);
    if (!d->thread || d->exit || !d->thread->isRunning())
        return false;
    if ((d->offscreen ? d->offW : d->winW) <= 0 || (d->offscreen ? d->offH : d->winH) <= 0)
        return false;
    d->requested = true;
    const uint64_t seq = ++d->requestSeq;
    d->cv.notify_all();
    bool ok = d->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        return d->exit || (d->completedSeq >= seq && !d->busy && !d->animating);
    });
    if (!ok || d->exit)
        return false;
    out = d->frame;
    return !out.isNull();
}

QImage OglViewer::grabRgbBuffer() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->frame.convertToFormat(QImage::Format_RGB888);
}

QImage OglViewer::lastFrame() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->frame;
}

uint64_t OglViewer::frameCount() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->frameSeq;
}

uint64_t OglViewer::requestCount() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->requestSeq;
}

uint64_t OglViewer::completedRequest() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->completedSeq;
}

Draw3dInfo OglViewer::getDraw3dInfo() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->info;
}

FrameStats OglViewer::lastFrameStats() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->stats;
}

std::vector<FrameStats> OglViewer::takeFrameHistory()
{
    std::lock_guard<std::mutex> lk(d->m);
    std::vector<FrameStats> h;
    h.swap(d->history);
    return h;
}

void OglViewer::setPointBudget(uint64_t points)
{
    {
        std::lock_guard<std::mutex> lk(d->m);
        d->budget = std::max<uint64_t>(kMaxNodeCapacity, points);
        d->needFull = true;
    }
    update();
}

uint64_t OglViewer::getPointBudget() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->budget;
}

void OglViewer::requestDrawReset()
{
    {
        std::lock_guard<std::mutex> lk(d->m);
        d->needFull = true;
    }
    update();
}

PickResult OglViewer::pick(int x, int y, int radius)
{
    const int w = getViewSizeX(), h = getViewSizeY();
    std::shared_ptr<RenderScene> scene;
    {
        // Re-entrant: a caller holding the render lock keeps it.
        AllocPlova lock(this, AllocPlova::ReadContext);
        scene = RenderScene::fromRoot(*d->root, w, h);
    }
    return pickScene(*scene, *scene->camera, x, y, radius);
}

std::vector<PickResult> OglViewer::pickAll(int x, int y, int radius)
{
    const int w = getViewSizeX(), h = getViewSizeY();
    std::shared_ptr<RenderScene> scene;
    {
        AllocPlova lock(this, AllocPlova::ReadContext);
        scene = RenderScene::fromRoot(*d->root, w, h);
    }
    // Each element alone in a scene of its own: its nearest hit.
    auto single = [&] {
        RenderScene one;
        one.camera = scene->camera->clone();
        one.layers = scene->layers;
        one.worldBox = scene->worldBox;
        one.width = scene->width;
        one.height = scene->height;
        return one;
    };
    std::vector<PickResult> hits;
    auto keep = [&](RenderScene &one) {
        PickResult r = pickScene(one, *one.camera, x, y, radius);
        if (r.hit())
            hits.push_back(r);
    };
    for (const auto &l : scene->labels) {
        RenderScene one = single();
        one.labels.push_back(l);
        keep(one);
    }
    for (const auto &l : scene->lines) {
        RenderScene one = single();
        one.lines.push_back(l);
        keep(one);
    }
    for (const auto &p : scene->pointSets) {
        RenderScene one = single();
        one.pointSets.push_back(p);
        keep(one);
    }
    for (const auto &m : scene->meshes) {
        RenderScene one = single();
        one.meshes.push_back(m);
        keep(one);
    }
    const Vec3d eye = scene->camera->getCamPos();
    std::stable_sort(hits.begin(), hits.end(), [&](const PickResult &a, const PickResult &b) {
        return (a.world - eye).squaredNorm() < (b.world - eye).squaredNorm();
    });
    return hits;
}

Vec3d OglViewer::fromViewportToWorldSpace(int x, int y)
{
    const int h = getViewSizeY();
    PickResult r = pick(x, h - 1 - y, 3); // pixel rows: y = 0 is the bottom row h - 1
    if (!r.hit())
        return Vec3d::Zero();
    // Into the root's own frame.
    Mat4d rootOut = d->root->trafoOut();
    return (rootOut.inverse() * r.world.homogeneous()).head<3>();
}

Vec3d OglViewer::fromCameraToClipSpace(const Vec3d &p, const Camera &cam) const
{
    double n = cam.getNearDistance(), f = cam.getFarDistance();
    {
        std::lock_guard<std::mutex> lk(d->m);
        if (d->lastScene)
            d->lastScene->clipping(cam, n, f);
    }
    const Vec4d c = cam.projectionMatrix(n, f) * cam.viewMatrix() * p.homogeneous();
    if (c.w() == 0)
        return Vec3d::Zero();
    const double w = getViewSizeX(), h = getViewSizeY();
    return {(c.x() / c.w() + 1) * 0.5 * w, (c.y() / c.w() + 1) * 0.5 * h, c.z() / c.w()};
}

OglViewer::ScanPointSettings OglViewer::getScanPointSettings() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->scanPointSettings;
}

void OglViewer::setScanPointSettings(const ScanPointSettings &s)
{
    {
        std::lock_guard<std::mutex> lk(d->m);
        if (d->scanPointSettings == s)
            return;
        d->scanPointSettings = s;
        d->needFull = true;
    }
    update();
}

NavigationCtrl &OglViewer::getNavigationCtrl()
{
    return d->navigation;
}

void OglViewer::addOverlay(std::shared_ptr<OverlayImage> overlay)
{
    if (!overlay)
        return;
    {
        std::lock_guard<std::mutex> lk(d->m);
        d->overlays.push_back(std::move(overlay));
    }
    update();
}

void OglViewer::rmOverlay(const OverlayImage *overlay)
{
    {
        std::lock_guard<std::mutex> lk(d->m);
        d->overlays.erase(std::remove_if(d->overlays.begin(), d->overlays.end(),
                                         [&](const auto &o) { return o.get() == overlay; }),
                          d->overlays.end());
    }
    update();
}

std::vector<std::shared_ptr<OverlayImage>> OglViewer::overlays() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->overlays;
}

void OglViewer::addCameraObserver(CameraObserver *o)
{
    std::lock_guard<std::mutex> lk(d->m);
    d->userObservers.push_back(o);
    if (d->observedCamera)
        d->observedCamera->addObserver(o);
}

void OglViewer::rmCameraObserver(CameraObserver *o)
{
    std::lock_guard<std::mutex> lk(d->m);
    d->userObservers.erase(std::remove(d->userObservers.begin(), d->userObservers.end(), o), d->userObservers.end());
    if (d->observedCamera)
        d->observedCamera->rmObserver(o);
}

void OglViewer::setAnimationTime(double seconds)
{
    std::lock_guard<std::mutex> lk(d->m);
    d->animationTime = std::max(0.0, seconds);
}

double OglViewer::animationTime() const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->animationTime;
}

void OglViewer::animateCamera(std::unique_ptr<Camera> from, double seconds)
{
    if (!from || seconds <= 0)
        return;
    std::lock_guard<std::mutex> lk(d->m);
    d->animFrom = std::move(from);
    d->animSeconds = seconds;
    d->animStart = std::chrono::steady_clock::now();
    d->animating = true;
    d->requested = true;
    ++d->requestSeq;
    d->cv.notify_all();
}

void OglViewer::addMeasurements(const std::vector<std::shared_ptr<_3Object>> &nodes)
{
    AllocPlova lock(this, AllocPlova::WriteContext);
    for (const auto &node : nodes)
        if (node)
            d->root->addChild(node);
}

void OglViewer::setViewerRole(int role) { d->role = role; }
int OglViewer::getViewerRole() const { return d->role; }
void OglViewer::setViewerType(int type) { d->type = type; }
int OglViewer::getViewerType() const { return d->type; }
void OglViewer::setRenderPtsByOctreeFlg(bool on) { d->octreeFlg = on; }
bool OglViewer::getRenderPtsByOctreeFlg() const { return d->octreeFlg; }
void OglViewer::setCorrespondenceViewFlg(bool on) { d->correspondence = on; }
bool OglViewer::getCorrespondenceViewFlg() const { return d->correspondence; }
void OglViewer::setPreferredPointLoadContext(bool on) { d->preferredLoad = on; }
bool OglViewer::isPreferredPointLoadContext() const { return d->preferredLoad; }

void OglViewer::setGapFillingPostProcessingEnabled(bool on)
{
    AllocPlova lock(this, AllocPlova::WriteContext);
    struct V : _3Visitor {
        bool on;
        bool enter(_3Object &n, const Mat4d &) override
        {
            if (auto f = dynamic_cast<_3PostProcessFillGaps *>(&n))
                f->setEnabled(on);
            return true;
        }
    } v;
    v.on = on;
    d->root->traverseVisitor(v, 2);
}

double OglViewer::measureRawDrawMs(std::shared_ptr<const std::vector<Point3dC>> points, int repeats, int timeoutMs)
{
    checkMayWait(true);
    if (!points || points->empty())
        return -1;
    // The view of the points as the camera sees them now.
    RenderScene probe;
    for (const Point3dC &p : *points)
        probe.worldBox.extend(Vec3d(p.x, p.y, p.z));
    Mat4d mvp;
    {
        AllocPlova lock(this, AllocPlova::ReadContext);
        mvp = probe.viewProjection(*d->root->getCamera());
    }
    // The job owns what it uses: after a timeout here it may still run.
    auto result = std::make_shared<double>(-1);
    std::unique_lock<std::mutex> lk(d->m);
    if (!d->thread || d->exit || !d->thread->isRunning())
        return -1;
    const int w = d->offscreen ? d->offW : d->winW, h = d->offscreen ? d->offH : d->winH;
    const uint64_t ticket = ++d->nextJobTicket;
    d->jobTicket = ticket;
    d->job = [result, points, repeats, w, h, mvp](GlRenderer &r) { *result = r.rawDraw(*points, mvp, repeats, w, h); };
    d->cv.notify_all();
    bool ok = d->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                             [&] { return d->jobDoneTicket >= ticket || d->exit; });
    if (!ok || d->jobDoneTicket < ticket) {
        if (d->job && d->jobTicket == ticket)
            d->job = nullptr;
        return -1;
    }
    // Written by the render thread before it published the ticket; -1 when a
    // later call replaced this job before it ran.
    return *result;
}

void OglViewer::setModelLockProbe(std::function<bool()> probe)
{
    std::lock_guard<std::mutex> lk(g_probeMutex);
    g_modelLockProbe = std::move(probe);
}

void OglViewer::renderLoop()
{
    // Only the private data: when shutdown gives up on this thread the viewer
    // is destroyed and leaves its private data to this thread.
    Private &p = *d;
    p.tid = long(::syscall(SYS_gettid));
    GlRenderer renderer;
    QString error;
    bool ok = p.context->makeCurrent(p.surface) && renderer.init(&error);
    if (!ok) {
        qWarning("Zy3d: render thread could not start OpenGL: %s", qPrintable(error));
        std::lock_guard<std::mutex> lk(p.m);
        p.exit = true;
        p.cv.notify_all();
    }
    uint64_t poolFor = 0, poolPoints = 0;
    std::optional<CamKey> lastCam;
    uint64_t lastVersion = 0;
    int lastW = 0, lastH = 0;
    bool failedWarned = false;

    while (ok) {
        std::unique_lock<std::mutex> lk(p.m);
        p.cv.wait(lk, [&] { return p.exit || p.requested || p.refining || p.animating || p.job; });
        if (p.exit)
            break;
        if (p.job) {
            auto job = std::move(p.job);
            const uint64_t ticket = p.jobTicket;
            p.job = nullptr;
            p.busy = true;
            lk.unlock();
            job(renderer);
            lk.lock();
            p.busy = false;
            p.jobDoneTicket = ticket;
            p.needFull = true;
            p.cv.notify_all();
            continue;
        }
        const uint64_t seq = p.requestSeq;
        p.requested = false;
        p.busy = true;
        p.abort = false;
        const int w = p.offscreen ? p.offW : p.winW, h = p.offscreen ? p.offH : p.winH;
        const uint64_t budget = p.budget;
        bool full = p.needFull;
        p.needFull = false;
        const ThreadPriority prio = p.priority;
        const ScanPointSettings pointSettings = p.scanPointSettings;
        std::unique_ptr<Camera> animFrom = p.animating ? p.animFrom->clone() : nullptr;
        double animT = 1;
        if (p.animating) {
            double el = std::chrono::duration<double>(std::chrono::steady_clock::now() - p.animStart).count();
            animT = std::clamp(el / p.animSeconds, 0.0, 1.0);
        }
        auto overlays = p.overlays;
        lk.unlock();

        if (w <= 0 || h <= 0) {
            lk.lock();
            p.busy = false;
            p.refining = false;
            p.animating = false;
            p.completedSeq = seq;
            p.cv.notify_all();
            continue;
        }

        QElapsedTimer frameTimer;
        frameTimer.start();
        std::shared_ptr<RenderScene> scene;
        {
            // Wait for writers in steps, so that a shutdown asked for by a
            // thread holding the write lock still ends this thread.
            std::shared_lock<std::shared_timed_mutex> graphLock(p.renderLock, std::defer_lock);
            while (!graphLock.try_lock_for(std::chrono::milliseconds(20))) {
                std::lock_guard<std::mutex> lk2(p.m);
                if (p.exit)
                    break;
            }
            if (!graphLock.owns_lock())
                break;
            scene = RenderScene::fromRoot(*p.root, w, h);
        }
        std::unique_ptr<Camera> cam = animFrom ? interpolate(*animFrom, *scene->camera, animT) : scene->camera->clone();
        cam->setAspect(double(w) / h);
        const CamKey key = camKey(*cam);
        if (!lastCam || !(*lastCam == key) || scene->graphVersion != lastVersion || w != lastW || h != lastH)
            full = true;
        // The pool holds three budgets of points (at least 512 nodes), but no
        // more than every node of the scene: the software driver fills a
        // buffer's memory when it is made (half a second for the 64 MB of
        // an empty new view on the development machine, taken from the scan
        // being loaded beside it). It grows by half at least as scans come.
        uint64_t sceneNodes = 0;
        for (const ScenePointSet &s : scene->pointSets)
            if (s.cloud)
                sceneNodes += s.cloud->nodes().size();
        const uint64_t poolCap = std::max<uint64_t>(budget * 3, uint64_t(512) * kMaxNodeCapacity);
        const uint64_t poolWanted = std::min(poolCap, sceneNodes * kMaxNodeCapacity);
        if (poolFor != budget || poolWanted > poolPoints) {
            poolPoints = poolFor != budget ? poolWanted : std::min(poolCap, std::max(poolWanted, poolPoints + poolPoints / 2));
            renderer.setPoolPoints(poolPoints);
            poolFor = budget;
            full = true;
        }
        NodeSelection sel = selectNodes(*scene, *cam, budget, renderer.slotCount());
        if ((pointSettings.flags & 1) && sel.points > 0) {
            // Thinned-out points grow so that surfaces stay closed.
            const double thin = std::sqrt(double(sel.visiblePoints) / double(sel.points));
            scene->pointSize = float(std::round(scene->pointSize * std::clamp(thin, 1.0, 4.0)));
        }
        const uint64_t uploadBudget = prio == ThreadPriority::BelowNormal ? budget / 4 : budget / 2;
        QImage image;
        GlRenderer::Result res = renderer.render(*scene, *cam, sel, full, std::max<uint64_t>(uploadBudget, 1), p.abort, image);

        if (!res.aborted && !res.failed) {
            // Labels and overlays over the frame.
            if (!scene->labels.empty() || !overlays.empty()) {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                const Mat4d vp = scene->viewProjection(*cam);
                QFontMetrics fm(painter.font());
                for (const SceneLabel &l : scene->labels) {
                    Vec4d c = vp * l.world.homogeneous();
                    if (c.w() <= 0 || std::abs(c.z() / c.w()) > 1)
                        continue;
                    QPointF at((c.x() / c.w() + 1) * 0.5 * w, (1 - c.y() / c.w()) * 0.5 * h);
                    if (l.marker) {
                        // A diamond of kMarkerRadius about the point, outlined
                        // so that it shows on light and dark ground alike.
                        const double m = kMarkerRadius;
                        const QPointF diamond[4] = {at + QPointF(0, -m), at + QPointF(m, 0), at + QPointF(0, m),
                                                    at + QPointF(-m, 0)};
                        painter.setPen(QPen(Qt::black, 1));
                        painter.setBrush(*l.marker);
                        painter.drawPolygon(diamond, 4);
                        painter.setBrush(Qt::NoBrush);
                    }
                    if (l.text.isEmpty())
                        continue;
                    QRectF r = fm.boundingRect(l.text);
                    r.moveTopLeft(at + QPointF(4, -r.height() - 4));
                    r.adjust(-3, -1, 3, 1);
                    painter.fillRect(r, l.bg);
                    painter.setPen(l.fg);
                    painter.drawText(r, Qt::AlignCenter, l.text);
                }
                for (const auto &o : overlays)
                    if (o->isVisible())
                        o->paint(painter, QSize(w, h), *cam);
            }
        }
        const double frameMs = double(frameTimer.nsecsElapsed()) / 1e6;

        lk.lock();
        p.busy = false;
        if (res.failed) {
            // Nothing can be drawn at this size: an empty frame, and done.
            if (!failedWarned)
                qWarning("Zy3d: a frame of %d x %d cannot be drawn", w, h);
            failedWarned = true;
            p.frame = QImage();
            ++p.frameSeq;
            p.refining = false;
            p.needFull = true;
            p.completedSeq = seq;
        } else if (res.aborted) {
            p.needFull = true;
            p.refining = false;
        } else {
            lastCam = key;
            lastVersion = scene->graphVersion;
            lastW = w;
            lastH = h;
            p.frame = image;
            ++p.frameSeq;
            p.info.points = res.drawn;
            p.info.visible = sel.visiblePoints;
            p.info.subsample = res.drawn ? int(std::max<uint64_t>(1, (sel.visiblePoints + res.drawn - 1) / res.drawn)) : 1;
            p.info.progress = sel.points ? std::min(1.0, double(res.drawn) / double(sel.points)) : 1.0;
            p.stats = FrameStats{frameMs, res.drawMs, res.drawn, res.newly, res.uploaded, sel.nodes.size(), full, res.complete};
            if (p.history.size() < 256)
                p.history.push_back(p.stats);
            p.lastScene = scene;
            if (p.animating && animT >= 1.0) {
                p.animating = false;
                p.animFrom.reset();
            }
            p.refining = !res.complete;
            if (res.complete && !p.animating)
                p.completedSeq = seq;
        }
        p.cv.notify_all();
        // Told under the lock: once a viewer let go of its thread (exit,
        // set under the lock) it is never told again (it may be gone). The
        // listeners live on other threads: queued, this only posts.
        if (!res.aborted && !res.failed && !p.exit)
            emit frameReady();
        lk.unlock();
        if (prio == ThreadPriority::BelowNormal)
            QThread::yieldCurrentThread();
    }
    renderer.release();
    if (p.context) {
        p.context->doneCurrent();
        delete p.context;
        p.context = nullptr;
    }
    std::lock_guard<std::mutex> lk(p.m);
    p.exit = true;
    p.busy = false;
    p.tid = 0;
    p.cv.notify_all();
}

// ------------------------------------------------------------------ locks

AllocPlova::AllocPlova(OglViewer *viewer, Mode mode) : m_viewer(viewer), m_mode(mode)
{
    if (!viewer)
        return;
    if (HeldLock *h = findHeld(viewer)) {
        if (mode == WriteContext && !h->write)
            throw RenderLockError("render write lock asked for while holding the read lock");
        ++h->depth;
        m_held = true;
        return;
    }
    if (mode == WriteContext)
        viewer->d->renderLock.lock();
    else
        viewer->d->renderLock.lock_shared();
    t_held.push_back({viewer, 1, mode == WriteContext});
    m_owns = true;
    m_held = true;
}

AllocPlova::~AllocPlova()
{
    release();
}

void AllocPlova::release()
{
    if (!m_held)
        return;
    m_held = false;
    HeldLock *h = findHeld(m_viewer);
    if (!h)
        return;
    if (--h->depth > 0)
        return;
    const bool write = h->write;
    t_held.erase(std::remove_if(t_held.begin(), t_held.end(), [&](const HeldLock &x) { return x.viewer == m_viewer; }),
                 t_held.end());
    if (write)
        m_viewer->d->renderLock.unlock();
    else
        m_viewer->d->renderLock.unlock_shared();
}

bool AllocPlova::isViewerLockedByCallingThread(const OglViewer *viewer)
{
    return findHeld(viewer) != nullptr;
}

CameraAnimation::CameraAnimation(OglViewer *viewer) : m_viewer(viewer)
{
    if (viewer)
        m_from = viewer->getCamera()->clone();
}

CameraAnimation::~CameraAnimation()
{
    if (!m_viewer || !m_from)
        return;
    const double t = time >= 0 ? time : m_viewer->animationTime();
    if (t > 0 && !(camKey(*m_from) == camKey(*m_viewer->getCamera())))
        m_viewer->animateCamera(std::move(m_from), t);
}

} // namespace Zy3dv4m8p0i23502t0
