// The 2-D scan and picture views placed by the program's factories in a real
// main frame, and the workspace document's services over them: counting
// views of a scan and of a 3-D viewer name, repainting the views of one
// scan, mirroring a scan, the input view, cursor hand-over and the input
// stack.
#include <app/App.h>
#include <document/AppDoc.h>
#include <frame/AppLayouter.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>
#include <view2d/Tools2d.h>
#include <view3d/App3dView.h>

#include <zylib/algo/MeasureObject.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/ui/CMFCStatusBarZY.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CursorShape.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/Object2d.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/ui/ViewParam.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Plane.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include <tests/SuiteApp.h>
#include "AngularScan.h"
#include <zytest/EventLoopWait.h>

using namespace Zy;

namespace {

using suiteapp::waitFor;

// Counts the paints a window gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

class App2dViewTest : public suiteapp::FrameSuite
{
protected:
    // A scan of `cols` x 2 points whose reflectance is its column number.
    SmartPtr<PtSetObject> makeScan(const char16_t *name, uint32_t cols = 3)
    {
        AllocMain lock(ctx.get());
        SmartPtr<PtSetObject> scan(new PtSetObject(String(name)));
        auto *points = new PointSet;
        points->allocate(cols, 2, FieldDistance | FieldIntensity);
        for (uint32_t c = 0; c < cols; ++c)
            for (uint32_t r = 0; r < 2; ++r) {
                points->distance(c)[r] = 1000;
                points->intensity(c)[r] = uint16_t(c * 100);
            }
        points->validateData(true);
        scan->getScanDataInterf()->setPointSet(points);
        root->addChild(scan.get());
        return scan;
    }
    CAppView *open(const SmartPtr<PtSetObject> &scan)
    {
        auto *v = dynamic_cast<CAppView *>(theApp().createView2d(scan));
        EXPECT_NE(v, nullptr);
        return v;
    }
};

} // namespace

// Two views of one scan and one of another: counted by the scan's name (case
// ignored; an empty name counts none, a null name the views without a
// scan), numbered in their titles, repainted together.
TEST_F(App2dViewTest, ViewsOfOneScanAreCountedNumberedAndRepaintedTogether)
{
    const SmartPtr<PtSetObject> north = makeScan(u"North"), south = makeScan(u"South");
    CAppView *n1 = open(north), *n2 = open(north), *s1 = open(south);
    ASSERT_TRUE(n1 && n2 && s1);
    EXPECT_EQ(n1->shownPointSet(), north->getPointSet());
    EXPECT_EQ(n1->getObject(), north.get());

    struct Count {
        String name;
        int views;
    } counts[] = {{String(u"north"), 2}, {String(u"SOUTH"), 1}, {String(u""), 0}, {String(), 0},
                  {String::NIL, 0},      {String(u"West"), 0}};
    for (const Count &c : counts)
        EXPECT_EQ(CAppDoc::countViews2dOfScan(c.name), c.views) << c.name.toQString().toStdString();

    // A scan view that shows no scan is what a null name counts.
    BaseLayouter::Ptr l = theApp().createViewerLayout(CAppApp::PaneForDocumentView);
    ASSERT_TRUE(l);
    auto *empty = dynamic_cast<CAppView *>(static_cast<AppLayouter *>(l.get())->placeView(CAppView::Class()));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(CAppDoc::countViews2dOfScan(String()), 1);
    EXPECT_EQ(CAppDoc::countViews2dOfScan(String::NIL), 1);
    EXPECT_EQ(CAppDoc::countViews2dOfScan(String(u"North")), 2);

    for (CAppView *v : {n1, n2, s1})
        v->updateTitle();
    auto titleOf = [](BaseViewer *v) {
        for (QWidget *w = v->getWindow(); w; w = w->parentWidget())
            if (auto *tab = qobject_cast<QMdiSubWindow *>(w))
                return tab->windowTitle();
        return QString();
    };
    EXPECT_EQ(titleOf(n1), QStringLiteral("North:1"));
    EXPECT_EQ(titleOf(n2), QStringLiteral("North:2"));
    EXPECT_EQ(titleOf(s1), QStringLiteral("South"));

    // The other view of the scan, in front, is painted again; the answer
    // counts the views repainted.
    QMdiSubWindow *tab2 = nullptr;
    for (QWidget *w = n2->getWindow(); w && !tab2; w = w->parentWidget())
        tab2 = qobject_cast<QMdiSubWindow *>(w);
    ASSERT_NE(tab2, nullptr);
    frame->mdiArea()->setActiveSubWindow(tab2);
    ASSERT_TRUE(waitFor([&] { return n2->getWindow()->isVisible(); }));
    QCoreApplication::processEvents();
    // the view draws into its scroll area's viewport
    auto *area2 = qobject_cast<QAbstractScrollArea *>(n2->getWindow());
    PaintCounter p2(area2 ? area2->viewport() : n2->getWindow());
    struct Repaint {
        CApp2dView *from;
        int answer;
    } repaints[] = {{s1, 0}, {nullptr, 0}, {n1, 1}};
    for (const Repaint &r : repaints)
        EXPECT_EQ(CAppDoc::invalidateViews2dOfSameScan(r.from), r.answer);
    EXPECT_TRUE(waitFor([&] { return p2.paints > 0; }));
}

