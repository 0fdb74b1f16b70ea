// The process-wide viewer list: creation order, filters, active and input
// viewer, windows, and leaving the list on destruction; messages posted to
// a viewer's window.
#include <zylib/ui/BaseViewer.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/ViewerKeeper.h>

#include <zytest/EventLoopWait.h>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace Zy;

namespace {
struct CountingViewer : BaseViewer {
    using BaseViewer::BaseViewer;
    int titles = 0;
    int activations = 0;
    bool lastActive = false;
    void updateTitle() override { ++titles; }
    void onMadeActiveViewer() override { ++activations; }
    void onActivateApp(bool active) override { lastActive = active; }
};
} // namespace

TEST(BaseViewer, ListActiveAndInputViewer)
{
    const int before = BaseViewer::getNumViewers();
    SmartPtr<RootObject> root(new RootObject);
    SmartPtr<CountingViewer> tree(new CountingViewer(BaseWindowDef::TypeTree, BaseWindowDef::RoleWorkspaceTree));
    SmartPtr<CountingViewer> view2d(new CountingViewer(BaseWindowDef::Type2d, BaseWindowDef::Role2dScan));
    SmartPtr<CountingViewer> admin(new CountingViewer(BaseWindowDef::TypeTree, BaseWindowDef::RoleScannerAdminTree));
    view2d->setObject(root.get());
    ASSERT_EQ(BaseViewer::getNumViewers(), before + 3);
    EXPECT_EQ(BaseViewer::getViewer(before), tree.get());
    EXPECT_EQ(BaseViewer::getViewerIndex(admin.get()), before + 2);
    EXPECT_EQ(BaseViewer::getViewer(-1), nullptr);

    struct Case {
        int type, role;
        const Object *obj;
        size_t count;
    } cases[] = {
        {BaseWindowDef::TypeTree, -1, nullptr, 2},
        {-1, BaseWindowDef::Role2dScan, nullptr, 1},
        {-1, -1, root.get(), 1},
        {BaseWindowDef::Type3d, -1, nullptr, 0},
    };
    for (const Case &c : cases) {
        size_t mine = 0;
        for (BaseViewer *v : BaseViewer::getViewerList(c.type, c.role, c.obj))
            mine += v == tree.get() || v == view2d.get() || v == admin.get();
        EXPECT_EQ(mine, c.count) << c.type << "/" << c.role;
    }

    view2d->makeActiveViewer();
    view2d->makeActiveViewer(); // once is enough
    EXPECT_EQ(view2d->activations, 1);
    EXPECT_TRUE(view2d->isActiveViewer());
    EXPECT_EQ(BaseViewer::getActiveViewer(), view2d.get());
    EXPECT_EQ(BaseViewer::getActiveViewer(nullptr, -1, BaseWindowDef::RoleScannerAdminTree), admin.get());
    tree->makeInputViewer();
    EXPECT_EQ(BaseViewer::getInputViewer(), tree.get());

    QWidget window;
    auto *inner = new QWidget(&window);
    tree->setWindow(&window);
    EXPECT_EQ(BaseViewer::getViewerOfWindow(inner), tree.get());

    // A viewer that goes leaves the list and its roles.
    view2d = nullptr;
    tree = nullptr;
    EXPECT_EQ(BaseViewer::getActiveViewer(), nullptr);
    EXPECT_EQ(BaseViewer::getInputViewer(), nullptr);
    EXPECT_EQ(BaseViewer::getNumViewers(), before + 1);
}

// A window's keeper lets go of its viewer from the event loop. A release
// still queued when the application goes is made by the keeper itself, never
// by Qt dropping the queued call: Qt drops posted events holding its event
// lock, and a viewer whose thread posts an event while it ends (as a GL
// context does) would wait on that lock for ever.
TEST(BaseViewer, KeeperReleasesFromTheEventLoopNotFromDroppedEvents)
{
    struct PostingViewer : BaseViewer {
        bool *gone;
        explicit PostingViewer(bool *g) : BaseViewer(BaseWindowDef::Type3d, BaseWindowDef::Role3d), gone(g) {}
        ~PostingViewer() override
        {
            QObject target;
            std::thread t([&] { QCoreApplication::postEvent(&target, new QEvent(QEvent::User)); });
            t.join();
            *gone = true;
        }
    };
    for (const bool eventLoopRuns : {true, false}) {
        SCOPED_TRACE(eventLoopRuns);
        bool gone = false;
        auto *window = new QWidget;
        new ViewerKeeper(new PostingViewer(&gone), window);
        delete window;
        EXPECT_FALSE(gone); // the window's own end may still look at it
        EXPECT_EQ(ViewerKeeper::numPending(), 1u);
        if (eventLoopRuns) {
            QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        } else {
            QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
            EXPECT_FALSE(gone);
            ViewerKeeper::releasePending(); // as the application's end does
        }
        EXPECT_TRUE(gone);
        EXPECT_EQ(ViewerKeeper::numPending(), 0u);
    }
}

