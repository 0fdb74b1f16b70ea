// The self-test "scanner-dialogs" of the program's "unittest" switch: the
// scanner dialogs through their real commands in the real program, answered
// by keys as a user would: the settings, the parameters (Get), the parameter
// import (a modal run) and the shutdown with its question and wait dialog.
// Keys go to the dialogs' own widgets, so the test runs on a display of its
// own. ZY_SCANNER_DIALOG_SHOTS names a folder that takes a picture of each.
#include "ScanPlugin.h"
#include "SelfTestSupport.h"
#include "../dialogs/DlgImportParam.h"
#include "../dialogs/DlgScanParam.h"
#include "../dialogs/DlgSettings.h"
#include "../dialogs/DlgShutdown.h"
#include "../dialogs/StatButtonCtrl.h"

#include <zylib/app/UnitTest.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/ui/DlgBaseBlockLift.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace Zyv4m8p0i23502t0 {

namespace {

using selftest::openDialog;
using selftest::press;
using selftest::type;
using selftest::waitUntil;

void shoot(QWidget *w, const char *name)
{
    const QString folder = qEnvironmentVariable("ZY_SCANNER_DIALOG_SHOTS");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        w->grab().save(folder + u'/' + QLatin1String(name));
}

void tell(const QString &text)
{
    std::printf("scanner-dialogs: %s\n", qPrintable(text));
    std::fflush(stdout);
}

QString checkScannerDialogs()
{
    CScanPlugin *plugin = CScanPlugin::instance();
    if (!plugin || !plugin->getConnectionButton())
        return QStringLiteral("no plug-in object");
    if (!waitUntil([&] { return plugin->getConnectionButton()->shown() == StatButtonCtrl::ShownConnected; }))
        return QStringLiteral("the scanner did not connect");
    // The hidden run blocks dialogs; this test is the user who answers them.
    DlgBaseBlockLift lift;

    // Settings: "Max. Scans:" typed, Enter is OK.
    if (!selftest::runCommand(u"Scan:Settings"))
        return QStringLiteral("Scan:Settings did not run");
    DlgSettings *settings = nullptr;
    if (!waitUntil([&] { return (settings = openDialog<DlgSettings>()) != nullptr; }))
        return QStringLiteral("no settings dialog");
    auto *maxScans = settings->sheet().scanModePage().item<QLineEdit>(DlgScanModePage::IdMaxScans);
    if (!maxScans)
        return QStringLiteral("no Max. Scans field");
    type(maxScans, QStringLiteral("5"));
    shoot(settings, "scanplugin-settings.png");
    press(maxScans, Qt::Key_Return);
    if (!waitUntil([&] { return !openDialog<DlgSettings>(); }))
        return QStringLiteral("Enter did not close the settings");
    tell(QStringLiteral("max scans %1").arg(plugin->getSettings()->intValue(AppSettings::TokMaxScans)));

    // Parameters: Get (the button by the keyboard), the pages show the
    // scanner's set; Escape closes.
    if (!selftest::runCommand(u"Scan:Parameters"))
        return QStringLiteral("Scan:Parameters did not run");
    DlgScanParam *parameters = nullptr;
    if (!waitUntil([&] { return (parameters = openDialog<DlgScanParam>()) != nullptr; }))
        return QStringLiteral("no parameter dialog");
    auto *get = parameters->item<QAbstractButton>(DlgBase::IdGet);
    get->setFocus();
    press(get, Qt::Key_Space, QStringLiteral(" "));
    parameters->sheet().SetActivePage(1);
    auto *baseName = parameters->storagePage().item<QLineEdit>(DlgScanStoragePage::IdBaseName);
    if (!baseName || !waitUntil([&] { return !parameters->isWaiting() && !baseName->text().isEmpty(); }))
        return QStringLiteral("Get did not fill the pages");
    tell(QStringLiteral("base name %1").arg(baseName->text()));
    shoot(parameters, "scanplugin-parameters.png");
    press(parameters, Qt::Key_Escape);
    if (!waitUntil([&] { return !openDialog<DlgScanParam>(); }))
        return QStringLiteral("Escape did not close the parameter dialog");

    // Import: a modal run; the file typed, Enter is OK.
    const QString file = qEnvironmentVariable("ZY_SCANNER_IMPORT_FILE");
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<DlgImportParam *>(QApplication::activeModalWidget());
        if (!dlg || answered)
            return;
        answered = true;
        poll.stop();
        auto *name = dlg->item<QLineEdit>(DlgImportParam::IdFileName);
        type(name, file);
        shoot(dlg, "scanplugin-import.png");
        press(name, Qt::Key_Return);
    });
    poll.start(20);
    if (!selftest::runCommand(u"Scan:Parameters#Import") || !answered)
        return QStringLiteral("the import dialog was not answered");
    tell(QStringLiteral("import of %1 raised").arg(file));

    // Shutdown: the question answered with Y, then the wait dialog, which
    // stays while the scanner's host still refuses port 8; Escape closes it.
    bool asked = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (asked)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked = true;
            poll.stop();
            tell(QStringLiteral("asked: %1").arg(box->text()));
            press(box, Qt::Key_Y, QStringLiteral("y"));
        }
    });
    answered = true; // the first handler is done
    poll.start(20);
    if (!selftest::runCommand(u"Scan:Shutdown") || !asked)
        return QStringLiteral("the shutdown question was not answered");
    DlgShutdown *wait = nullptr;
    if (!waitUntil([&] { return (wait = openDialog<DlgShutdown>()) != nullptr; }))
        return QStringLiteral("no shutdown wait dialog");
    if (!waitUntil([&] { return wait->getWatchdog() && wait->getWatchdog()->lastSocketError() != 0; }))
        return QStringLiteral("the watch saw nothing of the host");
    shoot(wait, "scanplugin-shutdown.png");
    tell(QStringLiteral("waiting for the scanner to shut down"));
    press(wait, Qt::Key_Escape);
    if (!waitUntil([&] { return !openDialog<DlgShutdown>(); }))
        return QStringLiteral("Escape did not close the wait dialog");
    tell(QStringLiteral("wait dialog closed"));
    return QString();
}

} // namespace

void registerScanPluginDialogsSelfTest()
{
    // Needs a scanner; runs only when the command line names it.
    for (const QString &a : QCoreApplication::arguments())
        if (a.contains(QStringLiteral("scanner-dialogs"), Qt::CaseInsensitive)) {
            static UnitTest::Registration dialogs(String(u"scanner-dialogs"), checkScannerDialogs);
            break;
        }
}

} // namespace Zyv4m8p0i23502t0
