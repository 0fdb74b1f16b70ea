// GoogleTest main with a QApplication, so tests may use the event loop,
// timers, sockets and (under a display) widgets.
#include <zybase/SanitizerSupport.h>
#include <zytest/PrivateDisplay.h>

#include <QApplication>
#include <QEvent>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Where the tests that run at one time share one display (ZY_USE_DISPLAY),
// each window one of them shows takes the focus from the others. Qt closes every open popup
// when its application goes inactive, so a menu a test has opened would
// close under it: the tests' application does not hear that it was deactivated.
class TestApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (receiver == this && event->type() == QEvent::ApplicationDeactivate)
            return true;
        return QApplication::notify(receiver, event);
    }
};

bool nonEmpty(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v;
}

} // namespace

int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    // A test on a window system gets a display of its own: on the session's
    // shared one, a window another test shows takes the focus (and with it
    // the active window, shortcuts and key presses) at any moment.
    // ZY_USE_DISPLAY keeps the session's display, to watch the tests.
    zytest::PrivateDisplay display;
    if (!listing && std::getenv("DISPLAY") && !nonEmpty("ZY_USE_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        const QString error = display.start();
        if (error.isEmpty())
            setenv("DISPLAY", display.name().constData(), 1);
        else
            std::fprintf(stderr, "No display of the test's own, the shared one is used: %s\n", qPrintable(error));
    }
    // Without a display fall back to Qt's offscreen platform instead of aborting.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
#if defined(__SANITIZE_THREAD__)
    // Qt's GLib event dispatcher wakes and locks inside GLib, which the
    // thread sanitizer cannot see into: under it, Qt's own dispatcher
    // (the same event semantics, woken through an eventfd the sanitizer
    // follows). An empty QT_NO_GLIB keeps GLib's.
    setenv("QT_NO_GLIB", "1", 0);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists names: no application object needed.
    std::unique_ptr<QApplication> app;
    if (!listing)
        app = std::make_unique<TestApplication>(argc, argv);
    const int result = RUN_ALL_TESTS();
    Zy::keepGraphicsDriversLoaded();
    return result;
}
