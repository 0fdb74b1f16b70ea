// ZyPlova: start-up, event loop and exit of the main program.
#include <app/App.h>
#include <app/CrashGuard.h>
#include <app/ShellRegistration.h>

#include <zybase/CrashReport.h>
#include <zybase/SanitizerSupport.h>
#include <zylib/app/TerminationSignals.h>

#include <QApplication>
#include <QSemaphore>
#include <QThreadPool>
#include <QIcon>

#include <zybase/Log.h>
#include <zylib/model/MainThreadIdContainer.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

CAppApp *g_app = nullptr;
std::atomic<bool> g_inMainLoop{false};
QtMessageHandler g_previousHandler = nullptr;

// The toolkit ends the process with exit() from inside the loop when it
// loses its display, right after saying "The X11 connection broke". The
// work is kept first, and the process ends here: exit() would run the
// static destructors while threads still run (which aborts).
void keepWorkWhenTheDisplayIsLost(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_previousHandler)
        g_previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (type != QtWarningMsg || !text.startsWith(QLatin1String("The X11 connection broke")) || !g_app
        || !g_inMainLoop.exchange(false) || !Zy::MainThreadIdContainer::isMainThread())
        return;
    Zy::Log::write(Zy::Log::Error, "App", __LINE__, QStringLiteral("The display was lost: the program ends"));
    g_app->keepWorkOnUnaskedEnd();
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

// The toolkit's raster painter hands large fills to the global thread pool
// and waits for them. Near the address-space limit (a peer's frame refused
// for want of memory) a pool thread could not be made, and the
// user-interface thread would wait for it for ever. The pool's threads are
// made here, at start-up, and kept.
void keepPaintingWithoutNewThreads()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int threads = pool->maxThreadCount();
    // Each holds its thread until all have started: one thread each. (The
    // tasks own the semaphores: they may still be in them after this returns.)
    auto started = std::make_shared<QSemaphore>(), go = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i)
        pool->start([started, go] {
            started->release();
            go->acquire();
        });
    started->tryAcquire(threads, 10000);
    go->release(threads);
}

} // namespace

int main(int argc, char **argv)
{
    // Without a display (registration runs, servers) the program still runs.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The application object lives inside main: its documents and plug-in
    // records go before the process's static objects they rely on.
    CWinAppReporter<CAppApp> app;
    // The program reads its own command line: keep it before the toolkit sees it.
    app.setArguments(argc, argv);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZyPlova"));
    QApplication::setOrganizationName(QStringLiteral("Dorv"));
    // Crash reports from here on. Installed before start-up's own guard,
    // which hands a fault during start-up on to it.
    Zy::installMiniDumper();
    // A second start with a file gives it to the running program and ends.
    if (CAppApp::handOverToRunningInstance(argc, argv))
        return 0;
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(kProgramIconResource)));
    keepPaintingWithoutNewThreads();
    // SIGTERM, SIGINT and SIGHUP (the terminal or the session gone) close
    // the main window as the user would, from any loop the program is in.
    Zy::TerminationSignals::Options endSignals;
    endSignals.hangUp = true;
    Zy::TerminationSignals::install(
        [&app] {
            if (QWidget *w = app.getMainWnd())
                w->close();
        },
        endSignals);
    g_app = &app;
    g_previousHandler = qInstallMessageHandler(keepWorkWhenTheDisplayIsLost);
    if (app.InitInstance() && !Zy::TerminationSignals::handlePending()) {
        g_inMainLoop = true;
        qapp.exec();
        g_inMainLoop = false;
    }
    Zy::TerminationSignals::handlePending();
    // A close that waited for running work to stop, the loop ended meanwhile.
    app.finishDeferredClose();
    if (QWidget *w = app.getMainWnd())
        delete w;
    int code = app.ExitInstance();
    if (app.startCrashed() && code == 0)
        code = EXIT_FAILURE;
    Zy::keepGraphicsDriversLoaded();
    return code;
}
