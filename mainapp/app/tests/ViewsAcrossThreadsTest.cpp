// Closing, repainting and the status text asked from other threads: the
// windows are touched on the user-interface thread only, frames go last
// first, blocked repaints are counted, frames gone meanwhile are skipped.
#include <app/App.h>
#include <document/AppDoc.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>

#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/Action.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/ui/Block2dUpdates.h>
#include <zylib/ui/CMFCStatusBarZY.h>

#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

#include <tests/SuiteApp.h>
#include <zytest/EventLoopWait.h>

#include <thread>

using namespace Zy;

namespace {

using suiteapp::waitFor;

class ViewsAcrossThreadsTest : public suiteapp::FrameSuite
{
protected:
    SmartPtr<PtSetObject> makeScan(const char16_t *name)
    {
        AllocMain lock(ctx.get());
        SmartPtr<PtSetObject> scan(new PtSetObject(String(name)));
        auto *points = new PointSet;
        points->allocate(2, 2, FieldDistance | FieldIntensity);
        points->validateData(true);
        scan->getScanDataInterf()->setPointSet(points);
        root->addChild(scan.get());
        return scan;
    }
    // The child frame of a new 2-D view of `scan`.
    QWidget *open(const SmartPtr<PtSetObject> &scan)
    {
        BaseViewer *v = theApp().createView2d(scan);
        EXPECT_NE(v, nullptr);
        BaseFrame *f = v && v->getWindow() ? BaseFrame::getFrameOf(v->getWindow()) : nullptr;
        EXPECT_NE(f, nullptr);
        return f ? f->getFrameWindow() : nullptr;
    }
    // Names of the frames in the order they were destroyed.
    void watch(QWidget *frameWnd, const QString &name)
    {
        QObject::connect(frameWnd, &QObject::destroyed, [this, name] { destroyed << name; });
    }

    QStringList destroyed;
};

} // namespace

// The views of a removed scan close from a worker thread, last first; the
// other scan's view stays. A null scan closes every 2-D view.
TEST_F(ViewsAcrossThreadsTest, ViewsOfARemovedScanCloseFromAWorkerLastFirst)
{
    const SmartPtr<PtSetObject> north = makeScan(u"North"), south = makeScan(u"South");
    watch(open(north), QStringLiteral("north 1"));
    watch(open(south), QStringLiteral("south"));
    watch(open(north), QStringLiteral("north 2"));
    ASSERT_EQ(frame->mdiArea()->subWindowList().size(), 3);

    int answer = -1;
    std::thread worker([&] { answer = AppInterface::the()->removeViews2d(north); });
    worker.join();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(destroyed.isEmpty()); // nothing is touched off the user-interface thread
    ASSERT_TRUE(waitFor([&] { return destroyed.size() == 2; }));
    EXPECT_EQ(destroyed, QStringList({"north 2", "north 1"}));
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), 1);

    EXPECT_EQ(AppInterface::the()->removeViews2d(nullptr), 0);
    EXPECT_TRUE(waitFor([&] { return destroyed.size() == 3; }));
    EXPECT_TRUE(frame->mdiArea()->subWindowList().isEmpty());

    // Without a workspace on the user-interface thread: 26, nothing closed.
    watch(open(south), QStringLiteral("south 2"));
    suiteapp::forgetWorkspaceChanges(); // the scans were added behind the document
    theApp().closeWorkspaceDocument();
    EXPECT_EQ(AppInterface::the()->removeViews2d(nullptr), 26);
    EXPECT_EQ(AppInterface::the()->removeViewsImg(nullptr), 26);
}

