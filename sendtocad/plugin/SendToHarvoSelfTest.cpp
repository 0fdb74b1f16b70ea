#include "SendToHarvoSelfTest.h"

#include "SendToHarvoAppInterf.h"

#include <zylib/command/UIDispatcher.h>

#include <zybase/Module.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <vector>

namespace Zyv4m8p0i23502t0 {

namespace {

QMainWindow *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<QMainWindow *>(w))
            return m;
    return nullptr;
}

// The menu action of a global id anywhere in the menu bar, or null.
QAction *menuAction(const QList<QAction *> &actions, int id)
{
    for (QAction *a : actions) {
        if (!a->isSeparator() && !a->menu() && a->data().toInt() == id)
            return a;
        if (a->menu())
            if (QAction *found = menuAction(a->menu()->actions(), id))
                return found;
    }
    return nullptr;
}

} // namespace

QString runSendToHarvoSelfTest()
{
    UIDispatcher &d = UIDispatcher::the();
    const Module *module = getResourceModule();
    QMainWindow *window = mainWindow();
    if (!window)
        return QStringLiteral("no main window");
    auto *bar = window->findChild<QToolBar *>(QStringLiteral("ToolBarSendToHarvo"));
    if (!bar)
        return QStringLiteral("the Linvora toolbar is missing");
    std::vector<int> buttons;
    for (QAction *a : bar->actions())
        if (!a->isSeparator())
            buttons.push_back(d.getLocalID(a->data().toInt()));
    if (buttons != std::vector<int>{40003, 40001, 40002})
        return QStringLiteral("the Linvora toolbar does not hold Connect, Transfer 2D, Transfer 3D");
    QAction *connect = nullptr;
    for (int local : {40003, 40001, 40002, 40005}) {
        const int id = d.getGlobalID(module, local);
        QAction *a = id > 0 ? menuAction(window->menuBar()->actions(), id) : nullptr;
        if (!a || !d.getCommand(id))
            return QStringLiteral("the menu entry of command %1 is missing").arg(local);
        if (local == 40003)
            connect = a;
    }
    if (qEnvironmentVariableIntValue("ZY_SENDTOHARVO_SELFTEST_CONNECT") == 1) {
        connect->trigger();
        SendToHarvoAppInterf *app = SendToHarvoAppInterf::the();
        if (!app || !app->isConnected() || !app->getActiveInterf())
            return QStringLiteral("Connect in the menu did not reach a CAD program");
        return QString();
    }
    return QString();
}

} // namespace Zyv4m8p0i23502t0