// Viewer-list listeners hear of viewers coming, going and becoming active,
// on the event loop, several changes as one; a listener that went is not told.
TEST(BaseViewer, ListListenersHearChangesQueuedAndCoalesced)
{
    struct Listener : ViewerListListener {
        int list = 0, active = 0;
        void viewerListChanged() override { ++list; }
        void activeViewerChanged() override { ++active; }
    };
    auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    Listener heard;
    auto gone = std::make_unique<Listener>();
    const int listeners = ViewerListListener::numListeners();
    SmartPtr<CountingViewer> a(new CountingViewer(BaseWindowDef::Type3d, BaseWindowDef::Role3d));
    SmartPtr<CountingViewer> b(new CountingViewer(BaseWindowDef::Type3d, BaseWindowDef::Role3d));
    EXPECT_EQ(heard.list, 0) << "queued, not told at once";
    gone.reset();
    EXPECT_EQ(ViewerListListener::numListeners(), listeners - 1);
    settle();
    EXPECT_EQ(heard.list, 1) << "two new viewers, one notification";
    EXPECT_EQ(heard.active, 0);
    b->makeActiveViewer();
    settle();
    EXPECT_EQ(heard.active, 1);
    EXPECT_EQ(heard.list, 1);
    b = nullptr;
    settle();
    EXPECT_EQ(heard.list, 2);
    a->releaseActiveViewer();
    a = nullptr;
    settle();
}

// A viewer's message reaches its window's event filters on the window's
// thread, from whichever thread posted it, in the order posted; one posted
// to a window that closes before the loop runs reaches nothing.
TEST(BaseViewer, PostedMessagesReachTheWindowOnItsThreadAndGoWithIt)
{
    struct Seen {
        int message;
        qintptr wParam, lParam;
        bool onWindowThread;
    };
    struct Filter : QObject {
        std::vector<Seen> seen;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == ViewerMessageEvent::eventType()) {
                auto *m = static_cast<ViewerMessageEvent *>(e);
                seen.push_back({m->message(), m->wParam, m->lParam, QThread::currentThread() == thread()});
                return true;
            }
            return false;
        }
    } filter;
    SmartPtr<CountingViewer> viewer(new CountingViewer(BaseWindowDef::Type3d, BaseWindowDef::Role3d));
    EXPECT_FALSE(viewer->postMessage(1)) << "no window, nothing to post to";

    auto *window = new QWidget;
    window->installEventFilter(&filter);
    viewer->setWindow(window);
    EXPECT_TRUE(viewer->postMessage(1035, 1, 2));
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            viewer->postMessage(2000 + i, i, -i);
    }).join();
    EXPECT_TRUE(filter.seen.empty()) << "posted, not sent at once";
    ASSERT_TRUE(zytest::waitFor([&] { return filter.seen.size() >= 4; }));
    ASSERT_EQ(filter.seen.size(), 4u);
    const Seen expected[] = {{1035, 1, 2, true}, {2000, 0, 0, true}, {2001, 1, -1, true}, {2002, 2, -2, true}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(filter.seen[i].message, expected[i].message) << i;
        EXPECT_EQ(filter.seen[i].wParam, expected[i].wParam) << i;
        EXPECT_EQ(filter.seen[i].lParam, expected[i].lParam) << i;
        EXPECT_TRUE(filter.seen[i].onWindowThread) << i;
    }

    // Posted from a worker, then the window closes before the loop turns.
    std::thread([&] { viewer->postMessage(3000); }).join();
    viewer->setWindow(nullptr);
    delete window;
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(filter.seen.size(), 4u);
}