// A scan's CloseView action closes its views: set on the user-interface
// thread at once; set on a worker that unloads the scan right after (as the
// recording does to make room), once the queue ran, although the unloaded
// scan has no points left to match. The other scan's view stays.
TEST_F(ViewsAcrossThreadsTest, CloseViewActionClosesTheViewsOfAnUnloadedScan)
{
    const SmartPtr<PtSetObject> north = makeScan(u"North"), south = makeScan(u"South"),
                                east = makeScan(u"East");
    watch(open(north), QStringLiteral("north"));
    watch(open(south), QStringLiteral("south"));
    watch(open(east), QStringLiteral("east"));
    ASSERT_EQ(frame->mdiArea()->subWindowList().size(), 3);

    EXPECT_EQ(east->runAction(AttrStrings::CloseView), int(Action::Done));
    east->unload();
    ASSERT_TRUE(waitFor([&] { return destroyed.size() == 1; }));
    EXPECT_EQ(destroyed, QStringList({"east"}));

    std::thread worker([&] {
        AllocMain lock(ctx.get());
        north->runAction(AttrStrings::CloseView);
        north->unload();
    });
    worker.join();
    EXPECT_EQ(north->getPointSet(), nullptr);
    ASSERT_TRUE(waitFor([&] { return destroyed.size() == 2; }));
    EXPECT_EQ(destroyed, QStringList({"east", "north"}));
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), 1);
}

// Removal inside a nested lock waits for the lock to go; a frame that closed
// meanwhile is skipped; an empty list destroys nothing.
TEST_F(ViewsAcrossThreadsTest, DeferredRemovalSkipsFramesAlreadyGone)
{
    const SmartPtr<PtSetObject> north = makeScan(u"North");
    QWidget *first = open(north);
    QWidget *second = open(north);
    watch(first, QStringLiteral("first"));
    watch(second, QStringLiteral("second"));
    std::vector<QPointer<QWidget>> frames{first, second};
    {
        AllocMain outer(true, ctx.get());
        CAppApp::doRemoveViews(frames);
        EXPECT_TRUE(destroyed.isEmpty());
        delete first; // closed by other means while the removal waits
    }
    ASSERT_TRUE(waitFor([&] { return destroyed.size() == 2; }));
    EXPECT_EQ(destroyed, QStringList({"first", "second"}));

    std::vector<QPointer<QWidget>> none;
    CAppApp::doRemoveViews(none);
    EXPECT_EQ(getDelayedOperations().pendingCount(), 0);
}

// With 2-D updates blocked, repaint requests only count; unblocked, the
// views of the scan are repainted (from a worker too).
TEST_F(ViewsAcrossThreadsTest, BlockedRepaintsAreCounted)
{
    const SmartPtr<PtSetObject> north = makeScan(u"North");
    QWidget *frameWnd = open(north);
    ASSERT_TRUE(frameWnd);
    {
        Block2dUpdates block;
        const int before = Block2dUpdates::markAll2dDirtyCnt;
        EXPECT_EQ(AppInterface::the()->invalidateViews2d(north), 0);
        EXPECT_EQ(AppInterface::the()->invalidateViewsImg(nullptr), 0);
        EXPECT_EQ(AppInterface::the()->invalidateViewers(BaseViewer::viewerList()), 0);
        EXPECT_EQ(Block2dUpdates::markAll2dDirtyCnt - before, 3);
    }
    const int before = Block2dUpdates::markAll2dDirtyCnt;
    std::thread worker([&] { AppInterface::the()->invalidateViews2d(north); });
    worker.join();
    EXPECT_EQ(Block2dUpdates::markAll2dDirtyCnt, before);
    // A viewer no longer registered is skipped.
    std::vector<BaseViewer *> gone{reinterpret_cast<BaseViewer *>(0x10)};
    EXPECT_EQ(AppInterface::the()->invalidateViewers(gone), 0);
}

// The status text set from a worker shows once the queue ran; before the
// frame has a status bar it changes nothing.
TEST_F(ViewsAcrossThreadsTest, StatusTextFromAWorker)
{
    std::thread worker([] { AppInterface::the()->setStatusText(String(u"Copying scans")); });
    worker.join();
    CMFCStatusBarZY *bar = frame->statusBarZY();
    ASSERT_NE(bar, nullptr);
    const int pane = frame->getStatusBarIndex(0);
    EXPECT_TRUE(waitFor([&] { return bar->GetPaneText(pane) == QStringLiteral("Copying scans"); }));
    EXPECT_EQ(AppInterface::the()->updateTitle(), 0);

    theApp().setMainWnd(nullptr);
    EXPECT_EQ(AppInterface::the()->setStatusText(String(u"nobody")), 0);
    theApp().setMainWnd(frame);
    EXPECT_EQ(bar->GetPaneText(pane), QStringLiteral("Copying scans"));
}
