// The plug-in's self-tests for the program's "unittest" switch, inside the
// real program with its real status bar and menus: "scanner-status" (the
// controls, menu and toolbar are there; without automatic connection the
// button shows deactivated) and "scanner-connection" (the lamps follow the
// connected scanner's module states and a double click on the connection
// button switches automatic connection off).
// ZY_SCANNER_SCREENSHOT names a PNG file that takes a picture of the main
// window once the lamps are lit.
#include "ScanPlugin.h"
#include "SelfTestSupport.h"
#include "../dialogs/DlgNetwork.h"
#include "../dialogs/DlgPortCtrl.h"
#include "../dialogs/ModuleStatusCtrl.h"
#include "../dialogs/StatButtonCtrl.h"

#include <RemoteOnlineVisTimer.h>
#include <ZyOpChannel_common.h>

#include <zybase/Module.h>
#include <zylib/app/SelfCheckMenus.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/DlgBaseBlockLift.h>
#include <zylib/ui/CMFCStatusBarZY.h>
#include <zylib/scan/Scan2DataR.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QRegularExpression>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <functional>

namespace Zyv4m8p0i23502t0 {

namespace {

using selftest::scanNames;
using selftest::waitUntil;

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

// The picture of the 2-D view that shows the scan being recorded.
SmartPtr<ScanPicture> recordingPicture()
{
    for (BaseViewer *v : BaseViewer::getViewerList(BaseViewer::Type2d))
        if (auto *view = dynamic_cast<Base2dViewer *>(v))
            if (PointSet *points = view->getPointSet())
                if (auto pictures = ScanPicture::picturesOf(points); !pictures.empty())
                    return pictures.front();
    return nullptr;
}

bool columnBlank(const QImage &image, int col)
{
    for (int r = 0; r < image.height(); ++r)
        if (image.pixel(col, r) != ScanPicture::BlankColour)
            return false;
    return true;
}

void tell(const QString &text, const char *check = "scan-recording")
{
    std::printf("%s: %s\n", check, text.toUtf8().constData());
    std::fflush(stdout);
}

// The read-out of the cell under the mouse in the main window's status bar,
// with the mouse moved to the middle of the view: the cell's own direction
// from the scanner, as the scan's view definition places its rows and
// columns ("<phi>° <theta>°  d: ..."), and a place off the scanner's axis.
QString checkReadOut(Base2dViewer &view)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(view.getWindow());
    auto *scan = dynamic_cast<Scan2DataR *>(view.getPointSet());
    auto *bar = area ? area->window()->findChild<CMFCStatusBarZY *>() : nullptr;
    if (!area || !scan || !bar)
        return QStringLiteral("no view, scan or status bar for the read-out");
    view.makeActiveViewer();
    const QPointF at(area->viewport()->width() / 2.0, area->viewport()->height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, at, area->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(area->viewport(), &move);
    QString cell, angles, place;
    for (int i = 0; i < bar->GetCount(); ++i) {
        const QString t = bar->GetPaneText(i);
        if (t.startsWith(QStringLiteral("XYZ: ")))
            place = t;
        else if (t.contains(QStringLiteral(" d: ")))
            angles = t;
        else if (QRegularExpression(QStringLiteral("^\\D*\\d+,\\D*\\d+$")).match(t).hasMatch())
            cell = t;
    }
    tell(QStringLiteral("read-out %1 | %2 | %3").arg(cell, angles, place));
    const QRegularExpressionMatch rc = QRegularExpression(QStringLiteral("(\\d+),\\D*(\\d+)")).match(cell);
    const QRegularExpressionMatch pt = QRegularExpression(QStringLiteral("(-?[\\d.]+)\\D+(-?[\\d.]+)")).match(angles);
    if (!rc.hasMatch() || !pt.hasMatch() || !place.startsWith(QStringLiteral("XYZ: ")))
        return QStringLiteral("no read-out of the cell under the mouse: %1 | %2 | %3").arg(cell, angles, place);
    const int row = rc.captured(1).toInt(), col = rc.captured(2).toInt();
    const ScanViewDef &v = scan->getViewDef();
    const double toDeg = 180.0 / M_PI;
    double phi = (v.horizontalStart + (v.horizontalEnd - v.horizontalStart) * col / std::max(v.columns, 1)) * toDeg;
    phi = std::fmod(std::fmod(phi, 360.0) + 360.0, 360.0);
    const double theta = (v.rowStartAngle + (v.rowEndAngle - v.rowStartAngle) * row / std::max(v.rows - 1, 1)) * toDeg;
    const double phiShown = pt.captured(1).toDouble(), thetaShown = pt.captured(2).toDouble();
    const double phiOff = std::min(std::abs(phiShown - phi), 360.0 - std::abs(phiShown - phi));
    if (phiOff > 0.1 || std::abs(thetaShown - theta) > 0.01)
        return QStringLiteral("the read-out of row %1, column %2 says %3, not %4° %5°")
            .arg(row).arg(col).arg(angles).arg(phi, 0, 'f', 1).arg(theta, 0, 'f', 3);
    return QString();
}

// Needs a scanner that answers "ScanStart ()" with a scan whose lines it
// holds until told (the controlling test reads what this check prints):
// "Scan:Start#Grey" opens a 2-D view of the new scan, which fills column
// by column as the lines arrive. ZY_SCAN_STEPS lists the column counts to
// see ("40,80,120"), ZY_SCAN_PIXELS the greys expected at the end
// ("col,row,grey;..."), ZY_SCAN_SCREENSHOT names a picture of the window.
QString checkScanRecording()
{
    CScanPlugin *plugin = CScanPlugin::instance();
    if (!plugin || !plugin->getConnectionButton())
        return QStringLiteral("no plug-in object");
    StatButtonCtrl *button = plugin->getConnectionButton();
    if (!waitUntil([&] { return button->shown() == StatButtonCtrl::ShownConnected; }))
        return QStringLiteral("the scanner did not connect");
    if (!Models::instance()->theRoot(-1))
        Models::instance()->newContext(String(u"Scans"), true, true);
    Command *start = UIDispatcher::the().getCommand(String(u"Scan:Start#Grey"));
    SmartPtr<StateContext> state(new StateContext());
    if (!start || !waitUntil([&] { return start->evaluateAndExecute(state.get()); }))
        return QStringLiteral("Scan:Start#Grey did not run");
    SmartPtr<ScanPicture> picture;
    if (!waitUntil([&] { return bool(picture = recordingPicture()); }))
        return QStringLiteral("no 2-D view of the scan");
    // The view paints the picture: its window is not one colour.
    QWidget *window = nullptr;
    Base2dViewer *shownIn = nullptr;
    for (BaseViewer *v : BaseViewer::getViewerList(BaseViewer::Type2d))
        if (auto *view = dynamic_cast<Base2dViewer *>(v); view && view->getWindow() && view->getPointSet())
            for (const auto &p : ScanPicture::picturesOf(view->getPointSet()))
                if (p == picture) {
                    window = view->getWindow();
                    shownIn = view;
                }
    if (!window)
        return QStringLiteral("the 2-D view has no window");
    // the self-test runs with the main window hidden: show it to see the view
    if (QWidget *top = window->window(); !top->isVisible()) {
        top->resize(1100, 760);
        top->show();
    }
    // the view's document window fills the document area
    for (QWidget *w = window; w; w = w->parentWidget())
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w)) {
            sub->showMaximized();
            break;
        }
    tell(QStringLiteral("view shown"));
    const QStringList steps = qEnvironmentVariable("ZY_SCAN_STEPS").split(u',', Qt::SkipEmptyParts);
    int seen = 0;
    for (const QString &step : steps) {
        const int want = step.toInt();
        const bool filled = waitUntil([&] {
            const QImage image = picture->snapshot();
            if (want > image.width())
                return false;
            for (int c = 0; c < want; ++c)
                if (columnBlank(image, c))
                    return false;
            return true;
        });
        if (!filled)
            return QStringLiteral("columns %1 to %2 were not filled").arg(seen).arg(want - 1);
        const QImage image = picture->snapshot();
        for (int c = want; c < image.width(); ++c)
            if (!columnBlank(image, c))
                return QStringLiteral("column %1 is filled before its line arrived").arg(c);
        seen = want;
        // the picture of the window while the scan is under way
        if (steps.size() > 1 && step == steps[steps.size() - 2])
            if (const QString shot = qEnvironmentVariable("ZY_SCAN_SCREENSHOT"); !shot.isEmpty()) {
                picture->redraw(); // the view otherwise repaints every 100 lines
                // until the window shows the newest column (the picture is scaled to fit)
                waitUntil([&] {
                    const QImage shown = window->grab().toImage();
                    const QSize fitted = image.size().scaled(shown.size(), Qt::KeepAspectRatio);
                    const int x = (shown.width() - fitted.width()) / 2 + int((want - 0.5) * fitted.width() / image.width());
                    return !fitted.isEmpty() && shown.pixel(x, shown.height() / 2) != ScanPicture::BlankColour;
                });
                window->window()->grab().save(shot);
            }
        tell(QStringLiteral("columns %1").arg(want));
    }
    const QImage image = picture->snapshot();
    for (const QString &p : qEnvironmentVariable("ZY_SCAN_PIXELS").split(u';', Qt::SkipEmptyParts)) {
        const QStringList v = p.split(u',');
        if (v.size() != 3)
            continue;
        const QRgb got = image.pixel(v[0].toInt(), v[1].toInt());
        if (qRed(got) != v[2].toInt() || qGreen(got) != v[2].toInt())
            return QStringLiteral("pixel %1,%2 is %3, not grey %4").arg(v[0], v[1]).arg(qRed(got)).arg(v[2]);
    }
    const bool painted = waitUntil([&] {
        if (window->width() < 8 || window->height() < 8)
            return false;
        const QImage shown = window->grab().toImage();
        return shown.pixel(shown.width() / 2, shown.height() / 2) != shown.pixel(0, 0) ||
               shown.pixel(shown.width() / 3, shown.height() / 2) != shown.pixel(0, 0);
    });
    if (!painted) {
        QString chain;
        for (QWidget *w = window; w; w = w->parentWidget())
            chain += QStringLiteral(" <- %1 %2x%3 %4").arg(w->metaObject()->className()).arg(w->width()).arg(w->height())
                         .arg(w->isVisible() ? "visible" : "hidden");
        return QStringLiteral("the 2-D view does not show the picture:%1").arg(chain);
    }
    return checkReadOut(*shownIn);
}

