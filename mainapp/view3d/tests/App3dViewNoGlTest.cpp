// Without OpenGL (Qt's offscreen platform) a 3-D view is not created: the
// creation answers -1, the code is on the workspace root, nothing crashes.
#include <core/App.h>
#include <view3d/App3dView.h>

#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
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
