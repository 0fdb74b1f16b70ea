// ZyPlova: start-up, event loop and exit of the main program.
#include <app/App.h>
#include <app/CrashGuard.h>
#include <app/ShellRegistration.h>

#include <zybase/CrashReport.h>
#include <zybase/SanitizerSupport.h>
#include <zylib/app/TerminationSignals.h>

#include <QApplication>
#include <QIcon>

#include <cstdlib>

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
    // SIGTERM and SIGINT close the main window as the user would, from any
    // loop the program is in.
    Zy::TerminationSignals::install([&app] {
        if (QWidget *w = app.getMainWnd())
            w->close();
    });
    if (app.InitInstance() && !Zy::TerminationSignals::handlePending())
        qapp.exec();
    Zy::TerminationSignals::handlePending();
    if (QWidget *w = app.getMainWnd())
        delete w;
    int code = app.ExitInstance();
    if (app.startCrashed() && code == 0)
        code = EXIT_FAILURE;
    Zy::keepGraphicsDriversLoaded();
    return code;
}
