/*
 * Creates the plug-in's dialogs on request and reports by a bool whether one was opened. Most
 * openers go through showModeless, which checks for blocked dialogs, creates the dialog, lets the
 * caller fill it and shows it. Settings, shutdown and scan parameters follow the same steps by
 * hand, two openers build plain Qt dialogs that delete themselves on closing, and the run
 * functions wait until their modal dialog ends.
 */
#include "ScannerDialogs.h"
#include "DlgDataViewerLogs.h"
#include "DlgDigitalCameraStatus.h"
#include "DlgImportParam.h"
#include "DlgInclinometer.h"
#include "DlgNetwork.h"
#include "DlgPortCtrl.h"
#include "DlgScanParam.h"
#include "DlgScannerTest.h"
#include "DlgScanServerList.h"
#include "DlgSettings.h"
#include "DlgShutdown.h"
#include "DlgSmallScanner.h"
#include "DlgTransfers.h"
#include "../Common/ZyScanAppInterf_common.h"

#include "../Common/PTPDeviceStatus.h"
#include "../recording/GPSData.h"

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zylib/ui/DlgBaseBlock.h>

#include <functional>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace Zy = Zyv4m8p0i23502t0;

// The result is always false, so an opener can log the refusal and return in one statement.
bool ScannerDialogs::unavailable(const char *dialog) const
{
    Zy::Log::write(Zy::Log::Notice, "ScannerDialogs", __LINE__, QStringLiteral("%1 is not available").arg(QLatin1String(dialog)));
    return false;
}

bool ScannerDialogs::openSettings(QWidget *parent)
{
    Zy::ScanAppInterf *app = Zy::ScanAppInterf::the();
    // The interface is tested before its settings are asked for, and the block before anything is
    // created, so a refusal leaves nothing to clean up.
    if (!app || !app->getSettings() || Zy::DlgBaseBlock::isBlocked())
        return false;
    // The local reference holds the dialog while showWindow runs and is dropped on return; from
    // then on an open dialog lives by the references others hold.
    Zy::SmartPtr<DlgSettings> dlg(
        new DlgSettings(parent, Zy::DlgTemplate {DlgSettings::Class()->getName(), 0}, Zy::getResourceModule()));
    return dlg->showWindow(Zy::DlgBase::SW_SHOW);
}

bool ScannerDialogs::openShutdown(const Zy::String &host, QWidget *parent)
{
    if (Zy::DlgBaseBlock::isBlocked())
        return false;
    Zy::SmartPtr<DlgShutdown> dlg(
        new DlgShutdown(parent, Zy::DlgTemplate {DlgShutdown::Class()->getName(), 0}, Zy::getResourceModule(), 100, host));
    return dlg->showWindow(Zy::DlgBase::SW_SHOW);
}
bool ScannerDialogs::openScanParam(QWidget *parent)
{
    if (Zy::DlgBaseBlock::isBlocked())
        return false;
    // On the framework's parameter form, with the plug-in's pages.
    Zy::SmartPtr<DlgScanParam> dlg(new DlgScanParam(
        parent, Zy::DlgTemplate {Zy::DlgScanProperties::Class()->getName(), 0}, Zy::DlgScanProperties::Class()->getModule()));
    return dlg->showWindow(Zy::DlgBase::SW_SHOW);
}
namespace {
// Shows a plug-in dialog modeless over `parent` (the main window when null):
// the framework keeps it until it closes. Null while dialogs are blocked.
template <class Dlg>
Dlg *showModeless(QWidget *parent, const std::function<void(Dlg &)> &prepare = {})
{
    if (Zy::DlgBaseBlock::isBlocked())
        return nullptr;
    auto *dlg = new Dlg(parent ? parent : Zy::frameworkMainWindow(), Zy::DlgTemplate {Dlg::Class()->getName(), 0},
                        Zy::getResourceModule(), 100);
    // Keeps the dialog alive through prepare and showWindow. The pointer returned afterwards
    // carries no ownership, and the openers merely compare it with null.
    Zy::SmartPtr<Dlg> keep(dlg);
    // Calling an empty std::function would throw, so openers without a preparation skip this step.
    // It comes before showing so that the dialog already has its data when it appears.
    if (prepare)
        prepare(*dlg);
    return dlg->showWindow(Zy::DlgBase::SW_SHOW) ? dlg : nullptr;
}
} // namespace

// Null from showModeless, through a block or a failed showWindow, becomes false here and in the
// other one-line openers.
bool ScannerDialogs::openScannerTest(QWidget *parent) { return showModeless<Zy::DlgScannerTest>(parent) != nullptr; }
bool ScannerDialogs::openPortControl(QWidget *parent) { return showModeless<Zy::DlgPortCtrl>(parent) != nullptr; }
bool ScannerDialogs::openScannerLogFile(QWidget *parent) { return showModeless<Zy::DlgScannerLogFile>(parent) != nullptr; }
bool ScannerDialogs::openInclinometer(QWidget *parent) { return showModeless<Zy::DlgInclinometer>(parent) != nullptr; }
bool ScannerDialogs::openRecordView(const char *dialog, const QString &title, const QStringList &lines,
                                    QWidget *parent)
{
    auto *dlg = new QDialog(parent);
    dlg->setObjectName(QLatin1String(dialog));
    dlg->setWindowTitle(title);
    // Closing deletes the dialog and, with it, its children: the layout, the text field and the
    // button box. No pointer to it may be kept after this function.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dlg);
    auto *text = new QPlainTextEdit(lines.join(QLatin1Char('\n')), dlg);
    text->setReadOnly(true);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dlg);
    // The Close button has the reject role, so a click emits rejected; without this connection the
    // button would leave the dialog open.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    layout->addWidget(buttons);
    dlg->show();
    return true;
}


