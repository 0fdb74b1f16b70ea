// The 2-D scan and picture views placed by the program's factories in a real
// main frame, and the workspace document's services over them: counting
// views of a scan and of a 3-D viewer name, repainting the views of one
// scan, mirroring a scan, the input view, cursor hand-over and the input
// stack.
#include <core/App.h>
#include <core/AppDoc.h>
#include <frame/AppLayouter.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>
#include <view3d/App3dView.h>

#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CursorShape.h>
#include <zylib/ui/EventHandler.h>

#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

#include <tests/SuiteApp.h>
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
    PaintCounter p2(n2->getWindow());
    struct Repaint {
        CApp2dView *from;
        int answer;
    } repaints[] = {{s1, 0}, {nullptr, 0}, {n1, 1}};
    for (const Repaint &r : repaints)
        EXPECT_EQ(CAppDoc::invalidateViews2dOfSameScan(r.from), r.answer);
    EXPECT_TRUE(waitFor([&] { return p2.paints > 0; }));
}

// Mirroring a scan from one of its views clears the selection, turns its
// grid and the pictures of all its scan views; another scan's view keeps
// its picture.
TEST_F(App2dViewTest, MirrorTurnsTheScanAndEveryViewOfIt)
{
    const SmartPtr<PtSetObject> north = makeScan(u"North"), south = makeScan(u"South");
    CAppView *n1 = open(north), *n2 = open(north), *s1 = open(south);
    ASSERT_TRUE(n1 && n2 && s1);
    {
        AllocMain lock(ctx.get());
        root->getCurrentSelection().add(south.get());
    }
    const QImage southBefore = s1->shownImage();
    auto greyAt = [](CApp2dView *v, int x) { return qGray(v->shownImage().pixel(x, 0)); };
    ASSERT_EQ(greyAt(n1, 0), 0);
    ASSERT_EQ(greyAt(n1, 2), 255);

    CAppDoc::mirrorScan(n2, true);
    EXPECT_TRUE(root->getCurrentSelection().isEmpty());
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