// A streamed scan's files as the live preview shows them: the preview's
// timer is held until the scanner has sent the whole scan, so that every
// file waits in the queue (closed); then the timer runs at its own pace and
// the files shown are noted (relative to the oldest queued one). With more
// than two files queued the oldest must go unseen and the others be shown
// in turn, each file read to its end, the queue empty at the end.
class PreviewQueueWatch {
public:
    // Holds the channel's preview timer; false without a channel.
    bool hold()
    {
        m_channel = firstOpChannel();
        if (!m_channel || !m_channel->visTimer())
            return false;
        m_channel->visTimer()->unschedule();
        m_channel->visTimer()->setInterval(24 * 3600 * 1000);
        return true;
    }
    // The scan has ended: what is queued, then the timer's own pace until
    // the queue is empty. Empty on success, else what went wrong.
    QString release()
    {
        ScanWriteInterfaceManager &writers = m_channel->writerManager();
        RemoteOnlineVisTimer *timer = m_channel->visTimer();
        const size_t queued = writers.size();
        if (queued == 0)
            return QStringLiteral("no file waits for the preview");
        const int oldest = writers.oldest()->instanceNumber;
        const bool closed = !writers.oldest()->isOpen() && !writers.current()->isOpen();
        tell(QStringLiteral("queued %1 files, %2").arg(queued).arg(closed ? "closed" : "open"), "scan-completion");
        timer->unschedule();
        timer->setInterval(RemoteOnlineVisTimer::IntervalMs);
        timer->schedule();
        QStringList shown;
        const bool emptied = waitUntil(
            [&] {
                const int last = timer->lastWriterNumber();
                const QString mark = QStringLiteral("+%1").arg(last - oldest);
                if (last >= oldest && (shown.isEmpty() || shown.back() != mark))
                    shown << mark;
                return writers.empty();
            },
            60000);
        if (!emptied)
            return QStringLiteral("the preview did not show every file (%1 left)").arg(writers.size());
        tell(QStringLiteral("shown %1").arg(shown.join(u',')), "scan-completion");
        if (timer->readErrors() != 0)
            return QStringLiteral("the preview could not read a file back");
        return QString();
    }

private:
    std::shared_ptr<OpChannel> m_channel;
};

