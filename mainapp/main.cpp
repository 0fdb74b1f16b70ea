// ZyPlova: start-up, event loop and exit of the main program.
#include <core/App.h>

#include <QApplication>

#include <cstdlib>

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
    if (app.InitInstance())
        qapp.exec();
    if (QWidget *w = app.getMainWnd())
        delete w;
    return app.ExitInstance();
}
