// Ferrimo: copies scan-data folders handed to it by other programs in the
// background, with a progress window and an icon in the notification area.
#include "CFerrimoApp.h"

#include <zylib/app/TerminationSignals.h>

#include <QApplication>

#include <memory>

namespace Zy = Zyv4m8p0i23502t0;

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

    // A stop at logout or from a terminal ends like the "Abort" command: the
    // program ends once the transfers have stopped, never in the middle of a
    // copy, so a repeated signal must not end it at once.
    Zy::TerminationSignals::install([&theApp] { theApp.requestQuit(); },
                                    {.hangUp = true, .cooperative = true});

    QCoreApplication::exec();
    return theApp.exitInstance();
}