// Needs a scanner that answers "ScanStart ()" with a scan that ends by
// itself (completed, or stopped by the scanner). Records ZY_SCAN_RUNS scans
// one after the other with MaxScans ZY_SCAN_MAXSCANS (a stopped scan's
// question takes the default answer of an unattended run: keep). Each scan
// must open its 2-D view by itself and end with the program idle again;
// prints the scans in the workspace and the loaded ones. With
// ZY_SCAN_PREVIEW_QUEUE set a streamed scan's files wait for the live
// preview until the scan has ended (PreviewQueueWatch).
QString checkScanCompletion()
{
    CScanPlugin *plugin = CScanPlugin::instance();
    if (!plugin || !plugin->getConnectionButton())
        return QStringLiteral("no plug-in object");
    if (!waitUntil([&] { return plugin->getConnectionButton()->shown() == StatButtonCtrl::ShownConnected &&
                                plugin->getOperationState() == ScanAppInterf::StateIdle; }))
        return QStringLiteral("the scanner did not connect");
    if (!Models::instance()->theRoot(-1))
        Models::instance()->newContext(String(u"Scans"), true, true);
    if (QWidget *top = mainWindow(); top && !top->isVisible()) {
        top->resize(1100, 760);
        top->show();
    }
    const int runs = std::max(qEnvironmentVariableIntValue("ZY_SCAN_RUNS"), 1);
    if (qEnvironmentVariableIsSet("ZY_SCAN_MAXSCANS"))
        plugin->getSettings()->setInt(AppSettings::TokMaxScans, qEnvironmentVariableIntValue("ZY_SCAN_MAXSCANS"));
    Command *start = UIDispatcher::the().getCommand(String(u"Scan:Start#Grey"));
    if (!start)
        return QStringLiteral("no Scan:Start#Grey");
    const bool watchQueue = qEnvironmentVariableIsSet("ZY_SCAN_PREVIEW_QUEUE");
    for (int run = 0; run < runs; ++run) {
        const qsizetype before = scanNames(false).size();
        PreviewQueueWatch queue;
        if (watchQueue && !queue.hold())
            return QStringLiteral("no scanner channel with a live preview");
        SmartPtr<StateContext> state(new StateContext());
        if (!waitUntil([&] { return start->evaluateAndExecute(state.get()); }))
            return QStringLiteral("Scan:Start#Grey did not run (scan %1)").arg(run);
        // under way (or already over: the scanner is quick)
        if (!waitUntil([&] { return plugin->getCurrentScan() || scanNames(false).size() > before; }))
            return QStringLiteral("scan %1 did not start").arg(run);
        if (!waitUntil([&] { return !plugin->getCurrentScan() &&
                                    plugin->getOperationState() == ScanAppInterf::StateIdle; }))
            return QStringLiteral("scan %1 did not end").arg(run);
        if (watchQueue)
            if (const QString why = queue.release(); !why.isEmpty())
                return why;
        // a kept scan is in a 2-D view that opened by itself
        if (const QStringList names = scanNames(false); names.size() > before) {
            const bool shown = waitUntil([&] {
                for (BaseViewer *v : BaseViewer::getViewerList(BaseViewer::Type2d))
                    if (auto *view = dynamic_cast<Base2dViewer *>(v))
                        if (PointSet *p = view->getPointSet(); p && p->getContainer() &&
                                                                p->getContainer()->getName().toQString() == names.back())
                            return true;
                return false;
            });
            if (!shown)
                return QStringLiteral("no 2-D view shows %1").arg(names.back());
        }
        if (run == 0)
            if (const QString shot = qEnvironmentVariable("ZY_SCAN_SCREENSHOT"); !shot.isEmpty())
                mainWindow()->grab().save(shot);
        tell(QStringLiteral("scan %1 ended").arg(run), "scan-completion");
    }
    tell(QStringLiteral("scans %1").arg(scanNames(false).join(u',')), "scan-completion");
    tell(QStringLiteral("loaded %1").arg(scanNames(true).join(u',')), "scan-completion");
    return QString();
}

