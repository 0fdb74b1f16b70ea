// ZyPlova: start-up, event loop and exit of the main program.
#include <core/App.h>

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT close the main window on the event loop, so the program
// ends as if the user closed it (settings written, plug-ins told).
void closeOnTerminate(CAppApp &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [&app] {
        char c;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
        if (QWidget *w = app.getMainWnd())
            w->close();
        else
            QCoreApplication::quit();
    });
    struct sigaction sa{};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    // Without a display (registration runs, servers) the program still runs.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    CAppApp &app = theApp();
    // The program reads its own command line: keep it before the toolkit sees it.
    app.setArguments(argc, argv);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZyPlova"));
    QApplication::setOrganizationName(QStringLiteral("Dorv"));
    closeOnTerminate(app);
    if (app.InitInstance())
        qapp.exec();
    if (QWidget *w = app.getMainWnd())
        delete w;
    return app.ExitInstance();
}