// Mirroring a scan from one of its views clears the selection (the objects
// and the point selection, whose cells the turned grid would put over other
// points), turns its grid and the pictures of all its scan views; another
// scan's view keeps its picture. The turned scan's measurements stay: they
// keep their 3-D points, which the mirrored grid still maps to their cells.
TEST_F(App2dViewTest, MirrorTurnsTheScanAndEveryViewOfIt)
{
    const SmartPtr<PtSetObject> north = makeScan(u"North"), south = makeScan(u"South");
    CAppView *n1 = open(north), *n2 = open(north), *s1 = open(south);
    ASSERT_TRUE(n1 && n2 && s1);
    {
        AllocMain lock(ctx.get());
        root->getCurrentSelection().add(south.get());
    }
    ASSERT_EQ(AppInterface::the()->select(SmartPtr<PtSelectionBase>(
                  new RectSelection(north->getScanDataInterf(), 0, 0, 0, 0))),
              0);
    ASSERT_TRUE(AppInterface::currentPointSelection(ctx.get()));
    for (CAppView *v : {n1, n2})
        ASSERT_EQ(v->getBitmap()->selections().size(), 1u);
    // A measurement under each scan, and another object under the turned one.
    for (PtSetObject *scan : {north.get(), south.get()}) {
        AllocMain lock(ctx.get());
        scan->addChild(new MeasureObject);
    }
    {
        AllocMain lock(ctx.get());
        north->addChild(new Plane);
    }
    const auto measurements = [](PtSetObject *scan) {
        int n = 0;
        for (const SmartPtr<Object> &c : scan->children())
            n += classCast<MeasureObject>(c.get()) != nullptr;
        return n;
    };
    const int northChildren = north->numChildren();
    const QImage southBefore = s1->shownImage();
    auto greyAt = [](CApp2dView *v, int x) { return qGray(v->shownImage().pixel(x, 0)); };
    ASSERT_EQ(greyAt(n1, 0), 0);
    ASSERT_EQ(greyAt(n1, 2), 255);

    CAppDoc::mirrorScan(n2, true);
    EXPECT_TRUE(root->getCurrentSelection().isEmpty());
    EXPECT_FALSE(AppInterface::currentPointSelection(ctx.get()));
    for (CAppView *v : {n1, n2})
        EXPECT_TRUE(v->getBitmap()->selections().empty());
    // Every object stays, the measurements of the turned scan too.
    EXPECT_EQ(measurements(north.get()), 1);
    EXPECT_EQ(north->numChildren(), northChildren);
    EXPECT_EQ(measurements(south.get()), 1);
    EXPECT_EQ(north->getPointSet()->intensity(0)[0], 200);
    EXPECT_EQ(north->getPointSet()->intensity(2)[1], 0);
    for (CApp2dView *v : {n1, n2}) {
        EXPECT_EQ(greyAt(v, 0), 255);
        EXPECT_EQ(greyAt(v, 2), 0);
        // The picture matches the turned grid, as a fresh one would.
        EXPECT_EQ(v->shownImage(), CAppView::scanImage(*north->getPointSet()));
    }
    EXPECT_EQ(s1->shownImage(), southBefore);

    CAppDoc::mirrorScan(n1, false);
    EXPECT_EQ(n2->shownImage(), CAppView::scanImage(*north->getPointSet()));
    CAppDoc::mirrorScan(nullptr, true); // nothing to mirror
    EXPECT_EQ(root->getNumExceptions(), 0);
}

// 3-D views counted by their viewer names: a null name counts the views
// without a name (not those with an empty one); names match ignoring case
// and an empty name matches none.
TEST_F(App2dViewTest, ThreeDViewsAreCountedByViewerName)
{
    std::vector<SmartPtr<CApp3dView>> views;
    for (const String &name : {String(u"Plan"), String(u"PLAN"), String(u""), String(), String(u"Other")}) {
        views.emplace_back(new CApp3dView);
        views.back()->setViewerName(name);
    }
    struct Count {
        String name;
        int views;
    } counts[] = {{String(u"plan"), 2}, {String(u"other"), 1}, {String(u""), 0}, {String(), 1}, {String::NIL, 1}};
    for (const Count &c : counts)
        EXPECT_EQ(CAppDoc::countViews3dNamed(c.name), c.views) << c.name.toQString().toStdString();
}

// A new view takes the cursor of a view of its kind; a 3-D view opened
// while only 2-D views exist keeps its own. The input view is found only
// among 2-D views; 2-D cursors reach only 2-D views.
TEST_F(App2dViewTest, CursorHandOverAndTheInputView)
{
    const SmartPtr<PtSetObject> north = makeScan(u"North");
    CAppView *first = open(north);
    ASSERT_NE(first, nullptr);
    const CursorShape wait(32514);
    first->setCursor(wait);
    CAppView *second = open(north);
    ASSERT_NE(second, nullptr);
    second->setCursor(CursorShape());
    CAppDoc::adoptViewerCursor(second);
    EXPECT_EQ(second->getCursor(), wait);

    SmartPtr<CApp3dView> view3d(new CApp3dView);
    const CursorShape own = view3d->getCursor();
    CAppDoc::adoptViewerCursor(view3d.get());
    EXPECT_EQ(view3d->getCursor(), own);

    const CursorShape cross(32515);
    CAppDoc::setCursorOfViews2d(cross);
    EXPECT_EQ(first->getCursor(), cross);
    EXPECT_EQ(second->getCursor(), cross);
    EXPECT_EQ(view3d->getCursor(), own);

    view3d->makeInputViewer();
    EXPECT_EQ(CAppDoc::findInputView2d(), nullptr);
    second->makeInputViewer();
    EXPECT_EQ(CAppDoc::findInputView2d(), second);
}

// The workspace's input stack loses its top handler; an empty stack is left
// alone.
TEST_F(App2dViewTest, PopEventHandlerDropsTheTopHandler)
{
    auto stack = std::make_shared<EventHandlerStack>();
    ctx->setEventHandlerStack(stack);
    struct Handler : EventHandler {
        Handler() : EventHandler(1) {}
        bool handleEvent(EventTarget &, const InputEvent &) override { return false; }
    };
    std::shared_ptr<EventHandler> a = std::make_shared<Handler>(), b = std::make_shared<Handler>();
    stack->push(a);
    stack->push(b);
    std::weak_ptr<EventHandler> gone = b;
    b.reset();
    CAppDoc::popEventHandler();
    EXPECT_EQ(stack->size(), 1u);
    EXPECT_EQ(stack->top(), a);
    EXPECT_TRUE(gone.expired());
    CAppDoc::popEventHandler();
    CAppDoc::popEventHandler();
    EXPECT_TRUE(stack->empty());
}

// ---- the scan view's window: zoom, turns, panning, tools, point
// information and selections, driven by the window's own events.