// Puts the keyboard focus on `w` as a click would.
void focusOn(QWidget *w)
{
    QApplication::setActiveWindow(w->window());
    w->setFocus(Qt::OtherFocusReason);
    if (!w->hasFocus()) {
        QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(w, &in);
    }
}

// Types `text` into `w` key by key; "\n" is the Enter key.
void typeInto(QWidget *w, const QString &text)
{
    for (const QChar ch : text) {
        const bool enter = ch == QLatin1Char('\n');
        const int key = enter ? int(Qt::Key_Return) : int(ch.toUpper().unicode());
        const QString t = enter ? QStringLiteral("\r") : QString(ch);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, t);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, t);
        QApplication::sendEvent(w, &release);
    }
}

// Needs a connected scanner that answers "ComCtrl". Shows two port-control
// dialogs, types a command in the command box and
// sends it with Enter in the terminal, then a typed command in hexadecimal
// on port 2, and closes both; prints each reply line it saw.
QString checkPortControl()
{
    CScanPlugin *plugin = CScanPlugin::instance();
    if (!plugin || !plugin->getConnectionButton())
        return QStringLiteral("no plug-in object");
    if (!waitUntil([&] { return plugin->getOperationState() == ScanAppInterf::StateIdle; }))
        return QStringLiteral("the scanner did not connect");
    // An unattended run blocks the dialogs' openers: the two dialogs are
    // made and shown here, the rest is the real dialog on the real channel.
    std::vector<SmartPtr<DlgPortCtrl>> held;
    for (int i = 0; i < 2; ++i) {
        held.emplace_back(new DlgPortCtrl(mainWindow(), DlgTemplate {DlgPortCtrl::Class()->getName(), 0},
                                          getResourceModule(), 100));
        held.back()->show();
    }
    std::vector<DlgPortCtrl *> dialogs;
    for (const auto &d : held)
        if (d->isVisible())
            dialogs.push_back(d.get());
    if (dialogs.size() != 2)
        return QStringLiteral("%1 port-control dialogs shown, not 2").arg(dialogs.size());
    DlgPortCtrl *dlg = dialogs.front();
    QLineEdit *command = dlg->commandBox() ? dlg->commandBox()->lineEdit() : nullptr;
    if (!command || !dlg->terminal())
        return QStringLiteral("the port-control dialog has no command box or terminal");
    // the command box: a typed command, Enter writes its command line
    focusOn(command);
    command->selectAll();
    typeInto(command, QStringLiteral("findHome\n"));
    focusOn(dlg->terminal());
    typeInto(dlg->terminal(), QStringLiteral("\n"));
    if (!waitUntil([&] { return dlg->terminalLines().size() >= 3; }))
        return QStringLiteral("no reply: %1").arg(dlg->terminalLines().join(u'|'));
    if (auto *port = dlg->findChild<QComboBox *>(QStringLiteral("36888")))
        port->setCurrentIndex(1);
    if (auto *format = dlg->findChild<QComboBox *>(QStringLiteral("37008")))
        format->setCurrentIndex(1);
    dlg->terminal()->moveCursor(QTextCursor::End);
    typeInto(dlg->terminal(), QStringLiteral("v1\n"));
    if (!waitUntil([&] { return dlg->terminalLines().size() >= 5; }))
        return QStringLiteral("no second reply: %1").arg(dlg->terminalLines().join(u'|'));
    if (const QString shot = qEnvironmentVariable("ZY_PORTCTRL_SCREENSHOT"); !shot.isEmpty())
        dlg->grab().save(shot);
    for (const QString &line : dlg->terminalLines())
        tell(QStringLiteral("terminal %1").arg(line), "port-control");
    for (DlgPortCtrl *d : dialogs)
        d->closeDialog();
    dialogs.clear();
    held.clear();
    if (!waitUntil([] { return DlgPortCtrl::openCount() == 0; }))
        return QStringLiteral("the dialogs did not close");
    tell(QStringLiteral("closed"), "port-control");
    return QString();
}

