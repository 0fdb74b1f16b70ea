#pragma once
// Tests of OpenGL views in the real main frame.
#include <tests/SuiteApp.h>
#include <zy3d/OglViewer.h>
#include <zylib/ui/BaseViewer.h>

#include <QString>

namespace suiteapp {

// The first viewer of `role` once there is one (the event loop and the
// user-interface queue run meanwhile, at most 10 s), or null.
inline Zyv4m8p0i23502t0::BaseViewer *firstViewerOfRole(int role)
{
    std::vector<Zyv4m8p0i23502t0::BaseViewer *> found;
    waitFor([&] {
        found = Zyv4m8p0i23502t0::BaseViewer::getViewerList(-1, role);
        return !found.empty();
    });
    return found.empty() ? nullptr : found.front();
}

// A new workspace with the main frame shown; the test is skipped where
// OpenGL is not available. The fixtures close the frame in their own way.
class GlFrameSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(make()); }
    static void TearDownTestSuite() { drop(); }
    void SetUp() override
    {
        QString why;
        if (!Zy3dv4m8p0i23502t0::OglViewer::isOpenGLAvailable(&why))
            GTEST_SKIP() << "no OpenGL: " << why.toStdString();
        forgetWorkspaceChanges();
        theApp().OnFileNew();
        ctx = Zyv4m8p0i23502t0::Models::instance()->context();
        ASSERT_TRUE(ctx);
        frame = showMainFrame();
        ASSERT_NE(frame, nullptr);
    }

    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ModelContext> ctx;
    CMainFrame *frame = nullptr;
};

} // namespace suiteapp
