#include <zy3d/OglViewer.h>
#include <zy3d/OglViewWidget.h>

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

using namespace Zy3dv4m8p0i23502t0;

// On Qt's offscreen platform no OpenGL context can be made: every entry point
// must say so and keep working.
TEST(NoOpenGL, ViewerAndWidgetFallBackToAPlaceholder)
{
    // Without an X display the offscreen platform cannot reach GLX either.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    int argc = 1;
    char name[] = "Zy3dNoGlTests";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QString why;
    EXPECT_FALSE(OglViewer::isOpenGLAvailable(&why));
    EXPECT_FALSE(why.isEmpty());

    OglViewer viewer;
    EXPECT_EQ(viewer.init(), OglViewer::InitFailed);
    EXPECT_FALSE(viewer.initError().isEmpty());
    QImage img;
    EXPECT_FALSE(viewer.grabFrame(img, 100));
    EXPECT_TRUE(viewer.waitForRenderSleep(true, 100));
    viewer.shutdown();

    std::shared_ptr<OglViewer> made;
    std::unique_ptr<QWidget> w(createViewWidget(nullptr, &made));
    ASSERT_TRUE(w);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(dynamic_cast<OglViewWidget *>(w.get()), nullptr);
    auto label = w->findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains(QStringLiteral("3-D display is not available")));
}