// Scanner > Scanner Administration > Advanced > Testing > Set Angles... as
// the menu shows it: grey
// while the scanner grants no operator rights, offered once it does (the
// test's scanner sends them when told "grey without operator rights"), grey
// again while a scan started from Scanner > Start Scan runs.
QString checkSetAnglesItem()
{
    CScanPlugin *plugin = CScanPlugin::instance();
    QMainWindow *window = mainWindow();
    if (!plugin || !plugin->getConnectionButton() || !window)
        return QStringLiteral("no plug-in object or main window");
    window->show();
    StatButtonCtrl *button = plugin->getConnectionButton();
    if (!waitUntil([&] { return button->shown() == StatButtonCtrl::ShownConnected; }))
        return QStringLiteral("the scanner did not connect");
    if (!waitUntil([&] { return plugin->getOperationState() == ScanAppInterf::StateIdle; }))
        return QStringLiteral("the scanner did not become idle");
    const QStringList item {QStringLiteral("Scanner"), QStringLiteral("Scanner Administration"),
                            QStringLiteral("Advanced"), QStringLiteral("Testing"), QStringLiteral("Set Angles...")};
    MenuItemSeen seen = menuBarItem(window, item);
    if (!seen.found)
        return seen.why;
    if (seen.enabled)
        return QStringLiteral("Set Angles... is offered without operator rights");
    tell(QStringLiteral("grey without operator rights"), "set-angles");
    if (!waitUntil([&] { return plugin->getOperatorMode(); }, 60000))
        return QStringLiteral("the scanner granted no operator rights");
    if (!menuBarItem(window, item).enabled)
        return QStringLiteral("Set Angles... is grey with operator rights while idle");
    tell(QStringLiteral("offered with operator rights"), "set-angles");
    if (!Models::instance()->theRoot(-1))
        Models::instance()->newContext(String(u"Scans"), true, true);
    if (const QString why = chooseFromMenuBar(window, QStringLiteral("Scanner"), QStringLiteral("Start Scan"));
        !why.isEmpty())
        return why;
    if (!waitUntil([&] { return plugin->getOperationState() == ScanAppInterf::StateScanning; }, 60000))
        return QStringLiteral("Scanner > Start Scan started no scan");
    if (menuBarItem(window, item).enabled)
        return QStringLiteral("Set Angles... is offered while scanning");
    tell(QStringLiteral("grey while scanning"), "set-angles");
    return QString();
}