bool ScannerDialogs::openGPS(QWidget *parent)
{
    Zy::ScanAppInterf *app = Zy::ScanAppInterf::the();
    if (!app)
        return false;
    Zy::Object *host = nullptr;
    {
        // The braces limit the model lock to reading the host, so it is no longer held while the
        // dialog is created and shown.
        Zy::AllocMain lock(true);
        host = app->getGPSMeasureHost();
    }
    // Capturing the pointer by value is enough, because showModeless calls the function before it
    // returns.
    return showModeless<Zy::DlgGPS>(parent, [host](Zy::DlgGPS &dlg) { dlg.setObject(host); }) != nullptr;
}

bool ScannerDialogs::openNetwork(QWidget *parent)
{
    Zy::ScanAppInterf *app = Zy::ScanAppInterf::the();
    if (!app || !app->getNetworkProfiles())
        return false;
    return showModeless<Zy::DlgNetwork>(parent) != nullptr;
}

bool ScannerDialogs::openDigitalCameraStatus(QWidget *parent)
{
    Zy::ScanAppInterf *app = Zy::ScanAppInterf::the();
    if (!app)
        return false;
    // This call comes before the check in showModeless, so it is made even when dialogs are
    // blocked and none opens.
    Zy::PTPDeviceStatus *status = app->ensureDigitalCameraStatus(nullptr);
    return showModeless<Zy::DlgDigitalCameraStatus>(
               parent, [status](Zy::DlgDigitalCameraStatus &dlg) { dlg.setStatusRecord(status); }) != nullptr;
}

bool ScannerDialogs::openSetAngles(QWidget *parent) { return showModeless<Zy::DlgSetAngles>(parent) != nullptr; }
bool ScannerDialogs::openReadData(QWidget *parent) { return showModeless<Zy::DlgReadData>(parent) != nullptr; }
bool ScannerDialogs::openDataViewerLog(int which, QWidget *view)
{
    // Over the main window (the view's window may go first: the dialog then
    // closes), holding the view.
    Zy::CPlugView *target = Zy::viewOfWindow(view);
    // The parameter is the common base of the three log dialogs, so one function serves each of
    // them. The view is handed over here and not as the parent.
    auto prepare = [target](Zy::DataViewerLogDlg &dlg) { dlg.setView(target); };
    switch (which) {
    case 0: return showModeless<Zy::DlgMeasurementLog>(nullptr, prepare) != nullptr;
    case 1: return showModeless<Zy::DlgScanLineLog>(nullptr, prepare) != nullptr;
    case 2: return showModeless<Zy::DlgLogSample>(nullptr, prepare) != nullptr;
    // Numbers other than 0, 1 and 2 open nothing; they leave a notice in the log and give false.
    default: return unavailable("log dialog");
    }
}

bool ScannerDialogs::openScanServerList(QWidget *parent)
{
    Zy::ScanAppInterf *app = Zy::ScanAppInterf::the();
    if (!app || !app->getSettings())
        return false;
    // A plain Qt dialog without a smart pointer: the attribute set next makes closing it the end
    // of its life.
    auto *dlg = new DlgScanServerList(app->getSettings(), parent);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    {
        // The settings' host as the settings hold it now.
        Zy::AllocMainAll all;
        // If the settings lack this attribute, the dialog opens without a host having been set.
        if (Zy::Attribute *a = app->getSettings()->getAttribute(Zy::AppSettings::TokRemoteHost))
            dlg->setAttrRemoteHost(a->getValueString());
    }
    // The list is filled once, before showing; this function arranges no later update.
    dlg->setScanners(app->channels().heardScanners());
    dlg->show();
    // As the framework's dialogs do: the dialog the user asked for takes the
    // keyboard focus.
    dlg->raise();
    dlg->activateWindow();
    return true;
}
bool ScannerDialogs::runImportParam(QWidget *parent)
{
    if (Zy::DlgBaseBlock::isBlocked())
        return false;
    Zy::SmartPtr<DlgImportParam> dlg(
        new DlgImportParam(parent, Zy::DlgTemplate {DlgImportParam::Class()->getName(), 0}, Zy::getResourceModule()));
    // DoModal returns when the user has ended the dialog, and the local reference lasts until
    // then. Its result is dropped, so true means that the dialog was run, not that it was
    // accepted.
    dlg->DoModal();
    return true;
}
bool ScannerDialogs::runAbout(QWidget *parent)
{
    if (Zy::DlgBaseBlock::isBlocked())
        return false;
    // A null parent is replaced by the main window here, while runImportParam passes its parent on
    // unchanged.
    Zy::SmartPtr<Zy::DlgAboutBox> dlg(new Zy::DlgAboutBox(parent ? parent : Zy::frameworkMainWindow(),
                                                          Zy::DlgTemplate {Zy::DlgAboutBox::Class()->getName(), 0},
                                                          Zy::getResourceModule(), 100));
    dlg->DoModal();
    return true;
}
