#pragma once
// The program's application object for tests of automation objects that need
// a main window.
#include <zylib/app/AppObject.h>
#include <zylib/model/Models.h>

#include <QWidget>

#include <memory>

namespace automationtest {

// The program's application object with a plain widget as its main window;
// both go with it.
struct AppWithMainWindow
{
    explicit AppWithMainWindow(const char16_t *name) : app(std::make_unique<Zy::AppObject>(name))
    {
        started = app->InitInstance();
        window = std::make_unique<QWidget>();
        app->setMainWnd(window.get());
    }
    ~AppWithMainWindow()
    {
        app->setMainWnd(nullptr);
        window.reset();
        Zy::Models::instance()->setAppInterface(nullptr);
        app.reset();
    }
    std::unique_ptr<Zy::AppObject> app;
    std::unique_ptr<QWidget> window;
    bool started = false;
};

} // namespace automationtest