// Scanner > Scanner Administration > Advanced > Wireless Configuration... as
// a user chooses it, once the connected scanner reported its profiles with a
// primary wireless one: the dialog fetches them again and shows the primary
// profile on its first page; closed, it sends nothing.
QString checkWirelessConfiguration()
{
    // The real dialog, which a self-test run blocks: shown and closed here.
    DlgBaseBlockLift lift;
    CScanPlugin *plugin = CScanPlugin::instance();
    QMainWindow *window = mainWindow();
    if (!plugin || !plugin->getConnectionButton() || !window)
        return QStringLiteral("no plug-in object or main window");
    window->show();
    if (!waitUntil([&] { return plugin->getConnectionButton()->shown() == StatButtonCtrl::ShownConnected; }))
        return QStringLiteral("the scanner did not connect");
    if (!waitUntil([&] { return plugin->getOperationState() == ScanAppInterf::StateIdle; }))
        return QStringLiteral("the scanner did not become idle");
    const QStringList item {QStringLiteral("Scanner"), QStringLiteral("Scanner Administration"),
                            QStringLiteral("Advanced"), QStringLiteral("Wireless Configuration...")};
    if (!waitUntil([&] { return menuBarItem(window, item).enabled; })) {
        const MenuItemSeen seen = menuBarItem(window, item);
        return seen.found ? QStringLiteral("Wireless Configuration... stays grey") : seen.why;
    }
    if (const QString why = chooseFromMenuBar(window, item); !why.isEmpty())
        return why;
    DlgNetwork *dlg = nullptr;
    const bool shown = waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = dynamic_cast<DlgNetwork *>(w); d && d->isVisible())
                dlg = d;
        return dlg != nullptr;
    });
    if (!shown)
        return QStringLiteral("Wireless Configuration... showed no dialog");
    if (!waitUntil([&] { return !dlg->hasWaitCursor(); }))
        return QStringLiteral("the dialog keeps its wait cursor: the scanner's profiles did not arrive");
    tell(dlg->windowTitle(), "wireless");
    const auto text = [&](int id) {
        auto *field = dlg->sheet().primary.item<QLineEdit>(id);
        return field ? field->text() : QStringLiteral("(none)");
    };
    tell(QStringLiteral("primary %1 %2 gateway \"%3\"")
             .arg(text(DlgPageWLANProfile::IdAddress), text(DlgPageWLANProfile::IdNetmask),
                  text(DlgPageWLANProfile::IdGateway)),
         "wireless");
    QPointer<DlgNetwork> open(dlg);
    dlg->closeDialog();
    if (!waitUntil([&] { return !open || !open->isVisible(); }))
        return QStringLiteral("the dialog did not close");
    tell(QStringLiteral("closed"), "wireless");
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
    for (const QString &a : QCoreApplication::arguments())
        if (a.contains(QStringLiteral("scan-recording"), Qt::CaseInsensitive)) {
            static UnitTest::Registration recording(String(u"scan-recording"), checkScanRecording);
            break;
        }
    for (const QString &a : QCoreApplication::arguments())
        if (a.contains(QStringLiteral("set-angles"), Qt::CaseInsensitive)) {
            static UnitTest::Registration setAngles(String(u"set-angles"), checkSetAnglesItem);
            break;
        }
    for (const QString &a : QCoreApplication::arguments())
        if (a.contains(QStringLiteral("wireless"), Qt::CaseInsensitive)) {
            static UnitTest::Registration wireless(String(u"wireless"), checkWirelessConfiguration);
            break;
        }
    for (const QString &a : QCoreApplication::arguments())
        if (a.contains(QStringLiteral("port-control"), Qt::CaseInsensitive)) {
            static UnitTest::Registration portControl(String(u"port-control"), checkPortControl);
            break;
        }
    for (const QString &a : QCoreApplication::arguments())
        if (a.contains(QStringLiteral("scan-completion"), Qt::CaseInsensitive)) {
            static UnitTest::Registration completion(String(u"scan-completion"), checkScanCompletion);
            break;
        }
}

} // namespace Zyv4m8p0i23502t0
