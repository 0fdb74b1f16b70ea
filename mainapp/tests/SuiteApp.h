#pragma once
// The application object of a test suite, as main() makes it: made in
// SetUpTestSuite and gone in TearDownTestSuite, before the process's static
// objects its documents notify on their way out.
#include <app/App.h>
#include <frame/MainFrm.h>

#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zytest/EventLoopWait.h>

#include <gtest/gtest.h>

#include <memory>

namespace suiteapp {

inline std::unique_ptr<CAppApp> &app()
{
    static std::unique_ptr<CAppApp> s;
    return s;
}

inline bool make()
{
    app() = std::make_unique<CAppApp>();
    if (!theApp().AppObject::InitInstance())
        return false;
    theApp().createDocTemplates();
    return true;
}

inline void drop()
{
    if (app())
        app()->closeDocuments();
    app().reset();
}

// A new empty workspace (the open one closed unsaved, so an earlier test's
// changes do not stop the next one at the save prompt): its model context,
// null when none could be made.
// A test's workspace is never saved: closing it must not ask, else a test
// that left it modified holds the next one at the question.
inline void forgetWorkspaceChanges()
{
    if (const auto old = Zyv4m8p0i23502t0::Models::instance()->context()) {
        Zyv4m8p0i23502t0::AllocMain lock(old.get());
        old->setModified(false);
    }
}

inline Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ModelContext> newWorkspace()
{
    forgetWorkspaceChanges();
    theApp().closeAllDocuments();
    theApp().OnFileNew();
    return Zyv4m8p0i23502t0::Models::instance()->context();
}

// A main frame as start-up makes it: loaded, the application's main window,
// shown (the event loop and the user-interface queue run until it is).
// Null when it could not be loaded or shown.
inline CMainFrame *showMainFrame()
{
    auto *frame = new CMainFrame;
    if (!frame->LoadFrame()) {
        delete frame;
        return nullptr;
    }
    theApp().setMainWnd(frame);
    frame->show();
    if (!zytest::waitFor([&] { return frame->isVisible(); }, 10000,
                         [] { Zyv4m8p0i23502t0::getDelayedOperations().processQueue(); })) {
        theApp().setMainWnd(nullptr);
        delete frame;
        return nullptr;
    }
    return frame;
}

// Closes the frame's views and the frame (null: nothing), after which the
// application has no main window.
inline void closeMainFrame(CMainFrame *&frame)
{
    if (frame) {
        frame->closeAllViewers();
        theApp().setMainWnd(nullptr);
        delete frame;
        frame = nullptr;
    }
    QCoreApplication::processEvents();
}

// Waits at most 10 s for `cond` while the event loop and the user-interface
// queue run.
template <typename F>
bool waitFor(F cond)
{
    return zytest::waitFor(cond, 10000, [] { Zyv4m8p0i23502t0::getDelayedOperations().processQueue(); });
}

// A suite of the application object in which every test starts on a new
// empty workspace.
class WorkspaceSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(make()); }
    static void TearDownTestSuite() { drop(); }
    void SetUp() override
    {
        ctx = newWorkspace();
        ASSERT_TRUE(ctx);
        root = ctx->getRoot();
    }

    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ModelContext> ctx;
    Zyv4m8p0i23502t0::RootObject *root = nullptr;
};

// The same with the main frame shown for each test; its views are closed
// and the frame goes at the end of the test.
class FrameSuite : public WorkspaceSuite
{
protected:
    void SetUp() override
    {
        WorkspaceSuite::SetUp();
        if (HasFatalFailure())
            return;
        frame = showMainFrame();
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override
    {
        closeMainFrame(frame);
        if (Zyv4m8p0i23502t0::RootObject *current = Zyv4m8p0i23502t0::Models::instance()->theRoot())
            current->clearExceptions();
    }

    CMainFrame *frame = nullptr;
};

} // namespace suiteapp
