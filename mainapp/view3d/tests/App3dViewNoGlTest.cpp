// Without OpenGL (Qt's offscreen platform) a 3-D view is not created: the
// creation answers -1, the code is on the workspace root, nothing crashes.
#include <core/App.h>
#include <view3d/App3dView.h>

#include <zylib/algo/LengthConverterOnUsage.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PolarConverter.h>
#include <zylib/ui/ViewParam.h>

#include <QApplication>
#include <gtest/gtest.h>

using namespace Zy;

TEST(App3dViewNoGl, CreationAnswersMinusOneAndRecordsTheCode)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    int argc = 1;
    char name[] = "mainapp_view3d_nogl_tests";
    char *argv[] = {name, nullptr};
    QApplication qapp(argc, argv);
    {
        CAppApp app;
        ASSERT_TRUE(app.AppObject::InitInstance());
        app.createDocTemplates();
        app.OnFileNew();
        SmartPtr<ModelContext> ctx = Models::instance()->context();
        ASSERT_TRUE(ctx);
        RootObject *root = ctx->getRoot();
        const int before = root->getNumExceptions();

        QWidget parent;
        SmartPtr<CApp3dView> view;
        EXPECT_EQ(createApp3dView(&parent, nullptr, BaseWindowDef::Role3d, &view), -1);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->getOglViewer(), nullptr);
        EXPECT_EQ(view->getWindow(), nullptr);
        ASSERT_EQ(root->getNumExceptions(), before + 1);
        EXPECT_EQ(root->getException(before)->getCode(), 1);
        // Every operation goes on without a viewer.
        view->redraw();
        view->onSize(10, 10);
        view->updateState(QPoint());
        view->onFocusIn();
        view->onFocusOut();
        EXPECT_TRUE(view->getBaseViewParam());
        view->destroyWindow();

        // The factories that need OpenGL: no offscreen view (99 "OpenGL"
        // reported), no photographer.
        {
            ExceptionHandler caught;
            SmartPtr<Object> obj(new Object);
            EXPECT_EQ(app.createView3dOffscreen(32, 24, obj, nullptr), nullptr);
            ASSERT_EQ(caught.getExceptions().size(), 1u);
            EXPECT_EQ(caught.getExceptions()[0]->getCode(), 99);
            EXPECT_TRUE(caught.getExceptions()[0]->getInfo() == String(u"OpenGL"));
            caught.takeExceptions();
            EXPECT_FALSE(app.createPhotographer3D(obj, 32, 24));
        }
        app.closeDocuments();
    }
}

// The texts of the camera status from their values, the count abbreviation
// and the angle normalisation, with the display units set by a stand-in for
// the application's settings.
TEST(App3dViewStatusTexts, TablesOfTheCameraStatus)
{
    struct Count {
        double in, out;
        const char *suffix;
    } counts[] = {{1000, 1000, ""}, {1500, 2, "K"},       {999999, 1000, "K"}, {1000001, 1000, "K"},
                  {2500000, 3, "M"}, {2.5e9, 3, "G"},     {7e15, 7000000, "G"}, {0, 0, ""}};
    for (const Count &c : counts) {
        double n = c.in;
        QString suffix = QStringLiteral("x");
        CApp3dView::abbreviateCount(n, suffix);
        EXPECT_EQ(n, c.out) << c.in;
        EXPECT_EQ(suffix, QString::fromLatin1(c.suffix)) << c.in;
    }
    struct Angle {
        double in, out;
    } angles[] = {{-0.5, 5.783185307179586}, {7.0, 0.7168146928204138}, {6.283185307179586, 0}, {1.25, 1.25}};
    for (const Angle &a : angles)
        EXPECT_DOUBLE_EQ(normalizeAngle2Pi(a.in), a.out) << a.in;

    EXPECT_EQ(CApp3dView::detailText(3), QStringLiteral("Detail:  33%  Subsample:   3"));
    EXPECT_EQ(CApp3dView::detailText(1), QStringLiteral("Detail: 100%  Subsample:   1"));
    // A factor of 0 or below has no detail: an empty text, never a division by zero.
    EXPECT_EQ(CApp3dView::detailText(0), QString());
    EXPECT_EQ(CApp3dView::detailText(-2), QString());
    EXPECT_EQ(CApp3dView::renderedPointsText(1000), QStringLiteral("Pts: 1000"));
    EXPECT_EQ(CApp3dView::renderedPointsText(2500000), QStringLiteral("Pts:   3M"));
    EXPECT_EQ(CApp3dView::positionText(1.006, -2.0, 1e6 + 0.125), QStringLiteral("Pos:   1.01  -2.00 1000000.13"));

    const char *loads[] = {"", "Loading Vis: 42% ", "Loading Inv: 42%", "Completing...", "Retrying...",
                           "Loading Done", ""};
    for (int state = 0; state <= 6; ++state)
        EXPECT_EQ(CApp3dView::loadStateText(state, 42.0), QString::fromLatin1(loads[state])) << state;

    // Degrees and metres unless the settings say otherwise.
    const QString deg = QString::fromUtf8("\u00b0");
    EXPECT_EQ(CApp3dView::viewAnglesText(30, -90, true, 1.0471975511965976),
              QStringLiteral("View: 30.00%1 0.00%1 w: 60.00%1").arg(deg));
    EXPECT_EQ(CApp3dView::viewAnglesText(-45, -120, false, 12.5), QStringLiteral("View: -45.00%1 30.00%1 w: 12.50m").arg(deg));
    // Gon and millimetres from the settings.
    auto old = LengthConverterOnUsage::setUnitSource([](int attribute) { return attribute == 113 ? 2 : attribute == 115 ? 2 : 0; });
    EXPECT_EQ(CApp3dView::viewAnglesText(90, -90, false, 0.25), QStringLiteral("View: 100.00gon 0.00gon w: 250.00mm"));
    LengthConverterOnUsage::setUnitSource(old);
}
