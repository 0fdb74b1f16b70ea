// The plug-in's self-tests for the program's "unittest" switch, inside the
// real program with its real status bar and menus: "scanner-status" (the
// controls, menu and toolbar are there; without automatic connection the
// button shows deactivated) and "scanner-connection" (the lamps follow the
// connected scanner's module states and a double click on the connection
// button switches automatic connection off).
// ZY_SCANNER_SCREENSHOT names a PNG file that takes a picture of the main
// window once the lamps are lit.
#include "ScanPlugin.h"
#include "../dialogs/ModuleStatusCtrl.h"
#include "../dialogs/StatButtonCtrl.h"

#include <zylib/app/UnitTest.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolBar>

#include <array>
#include <functional>

namespace Zyv4m8p0i23502t0 {

namespace {

bool waitUntil(const std::function<bool()> &done, int boundMs = 20000)
{
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QMainWindow *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<QMainWindow *>(w))
            return m;
    return nullptr;
}

std::array<int, 5> recordedStates(ScannerModuleStatus *status)
{
    std::array<int, 5> states {};
    AllocMain lock(true, Models::instance()->context(-1));
    for (int i = 0; i < 5; ++i)
        states[size_t(i)] = status->getStatus(i);
    return states;
}

QString checkScannerStatus()
{
    CScanPlugin *plugin = CScanPlugin::instance();
    if (!plugin)
        return QStringLiteral("no plug-in object");
    StatButtonCtrl *button = plugin->getConnectionButton();
    ModuleStatusCtrl *lamps = plugin->getModuleStatusCtrl();
    QMainWindow *window = mainWindow();
    if (!window)
        return QStringLiteral("no main window");
    if (!button || !lamps || !window->isAncestorOf(lamps) || !window->isAncestorOf(button))
        return QStringLiteral("the status controls are not in the main window's status bar");
    bool scannerMenu = false;
    for (QAction *a : window->menuBar()->actions())
        scannerMenu = scannerMenu || a->text() == QStringLiteral("&Scanner");
    if (!scannerMenu)
        return QStringLiteral("the main menu has no Scanner menu");
    if (!window->findChild<QToolBar *>(QStringLiteral("ToolBar#Scanning")))
        return QStringLiteral("the scanning toolbar is missing");

    // Automatic connection off: the button says so and no lamp is lit.
    if (!(plugin->getSettings()->intValue(AppSettings::TokOperationMode) & 1)) {
        if (!waitUntil([&] { return button->shown() == StatButtonCtrl::ShownDeactivated; }))
            return QStringLiteral("automatic connection is off, the button shows %1").arg(button->toolTip());
        for (int i = 0; i < 5; ++i)
            if (lamps->shownStatus(i) != 0)
                return QStringLiteral("lamp %1 is lit without a scanner").arg(i);
    }
    return QString();
}

// Needs a scanner at the configured address with automatic connection on.
QString checkScannerConnection()
{
    if (QString fault = checkScannerStatus(); !fault.isEmpty())
        return fault;
    CScanPlugin *plugin = CScanPlugin::instance();
    StatButtonCtrl *button = plugin->getConnectionButton();
    ModuleStatusCtrl *lamps = plugin->getModuleStatusCtrl();
    QMainWindow *window = mainWindow();
    if (!(plugin->getSettings()->intValue(AppSettings::TokOperationMode) & 1))
        return QStringLiteral("automatic connection is off");

    // The scanner connects and reports its modules; the lamps show them.
    if (!waitUntil([&] { return button->shown() == StatButtonCtrl::ShownConnected; }))
        return QStringLiteral("the scanner did not connect: %1").arg(button->toolTip());
    const bool lit = waitUntil([&] {
        const auto states = recordedStates(plugin->getModuleStatus());
        bool any = false;
        for (int i = 0; i < 5; ++i) {
            if (lamps->shownStatus(i) != states[size_t(i)])
                return false;
            any = any || states[size_t(i)] != 0;
        }
        return any;
    });
    if (!lit)
        return QStringLiteral("the lamps do not show the scanner's module states");
    const QImage picture = lamps->grab().toImage();
    const QColor first = picture.pixelColor(ModuleStatusCtrl::lampRect(0).center());
    const QColor expected = ModuleStatusCtrl::lampColour(lamps->shownStatus(0), lamps->toolTipTexts()[0].startsWith(
                                                                                     QStringLiteral("Parameter Error")));
    if (first != expected)
        return QStringLiteral("lamp 0 is painted %1, not %2").arg(first.name(), expected.name());
    const QString shot = qEnvironmentVariable("ZY_SCANNER_SCREENSHOT");
    if (!shot.isEmpty()) {
        window->grab().save(shot);
        // The status bar's left end, four times enlarged.
        QWidget *bar = lamps->parentWidget();
        const QImage controls = bar->grab(QRect(0, 0, 120, bar->height())).toImage();
        QString zoomed = shot;
        zoomed.insert(zoomed.lastIndexOf(QLatin1Char('.')), QStringLiteral("-status"));
        controls.scaled(controls.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(zoomed);
    }

    // A double click deactivates the connection.
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    const QPointF global = button->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    QCoreApplication::sendEvent(button, &release);
    QCoreApplication::sendEvent(button, &dbl);
    if (!waitUntil([&] { return button->shown() == StatButtonCtrl::ShownDeactivated; }))
        return QStringLiteral("the double click did not deactivate the connection: %1").arg(button->toolTip());
    if (plugin->getSettings()->intValue(AppSettings::TokOperationMode) & 1)
        return QStringLiteral("automatic connection is still on");
    if (!waitUntil([&] { return lamps->shownStatus(0) == 0 && lamps->shownStatus(1) == 0; }))
        return QStringLiteral("the lamps stay lit without a scanner");
    return QString();
}

} // namespace

void registerScanPluginSelfTest()
{
    static UnitTest::Registration status(String(u"scanner-status"), checkScannerStatus);
    // The check that needs a scanner runs only when the command line names it
    // ("-unittest,scanner-connection"), never as part of "all".
    for (const QString &a : QCoreApplication::arguments())
        if (a.contains(QStringLiteral("scanner-connection"), Qt::CaseInsensitive)) {
            static UnitTest::Registration connection(String(u"scanner-connection"), checkScannerConnection);
            break;
        }
}

} // namespace Zyv4m8p0i23502t0
