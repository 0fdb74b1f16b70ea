// Ferrimo: copies scan-data folders handed to it by other programs in the
// background, with a progress window and an icon in the notification area.
#include "CFerrimoApp.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int s_signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(s_signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char **argv)
{
    // The self-test needs no display.
    bool selfTest = false;
    for (int i = 1; i < argc; ++i)
        selfTest = selfTest || QByteArray(argv[i]).contains("unittest");
    std::unique_ptr<QCoreApplication> app;
    if (selfTest) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        auto gui = std::make_unique<QApplication>(argc, argv);
        // The window hides on close; only the program's own end quits.
        gui->setQuitOnLastWindowClosed(false);
        app = std::move(gui);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Ferrimo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Dorv"));

    CFerrimoApp theApp;
    if (!theApp.initInstance(QCoreApplication::arguments().mid(1)))
        return theApp.exitInstance();

    // A stop at logout or from a terminal ends like the "Abort" command:
    // transfers are stopped first.
    std::unique_ptr<QSocketNotifier> notifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_signalPipe) == 0) {
        notifier = std::make_unique<QSocketNotifier>(s_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &theApp, [&theApp] {
            char c;
            [[maybe_unused]] const ssize_t n = ::read(s_signalPipe[0], &c, 1);
            theApp.requestQuit();
        });
        std::signal(SIGTERM, onStopSignal);
        std::signal(SIGINT, onStopSignal);
        std::signal(SIGHUP, onStopSignal);
    }

    QCoreApplication::exec();
    return theApp.exitInstance();
}