namespace {

// Sends a mouse event to a widget as the window system would.
void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

void wheel(QWidget *w, QPoint pos, int delta)
{
    QWheelEvent e(QPointF(pos), w->mapToGlobal(QPointF(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

void key(QWidget *w, QEvent::Type type, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(type, k, mods);
    QApplication::sendEvent(w, &e);
}

// Another thread holds a point set's write lock while this lives.
class WriterHolds {
public:
    explicit WriterHolds(PointSet *points)
        : m_thread([this, points] {
              points->lock(PtDataAccess::Write);
              m_held = true;
              while (!m_done)
                  std::this_thread::yield();
              points->unlock(PtDataAccess::Write);
          })
    {
        while (!m_held)
            std::this_thread::yield();
    }
    ~WriterHolds()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_held{false}, m_done{false};
    std::thread m_thread;
};

class ScanViewTest : public App2dViewTest
{
protected:
    // A coloured scan whose colour names its cell: red = column % 256, green
    // = row % 256, blue 20 + 40 x (column / 256) + 8 x (row / 256); point
    // (col / 100 + 1, row / 100, 2).
    SmartPtr<PtSetObject> makeColourScan(const char16_t *name, uint32_t cols, uint32_t rows)
    {
        AllocMain lock(ctx.get());
        SmartPtr<PtSetObject> scan(new PtSetObject(String(name)));
        auto *points = new PointSet;
        points->allocate(cols, rows, FieldXYZ | FieldColor);
        for (uint32_t c = 0; c < cols; ++c)
            for (uint32_t r = 0; r < rows; ++r) {
                float *p = points->xyz(c) + 3 * r;
                p[0] = float(c) / 100.0f + 1.0f;
                p[1] = float(r) / 100.0f;
                p[2] = 2.0f;
                uint8_t *rgb = points->color(c) + 3 * r;
                rgb[0] = uint8_t(c % 256);
                rgb[1] = uint8_t(r % 256);
                rgb[2] = uint8_t(20 + 40 * (c / 256) + 8 * (r / 256));
            }
        points->validateData(true);
        scan->getScanDataInterf()->setPointSet(points);
        root->addChild(scan.get());
        return scan;
    }
    static QPoint cellOfColour(QRgb c)
    {
        const int b = qBlue(c) - 20;
        return QPoint(qRed(c) + 256 * (b / 40), qGreen(c) + 256 * ((b % 40) / 8));
    }

    // A view of the colour scan, its window sized, made the active view.
    CAppView *openSized(const SmartPtr<PtSetObject> &scan, QSize size = QSize(240, 180))
    {
        // A main window smaller than the scans, whatever the screen.
        frame->resize(760, 560);
        QCoreApplication::processEvents();
        CAppView *v = open(scan);
        if (!v)
            return nullptr;
        QWidget *w = v->getWindow();
        w->parentWidget()->resize(size + QSize(40, 60));
        w->resize(size);
        QCoreApplication::processEvents();
        v->onFocusIn();
        return v;
    }
    static QWidget *viewport(CAppView *v) { return qobject_cast<QAbstractScrollArea *>(v->getWindow())->viewport(); }
    QString pane(int n) const
    {
        const int index = frame->getStatusBarIndex(n);
        return index >= 0 ? frame->statusBarZY()->GetPaneText(index) : QString();
    }
    SmartPtr<PtSelectionBase> currentSelection() const { return AppInterface::currentPointSelection(ctx.get()); }
};

// The cell an independent reading of the view's zoom, scroll and turn puts
// under a window point (C x R cells).
QPointF expectedCell(CAppView *v, QPoint q, int cols, int rows)
{
    const double z = v->getZoomFactor();
    const QPoint s = v->getScrollPosition();
    // the middle of the window pixel, as the painter samples it
    const double x = (q.x() + 0.5 + s.x()) / z, y = (q.y() + 0.5 + s.y()) / z;
    switch (v->geometry().orientation()) {
    case 1:
        return QPointF(cols - y, x);
    case 2:
        return QPointF(cols - x, rows - y);
    case 3:
        return QPointF(y, rows - x);
    default:
        return QPointF(x, y);
    }
}

} // namespace

// A scan opens at 100 % with its middle row in the middle and its first
// column at the left; at 100, 25 and 400 % and in each orientation the
// window shows, at every sampled point, the cell the mouse addresses there.
TEST_F(ScanViewTest, PaintsTheCellUnderTheMouseAtEveryZoomAndTurn)
{
    const int cols = 1200, rows = 900;
    CAppView *v = openSized(makeColourScan(u"Grid", cols, rows));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getZoomPercent(), 100);
    EXPECT_FALSE(v->isFitToWindow());
    QWidget *vp = viewport(v);
    const QSize client = vp->size();
    EXPECT_EQ(v->getScrollPosition(), QPoint(0, rows / 2 - client.height() / 2));
    EXPECT_EQ(v->mouseToViewCoord(QPoint(0, client.height() / 2)), QPointF(0, rows / 2));

    for (int percent : {100, 25, 400})
        for (int o = 0; o < 4; ++o) {
            SCOPED_TRACE(testing::Message() << percent << " % turn " << o);
            v->setOrientation(o);
            v->setZoomPercent(percent);
            v->scrollTo(v->getScrollPosition() + QPoint(7, 5));
            const QImage shot = vp->grab().toImage();
            for (QPoint q : {QPoint(10, 10), QPoint(client.width() / 2, client.height() / 3),
                             QPoint(client.width() - 12, client.height() - 9)}) {
                const QPointF want = expectedCell(v, q, cols, rows);
                if (want.x() < 0 || want.y() < 0 || want.x() >= cols || want.y() >= rows) {
                    EXPECT_EQ(shot.pixel(q), qRgb(0, 0, 0)) << "outside the picture: black";
                    continue;
                }
                const QPoint got = cellOfColour(shot.pixel(q));
                // At 25 % a window pixel shows one of its 4 x 4 cells.
                const double slack = percent < 100 ? 100.0 / percent : 1.0;
                EXPECT_NEAR(got.x(), want.x(), slack) << q.x() << "," << q.y();
                EXPECT_NEAR(got.y(), want.y(), slack) << q.x() << "," << q.y();
                if (percent >= 100) {
                    EXPECT_EQ(v->mouseToViewCoord(q), QPointF(got)) << q.x() << "," << q.y();
                }
            }
        }
}

// A scan being recorded is watched as a whole: the view fits the picture
// into the window, and every window pixel shows the cell the mouse
// addresses there, up to the edges of the fitted picture (black beyond).
TEST_F(ScanViewTest, ARecordingFitsTheWindowWithTheCellUnderTheMouse)
{
    const int cols = 1000, rows = 700;
    const SmartPtr<PtSetObject> scan = makeColourScan(u"Live", cols, rows);
    PointSet *points = scan->getPointSet();
    // the recorder's thread holds the points
    std::thread([points] { points->setLoading(true); }).join();
    CAppView *v = openSized(scan);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isFitToWindow());
    const std::vector<SmartPtr<ScanPicture>> pictures = ScanPicture::picturesOf(points);
    ASSERT_EQ(pictures.size(), 1u);
    // the recorded columns as their cells' colours (see makeColourScan)
    QImage coded(cols, rows, QImage::Format_RGB32);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            coded.setPixel(c, r, qRgb(c % 256, r % 256, 20 + 40 * (c / 256) + 8 * (r / 256)));
    pictures.front()->setImage(coded);
    QWidget *vp = viewport(v);
    const QImage shot = vp->grab().toImage();
    int wrong = 0, shown = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QPointF cell = v->mouseToViewCoord(QPoint(x, y));
            const bool inside = cell.x() >= 0 && cell.y() >= 0 && cell.x() < cols && cell.y() < rows;
            shown += inside;
            const bool right = inside ? QPointF(cellOfColour(shot.pixel(x, y))) == cell : shot.pixel(x, y) == qRgb(0, 0, 0);
            if (!right && wrong++ == 0)
                ADD_FAILURE() << "first wrong pixel " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0);
    // the whole picture fits: as wide as the window, not as high
    EXPECT_GT(shown, shot.width() * shot.height() / 2);
    EXPECT_LT(shown, shot.width() * shot.height());
    points->setLoading(false);
}

// The wheel zooms about the cursor (toward the user in, away out, part
// notches away change nothing), keeping the cell under it; Ctrl held pans;
// the arrows scroll by a line; Escape and Ctrl's release drop the
// temporary tool.
TEST_F(ScanViewTest, WheelZoomsAboutTheCursorAndDraggingPans)
{
    CAppView *v = openSized(makeColourScan(u"Grid", 1200, 900));
    ASSERT_NE(v, nullptr);
    QWidget *vp = viewport(v);
    v->zoomAt(QPointF(600, 450), 1.0);
    ASSERT_LT(vp->width(), 1000);
    const QPoint q(60, 50);
    const QPointF under = v->windowToImageF(q);
    struct Turn {
        int delta, percent;
    } turns[] = {{-120, 126}, {-240, 200}, {60, 200}, {120, 159}, {-60, 200}};
    for (const Turn &t : turns) {
        wheel(vp, q, t.delta);
        EXPECT_EQ(v->getZoomPercent(), t.percent) << t.delta;
        const QPointF now = v->windowToImageF(q);
        EXPECT_NEAR(now.x(), under.x(), 1.5) << t.delta;
        EXPECT_NEAR(now.y(), under.y(), 1.5) << t.delta;
    }
    v->setZoomPercent(100);
    wheel(vp, q, 120);
    EXPECT_EQ(v->getZoomPercent(), 79);

    // The move tool is the bottom handler: a drag pans.
    v->setZoomPercent(200);
    ASSERT_EQ(v->getTopInputModeId(), BaseWindowDef::ModeMove2d);
    const QPoint s0 = v->getScrollPosition();
    mouse(vp, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    mouse(vp, QEvent::MouseMove, QPoint(70, 80), Qt::NoButton, Qt::LeftButton);
    mouse(vp, QEvent::MouseButtonRelease, QPoint(70, 80), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(v->getScrollPosition(), s0 + QPoint(30, 20));
    // without the button nothing moves
    mouse(vp, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(v->getScrollPosition(), s0 + QPoint(30, 20));

    // Ctrl over the zoom tool pans for as long as it is held.
    v->pushInputMode(std::make_shared<ZoomInHandler>(v));
    const size_t depth = v->getEventHandlerStack()->size();
    key(v->getWindow(), QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(v->getEventHandlerStack()->size(), depth + 1);
    EXPECT_TRUE(v->getEventHandlerStack()->top()->isTemporary());
    EXPECT_EQ(v->getTopInputModeId(), BaseWindowDef::ModeMove2d);
    key(v->getWindow(), QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier); // repeat: nothing more
    EXPECT_EQ(v->getEventHandlerStack()->size(), depth + 1);
    key(v->getWindow(), QEvent::KeyRelease, Qt::Key_Control);
    EXPECT_EQ(v->getTopInputModeId(), BaseWindowDef::ModeZoomIn2d);
    // Shift in the zoom tool zooms out until released.
    key(v->getWindow(), QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    key(v->getWindow(), QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(v->getEventHandlerStack()->size(), depth + 1);
    const int before = v->getZoomPercent();
    mouse(vp, QEvent::MouseButtonPress, q, Qt::LeftButton, Qt::LeftButton);
    mouse(vp, QEvent::MouseButtonRelease, q, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(v->getZoomPercent(), 159);
    EXPECT_LT(v->getZoomPercent(), before);
    key(v->getWindow(), QEvent::KeyRelease, Qt::Key_Shift);
    EXPECT_EQ(v->getTopInputModeId(), BaseWindowDef::ModeZoomIn2d);
    // A zoom-in click zooms a step about the clicked cell.
    const QPointF cell = v->windowToImageF(q);
    mouse(vp, QEvent::MouseButtonPress, q, Qt::LeftButton, Qt::LeftButton);
    mouse(vp, QEvent::MouseButtonRelease, q, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(v->getZoomPercent(), 200);
    const QPointF mid = v->windowToImageF(QPoint(vp->width() / 2, vp->height() / 2));
    EXPECT_NEAR(mid.x(), cell.x(), 1.0);
    EXPECT_NEAR(mid.y(), cell.y(), 1.0);
    v->popInputMode();

    // Arrows scroll by a twentieth of the window.
    const QPoint s1 = v->getScrollPosition();
    key(v->getWindow(), QEvent::KeyPress, Qt::Key_Right);
    key(v->getWindow(), QEvent::KeyPress, Qt::Key_Down);
    EXPECT_EQ(v->getScrollPosition(), s1 + QPoint(vp->width() / 20, vp->height() / 20));
    // The bottom handler is never popped.
    EXPECT_EQ(v->popInputMode(), nullptr);
    EXPECT_EQ(v->getEventHandlerStack()->size(), 1u);
}

// The status bar tells row and column, angles and distance, workspace
// coordinates and colour of the point under the mouse; over a cell without
// a point only its row and column; beside the picture nothing.
TEST_F(ScanViewTest, PointInformationOfTheCellUnderTheMouse)
{
    SmartPtr<PtSetObject> scan = makeColourScan(u"Info", 300, 200);
    {
        AllocMain lock(ctx.get());
        float *hole = scan->getPointSet()->xyz(50) + 3 * 100;
        hole[0] = hole[1] = hole[2] = 0;
    }
    CAppView *v = openSized(scan);
    ASSERT_NE(v, nullptr);
    QWidget *vp = viewport(v);
    const QPoint pixel(40, 100);
    const QPoint at = v->imageToWindowRect(QRectF(pixel, QSizeF(1, 1))).center();
    mouse(vp, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(pane(1), QStringLiteral("Row:100,Col:40"));
    EXPECT_EQ(pane(3), QStringLiteral("XYZ: 1.400m 1.000m 2.000m"));
    EXPECT_EQ(pane(4), QStringLiteral("RGB: 40 100 20"));
    EXPECT_TRUE(pane(2).contains(QStringLiteral("  d: 2.6m"))) << pane(2).toStdString();
    const QString angles = pane(2);

    const QPoint none = v->imageToWindowRect(QRectF(QPoint(50, 100), QSizeF(1, 1))).center();
    mouse(vp, QEvent::MouseMove, none, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(pane(1), QStringLiteral("Row:100,Col:50"));
    for (int n : {2, 3, 4})
        EXPECT_EQ(pane(n), QString()) << "pane " << n << " tells of the last point over a cell without one";
    // Back over the point, all of it again.
    mouse(vp, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(pane(2), angles);
    EXPECT_EQ(pane(4), QStringLiteral("RGB: 40 100 20"));
    // Beside the picture no cell and no point is named.
    v->updateStatusTexts(v->imageToWindowRect(QRectF(QPoint(305, 100), QSizeF(1, 1))).center());
    for (int n : {1, 2, 3, 4})
        EXPECT_EQ(pane(n), QString()) << "pane " << n;
    // Left of the picture: negative numbers, no lookup.
    v->scrollTo(QPoint(0, 0));
    v->setOrientation(0);
    std::array<QString, 5> texts = v->statusTexts(QPoint(-3, -2));
    EXPECT_EQ(texts[1], QStringLiteral("Row:-2,Col:-3"));
    EXPECT_FALSE(v->lookup().valid);

    // Without point data the lookup is not valid, and nothing is read.
    v->informNewModel(nullptr);
    texts = v->statusTexts(QPoint(5, 5));
    EXPECT_FALSE(v->lookup().valid);
    EXPECT_EQ(texts[1], QStringLiteral("Row:5,Col:5"));
    EXPECT_TRUE(texts[3].isEmpty());
}

TEST(CAppView, ReflectanceOfAColourRecord)
{
    struct Case {
        std::array<uint8_t, 4> record;
        uint16_t reflectance;
    } cases[] = {{{100, 50, 75, 1}, 1200}, {{255, 255, 255, 1}, 4080}, {{11, 10, 0, 0}, 2571},
                 {{0, 0, 0, 0}, 0},        {{0, 0, 0, 1}, 0},           {{255, 255, 9, 2}, 65535}};
    for (const Case &c : cases)
        EXPECT_EQ(CAppView::reflectanceOf(c.record), c.reflectance);
}

// Rectangle, circle and ellipse select the cells inside their shape; the
// selection reaches the workspace, combines by the selection mode and is
// drawn over the picture.
TEST_F(ScanViewTest, ShapeToolsSelectAndTheSelectionIsDrawn)
{
    SmartPtr<PtSetObject> scan = makeColourScan(u"Sel", 300, 200);
    CAppView *v = openSized(scan);
    ASSERT_NE(v, nullptr);
    QWidget *vp = viewport(v);
    v->zoomAt(QPointF(60, 60), 2.0);
    auto windowOf = [&](QPointF cell) {
        const QPointF w = v->imageToWindowTransform().map(cell);
        return QPoint(int(std::floor(w.x())), int(std::floor(w.y())));
    };
    auto countInside = [](PtSelectionBase *s) {
        int n = 0;
        for (int c = 0; c < 300; ++c)
            for (int r = 0; r < 200; ++r)
                n += s->isInside(c, r);
        return n;
    };

    // A rubber band from right to left gives the normalised rectangle.
    v->pushInputMode(std::make_shared<SelectRectHandler>(v));
    mouse(vp, QEvent::MouseButtonPress, windowOf({60.5, 50.5}), Qt::LeftButton, Qt::LeftButton);
    mouse(vp, QEvent::MouseMove, windowOf({45.5, 55.5}), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(std::static_pointer_cast<SelectRectHandler>(v->getEventHandlerStack()->top())->isTracking());
    mouse(vp, QEvent::MouseButtonRelease, windowOf({40.5, 58.5}), Qt::LeftButton, Qt::NoButton);
    auto *rect = dynamic_cast<RectSelection *>(currentSelection().get());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ((std::array{rect->left(), rect->top(), rect->right(), rect->bottom()}), (std::array{40, 50, 61, 59}));
    EXPECT_EQ(rect->getScanDataInterf(), scan->getScanDataInterf());
    ASSERT_EQ(v->getBitmap()->selections().size(), 1u);
    // The selected cells are tinted, the others not.
    QCoreApplication::processEvents();
    const QImage shot = vp->grab().toImage();
    const QRgb inside = shot.pixel(windowOf({50.5, 53.5})), outside = shot.pixel(windowOf({30.5, 53.5}));
    EXPECT_GT(qRed(inside), 50 + 60) << "tinted red";
    EXPECT_EQ(cellOfColour(outside), QPoint(30, 53));
    v->popInputMode();

    // A circle of radius 5 about the pixel centre under the click.
    ctx->setSelectionMode(1); // unite
    v->pushInputMode(std::make_shared<SelectCircleHandler>(v));
    mouse(vp, QEvent::MouseMove, windowOf({80.3, 70.8}), Qt::NoButton, Qt::NoButton);
    mouse(vp, QEvent::MouseButtonPress, windowOf({80.3, 70.8}), Qt::LeftButton, Qt::LeftButton);
    mouse(vp, QEvent::MouseButtonRelease, windowOf({80.3, 70.8}), Qt::LeftButton, Qt::NoButton);
    auto *united = dynamic_cast<CombinedSelection *>(currentSelection().get());
    ASSERT_NE(united, nullptr);
    auto *circle = dynamic_cast<EllipseSelection *>(united->second());
    ASSERT_NE(circle, nullptr);
    EXPECT_DOUBLE_EQ(circle->centerX(), 80.5);
    EXPECT_DOUBLE_EQ(circle->centerY(), 70.5);
    EXPECT_DOUBLE_EQ(circle->semiAxisA(), 5.0);
    EXPECT_EQ(countInside(united), 21 * 9 + 81);
    // the old selection left the picture, the united one shows
    ASSERT_EQ(v->getBitmap()->selections().size(), 1u);
    EXPECT_EQ(v->getBitmap()->selections()[0].get(), united);
    // After a selection the next click only shows the circle again.
    auto circleTool = std::static_pointer_cast<SelectCircleHandler>(v->getEventHandlerStack()->top());
    EXPECT_FALSE(circleTool->isShown());
    mouse(vp, QEvent::MouseButtonPress, windowOf({100.5, 70.5}), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(circleTool->isShown());
    EXPECT_EQ(currentSelection().get(), united);
    // the wheel: ten notches away at once give half a pixel
    wheel(vp, windowOf({100.5, 70.5}), 1200);
    EXPECT_DOUBLE_EQ(circleTool->radius(), 0.5);
    v->popInputMode();

    // An ellipse from two clicks: major axis between them, minor half of it.
    ctx->setSelectionMode(0);
    v->pushInputMode(std::make_shared<SelectEllipseHandler>(v));
    mouse(vp, QEvent::MouseButtonPress, windowOf({20, 30}), Qt::LeftButton, Qt::LeftButton);
    mouse(vp, QEvent::MouseButtonRelease, windowOf({20, 30}), Qt::LeftButton, Qt::NoButton);
    mouse(vp, QEvent::MouseMove, windowOf({40, 30}), Qt::NoButton, Qt::NoButton);
    mouse(vp, QEvent::MouseButtonPress, windowOf({40, 30}), Qt::LeftButton, Qt::LeftButton);
    auto *ellipse = dynamic_cast<EllipseSelection *>(currentSelection().get());
    ASSERT_NE(ellipse, nullptr);
    EXPECT_NEAR(ellipse->centerX(), 30, 0.5);
    EXPECT_NEAR(ellipse->centerY(), 30, 0.5);
    EXPECT_NEAR(ellipse->semiAxisA(), 10, 0.5);
    EXPECT_NEAR(ellipse->semiAxisB(), 5, 0.3);
    EXPECT_TRUE(ellipse->isInside(30, 33));
    EXPECT_FALSE(ellipse->isInside(30, 36));
    v->popInputMode();

    // The picture with the selection, for the manual (docs/view2d.md).
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->grab().save(qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/zyplova-scan-view.png")));
}

// Another thread holding the scan's point data for writing: the rectangle
// selects nothing and the view does not hang (the wait is bounded); a new
// scan shown meanwhile leaves the old scan and picture in place.
TEST_F(ScanViewTest, BusyPointDataSelectsNothingAndKeepsTheShownScan)
{
    SmartPtr<PtSetObject> first = makeColourScan(u"First", 120, 80), second = makeColourScan(u"Second", 90, 60);
    CAppView *v = openSized(first);
    ASSERT_NE(v, nullptr);
    v->pointLockTimeout = 0.05;
    QWidget *vp = viewport(v);
    PointSet *points = first->getPointSet();
    auto writer = std::make_unique<WriterHolds>(points);
    v->pushInputMode(std::make_shared<SelectRectHandler>(v));
    mouse(vp, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    mouse(vp, QEvent::MouseButtonRelease, QPoint(40, 30), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(currentSelection(), nullptr);

    const QImage before = v->shownImage();
    {
        // the second scan's data is free; hold it too
        second->getPointSet()->lock(PtDataAccess::Write);
        v->informNewModel(SmartPtr<PointSet>(second->getPointSet()));
        second->getPointSet()->unlock(PtDataAccess::Write);
    }
    EXPECT_EQ(v->shownPointSet(), points);
    EXPECT_EQ(v->shownImage(), before);
    writer.reset();
    v->informNewModel(SmartPtr<PointSet>(second->getPointSet()));
    EXPECT_EQ(v->shownPointSet(), second->getPointSet());
    EXPECT_EQ(v->shownImage().size(), QSize(90, 60));
    v->popInputMode();
}

// A picture of millions of cells is painted beside the user-interface
// thread: it is the picture painted in place, and the view takes the scan
// only with it; a writer holding the points leaves the view as it was.
TEST_F(ScanViewTest, ALargeScansPictureIsPaintedBesideAndIsTheSame)
{
    const uint32_t cols = 2048, rows = 2100;
    SmartPtr<PtSetObject> large;
    {
        AllocMain lock(ctx.get());
        large = new PtSetObject(String(u"Large"));
        auto *points = new PointSet;
        points->allocate(cols, rows, FieldDistance | FieldIntensity);
        for (uint32_t c = 0; c < cols; ++c)
            for (uint32_t r = 0; r < rows; ++r) {
                points->distance(c)[r] = 1000;
                points->intensity(c)[r] = uint16_t((c * 7 + r * 13) & 0xFFFF);
            }
        points->validateData(true);
        large->getScanDataInterf()->setPointSet(points);
        root->addChild(large.get());
    }
    SmartPtr<PtSetObject> small = makeColourScan(u"Small", 120, 80);
    CAppView *v = openSized(small);
    ASSERT_NE(v, nullptr);
    v->pointLockTimeout = 0.05;
    const QImage before = v->shownImage();
    {
        WriterHolds writer(large->getPointSet());
        v->informNewModel(SmartPtr<PointSet>(large->getPointSet()));
    }
    EXPECT_EQ(v->shownPointSet(), small->getPointSet());
    EXPECT_EQ(v->shownImage(), before);

    v->informNewModel(SmartPtr<PointSet>(large->getPointSet()));
    EXPECT_EQ(v->shownPointSet(), large->getPointSet());
    EXPECT_EQ(v->getObject(), large.get());
    const QImage shown = v->shownImage();
    EXPECT_EQ(shown.size(), QSize(int(cols), int(rows)));
    EXPECT_TRUE(shown == CAppView::scanImage(*large->getPointSet()));
}

// ---- view parameters, the close notice, 2-D objects, cursors

namespace {

Vec3d<double> paramDirection(BaseViewParam &p)
{
    return p.direction();
}

} // namespace

// A view hands out the scan's position, the direction of the window's
// middle and the window's angle; another view taking the record looks the
// same way at the same angle. Records without a usable angle or direction
// leave the zoom alone; a busy scan changes nothing.
TEST_F(ScanViewTest, ViewParametersGoFromOneScanViewToAnother)
{
    const Vec3d<double> offset(100, -20, 3);
    SmartPtr<PtSetObject> a = makeAngularScan(ctx.get(), root, u"A", 400, 300, offset);
    SmartPtr<PtSetObject> b = makeAngularScan(ctx.get(), root, u"B", 400, 300, Vec3d<double>());
    CAppView *va = openSized(a);
    CAppView *vb = openSized(b);
    ASSERT_TRUE(va && vb);
    va->zoomAt(QPointF(120.5, 80.5), 2.0);
    SmartPtr<BaseViewParam> p = va->getBaseViewParam();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->viewerType(), BaseWindowDef::Type2d);
    EXPECT_EQ(p->position(), offset);
    const QPoint middle = va->windowToImage(QPoint(va->getClientWidth() / 2, va->getClientHeight() / 2));
    const ScanPt seen = a->getPointSet()->getScanPt(middle.x(), middle.y());
    Vec3d<double> want(seen.x, seen.y, seen.z);
    want.normalize();
    const Vec3d<double> got = paramDirection(*p);
    EXPECT_NEAR(got.x, want.x, 1e-6);
    EXPECT_NEAR(got.y, want.y, 1e-6);
    EXPECT_NEAR(got.z, want.z, 1e-6);
    const double fov = p->fieldOfView();
    EXPECT_NEAR(fov, double(va->getClientWidth()) / 400 * (M_PI / 2) / 2.0, 1e-9);

    ASSERT_EQ(vb->setBaseViewParam(p.get()), 0);
    // the same angle over B's window
    const int wantPercent = int(std::lround(200.0 * vb->getClientWidth() / va->getClientWidth()));
    EXPECT_EQ(vb->getZoomPercent(), wantPercent);
    const QPoint middleB = vb->windowToImage(QPoint(vb->getClientWidth() / 2, vb->getClientHeight() / 2));
    EXPECT_LE(std::abs(middleB.x() - middle.x()), 1);
    EXPECT_LE(std::abs(middleB.y() - middle.y()), 1);

    // Records the view cannot zoom to: the zoom stays, nothing breaks.
    struct Case {
        const char *what;
        double fov;
        Vec3d<double> dir;
    };
    for (const Case &c : {Case{"no angle", 0.0, want}, Case{"negative angle", -1.0, want},
                          Case{"angle not a number", std::nan(""), want},
                          Case{"no direction", fov, Vec3d<double>()}}) {
        SCOPED_TRACE(c.what);
        vb->setZoomPercent(159);
        SmartPtr<BaseViewParam> bad(new BaseViewParam);
        bad->init(0, nullptr);
        bad->attr<DoubleAttr>(BaseViewParam::AttrFieldOfView)->setValue(c.fov);
        bad->attr<Vec3Attr>(BaseViewParam::AttrDirection)->setValue(c.dir);
        EXPECT_EQ(vb->setBaseViewParam(bad.get()), 0);
        if (c.fov > 0)
            EXPECT_EQ(vb->getZoomPercent(), wantPercent); // (1, 0, 0) is inside the scan
        else
            EXPECT_EQ(vb->getZoomPercent(), 159);
    }
    EXPECT_EQ(vb->setBaseViewParam(nullptr), 1);

    // A writer holds the data: no zoom, and the record keeps its direction.
    auto writer = std::make_unique<WriterHolds>(b->getPointSet());
    vb->setZoomPercent(63);
    EXPECT_EQ(vb->setBaseViewParam(p.get()), 0);
    EXPECT_EQ(vb->getZoomPercent(), 63);
    SmartPtr<BaseViewParam> kept = vb->getBaseViewParam();
    const Vec3d<double> keptDir = kept->direction();
    EXPECT_EQ(keptDir, got); // the record B took over, unchanged
    writer.reset();
}

// The scan's notice CloseView closes its views: at once on the
// user-interface thread, through the queue from a worker; any other notice
// leaves them open. Unloading asks for it with the scan's action.
TEST_F(ScanViewTest, CloseNoticeClosesTheViewsOfTheScan)
{
    SmartPtr<PtSetObject> scan = makeColourScan(u"Closing", 60, 40);
    auto viewsOf = [&] { return int(BaseViewer::getViewerList(BaseWindowDef::Type2d, -1, scan.get()).size()); };
    ASSERT_NE(openSized(scan), nullptr);
    ASSERT_EQ(viewsOf(), 1);

    scan->postNotice(AttrStrings::Open);
    QCoreApplication::processEvents();
    EXPECT_EQ(viewsOf(), 1);

    // From a worker: nothing closes on that thread, the queue closes it.
    std::thread worker([&] { scan->postNotice(AttrStrings::CloseView); });
    worker.join();
    EXPECT_EQ(viewsOf(), 1);
    EXPECT_TRUE(waitFor([&] { return viewsOf() == 0; }));

    // Asked through the scan's action inside a model action on this
    // thread: closed once the action is over.
    ASSERT_NE(openSized(scan), nullptr);
    {
        AllocMain lock(ctx.get());
        scan->runAction(AttrStrings::CloseView);
    }
    EXPECT_TRUE(waitFor([&] { return viewsOf() == 0; }));
}

// locate fits a 2-D object's mark and label into the window (a text keeps
// the zoom) and selects it; objects the view cannot show answer 26 or 93.
// inqObjectsAt finds the objects under a point and the selected ones shown.
TEST_F(ScanViewTest, TwoDimensionalObjectsAreLocatedHitAndDrawn)
{
    const Vec3d<double> offset(5, 5, 0);
    SmartPtr<PtSetObject> scan = makeAngularScan(ctx.get(), root, u"Objects", 400, 300, offset);
    CAppView *v = openSized(scan);
    ASSERT_NE(v, nullptr);
    // A point the scan sees at column 200, row 150 (phi 45 degrees, theta 90).
    const Polar3d<double> seen(8.0, M_PI / 2 * 200 / 399, M_PI / 4 + M_PI / 2 * 150 / 299);
    Vec3d<double> local;
    seen.toCartesian(local);
    SmartPtr<Text2d> label(new Text2d(String(u"Door")));
    SmartPtr<Object2d> mark(new Object2d);
    SmartPtr<Object2d> behind(new Object2d);
    SmartPtr<Object2d> wide(new Text2d(String(QString(60, u'W'))));
    {
        AllocMain lock(ctx.get());
        for (Object2d *o : {static_cast<Object2d *>(label.get()), mark.get(), behind.get(), wide.get()}) {
            root->addChild(o);
            o->setPosition(local + offset);
        }
        behind->setPosition(offset - local); // the scan looks the other way
    }
    SmartPtr<Plane> plane(new Plane);

    struct Case {
        const char *what;
        Object *obj;
        int code;
        int percent; // -1: not checked
    };
    for (const Case &c : {Case{"text: zoom kept", label.get(), 0, 100}, Case{"mark: zoomed to fit", mark.get(), 0, -1},
                          Case{"outside the scan", behind.get(), 93, -1},
                          Case{"not a 2-D object", plane.get(), 26, -1}}) {
        SCOPED_TRACE(c.what);
        v->setZoomPercent(100);
        v->scrollTo(QPoint());
        EXPECT_EQ(v->locateObject(c.obj), c.code);
        if (c.percent > 0) {
            EXPECT_EQ(v->getZoomPercent(), c.percent);
        }
        if (c.code == 0 && c.percent < 0) {
            // zoomed in, its pixel comes to the middle of the window
            const QPoint middle = v->windowToImage(QPoint(v->getClientWidth() / 2, v->getClientHeight() / 2));
            EXPECT_LE(std::abs(middle.x() - 200), 1);
            EXPECT_LE(std::abs(middle.y() - 150), 1);
        }
    }
    // A mark 9 window pixels wide fits the window 0.7 times: far in.
    EXPECT_EQ(v->locateObject(mark.get()), 0);
    EXPECT_GT(v->getZoomPercent(), 1000);
    // A text wider than the window keeps the zoom too.
    v->setZoomPercent(100);
    EXPECT_EQ(v->locateObject(wide.get()), 0);
    EXPECT_EQ(v->getZoomPercent(), 100);
    // At 1 % the mark covers more than the whole picture: the view zooms
    // out to fit it (cut at the picture) instead of a step in.
    v->setZoomPercent(1);
    EXPECT_EQ(v->locateObject(mark.get()), 0);
    const double fit = 0.7 * std::min(v->getClientWidth() / 400.0, v->getClientHeight() / 300.0);
    EXPECT_EQ(v->getZoomPercent(), int(std::lround(fit * 100)));

    // Hits at the mark's pixel; the selected ones shown here.
    v->setZoomPercent(100);
    v->zoomAt(QPointF(200.5, 150.5), 1.0);
    const QPoint at = v->imageToWindowRect(QRectF(200, 150, 1, 1)).center();
    std::vector<Object *> hit = v->inqObjectsAt(at);
    EXPECT_NE(std::find(hit.begin(), hit.end(), label.get()), hit.end());
    EXPECT_NE(std::find(hit.begin(), hit.end(), mark.get()), hit.end());
    EXPECT_EQ(std::find(hit.begin(), hit.end(), behind.get()), hit.end());
    EXPECT_TRUE(v->inqObjectsAt(at + QPoint(60, 60)).empty());
    {
        AllocMain lock(ctx.get());
        root->getCurrentSelection().add(mark.get());
        root->getCurrentSelection().add(behind.get());
    }
    EXPECT_EQ(v->inqObjectsAt(QPoint(-1, -1)), std::vector<Object *>{mark.get()});

    // Drawn over the picture: the mark's yellow cross at its pixel.
    const QImage shot = viewport(v)->grab().toImage();
    int yellow = 0;
    for (int dy = -1; dy <= 1; ++dy)
        yellow += shot.pixel(at + QPoint(-3, dy)) == qRgb(255, 255, 0);
    EXPECT_GE(yellow, 1);
}

// Every tool cursor is the program's own image with its hot spot inside.
TEST_F(ScanViewTest, ToolCursorsAreTheProgramsOwnImages)
{
    for (int id : {int(IDC_ZOOM_OUT), int(IDC_ZOOM_INTO), int(IDC_SELECT_LINE), int(IDC_HAND_ARROW),
                   int(IDC_HAND_MOVE), int(IDC_SELECT_REGION), int(IDC_SELECT_RECT), int(IDC_MEASUREORTHO),
                   int(IDC_SELECT_CIRCLE), int(IDC_MEASURE_LINE)}) {
        SCOPED_TRACE(id);
        const CursorShape shape = tool2dCursor(id);
        EXPECT_TRUE(shape.isValid());
        const QPixmap image = shape.cursor().pixmap();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(QRect(QPoint(), image.size()).contains(shape.cursor().hotSpot()));
    }
    // The view's turn has one owner.
    SmartPtr<PtSetObject> scan = makeColourScan(u"Turns", 30, 20);
    CAppView *v = openSized(scan);
    ASSERT_NE(v, nullptr);
    for (int o : {1, 2, 3, 0, 5}) {
        v->setOrientation(o);
        EXPECT_EQ(v->getOrientation(), o % 4);
        EXPECT_EQ(v->geometry().orientation(), o % 4);
    }
}
