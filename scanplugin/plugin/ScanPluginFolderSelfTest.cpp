// The self-test "scan-folder" of the program's "unittest" switch: a scan
// started from the Scanner menu into an unsaved workspace while the
// scanner's parameters name a scan folder that does not exist. The real
// folder dialog asks; this run is the user who answers it: the folder
// ZY_SCAN_FOLDER_ANSWER typed into its name field, then Enter. It prints the
// dialog's title, the folder it opened in and the file the scan went to; the
// controlling test checks them.
#include "ScanPlugin.h"
#include "SelfTestSupport.h"
#include "../dialogs/StatButtonCtrl.h"

#include <zylib/ui/DlgBaseBlockLift.h>

#include <QAction>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>

namespace Zyv4m8p0i23502t0 {

namespace {

using selftest::press;
using selftest::type;
using selftest::waitUntil;

void tell(const QString &text)
{
    std::printf("scan-folder: %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

QString plain(QString text)
{
    return text.remove(u'&').section(u'\t', 0, 0).trimmed();
}

// Start Scan of the Scanner menu once it is enabled, looked at as the menu
// shows it when opened.
QAction *startScanEntry()
{
    QMainWindow *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if ((window = qobject_cast<QMainWindow *>(w)))
            break;
    if (!window)
        return nullptr;
    for (QAction *a : window->menuBar()->actions())
        if (plain(a->text()) == QLatin1String("Scanner") && a->menu()) {
            emit a->menu()->aboutToShow();
            for (QAction *item : a->menu()->actions())
                if (plain(item->text()) == QLatin1String("Start Scan") && item->isEnabled())
                    return item;
        }
    return nullptr;
}

// The files of the workspace's scans.
QStringList scanFiles()
{
    QStringList files;
    AllocMain lock(true, Models::instance()->context(-1));
    RootObject *root = Models::instance()->theRoot(-1);
    if (PtSetFolder *folder = root ? findScansFolder(*root, false) : nullptr)
        for (const auto &child : folder->children())
            if (auto *scan = dynamic_cast<PtSetObject *>(child.get()))
                files << scan->getFilePath().toQString();
    return files;
}

QString checkScanFolder()
{
    CScanPlugin *plugin = CScanPlugin::instance();
    if (!plugin || !plugin->getConnectionButton())
        return QStringLiteral("no plug-in object");
    const auto idle = [&] {
        return plugin->getConnectionButton()->shown() == StatButtonCtrl::ShownConnected &&
               plugin->getOperationState() == ScanAppInterf::StateIdle && !plugin->getCurrentScan();
    };
    if (!waitUntil(idle))
        return QStringLiteral("the scanner did not connect");
    if (!Models::instance()->theRoot(-1))
        Models::instance()->newContext(String(u"Scans"), true, true);
    const QString answer = qEnvironmentVariable("ZY_SCAN_FOLDER_ANSWER");
    if (answer.isEmpty())
        return QStringLiteral("ZY_SCAN_FOLDER_ANSWER names no folder");
    // The hidden run blocks dialogs; this run is the user who answers them.
    DlgBaseBlockLift lift;

    QAction *start = nullptr;
    if (!waitUntil([&] { return (start = startScanEntry()) != nullptr; }))
        return QStringLiteral("Scanner > Start Scan stays grey");
    QString title, openedIn, typed, chose;
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *name = dlg ? dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name || answered)
            return;
        answered = true;
        poll.stop();
        title = dlg->windowTitle();
        openedIn = dlg->directory().absolutePath();
        // the user types into the name field, which has the focus (the
        // dialog rewrites an unfocused field with the names it selects)
        QApplication::setActiveWindow(dlg);
        name->setFocus(Qt::OtherFocusReason);
        type(name, answer);
        typed = name->text();
        press(name, Qt::Key_Return);
        chose = dlg->selectedFiles().join(u',');
    });
    poll.start(20);
    start->trigger();
    if (!waitUntil([&] { return answered; }))
        return QStringLiteral("no folder dialog");
    tell(QStringLiteral("asked: %1").arg(title));
    tell(QStringLiteral("opened in %1").arg(openedIn));
    tell(QStringLiteral("typed %1, chose %2").arg(typed, chose));
    if (!waitUntil([] { return !qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); }))
        return QStringLiteral("Enter did not close the folder dialog");
    QStringList files;
    if (!waitUntil([&] { return !(files = scanFiles()).isEmpty() && idle(); }, 60000))
        return QStringLiteral("the scan did not end in the workspace");
    tell(QStringLiteral("scan file %1").arg(files.join(u',')));
    return QString();
}

} // namespace

void registerScanPluginFolderSelfTest()
{
    // Needs its scanner; runs only when the command line names it.
    for (const QString &a : QCoreApplication::arguments())
        if (a.contains(QStringLiteral("scan-folder"), Qt::CaseInsensitive)) {
            static UnitTest::Registration folder(String(u"scan-folder"), checkScanFolder);
            break;
        }
}

} // namespace Zyv4m8p0i23502t0
