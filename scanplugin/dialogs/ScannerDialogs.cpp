#include "ScannerDialogs.h"
#include "DlgImportParam.h"
#include "DlgScanParam.h"
#include "DlgScanServerList.h"
#include "DlgSettings.h"
#include "DlgShutdown.h"
#include "../Common/ZyScanAppInterf_common.h"

#include "../Common/PTPDeviceStatus.h"
#include "../recording/GPSData.h"

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace Zy = Zyv4m8p0i23502t0;

bool ScannerDialogs::unavailable(const char *dialog) const
{
    Zy::Log::write(Zy::Log::Notice, "ScannerDialogs", __LINE__, QStringLiteral("%1 is not available").arg(QLatin1String(dialog)));
    return false;
}

bool ScannerDialogs::openSettings(QWidget *parent)
{
    Zy::ScanAppInterf *app = Zy::ScanAppInterf::the();
    if (!app || !app->getSettings() || Zy::DlgBaseBlock::isBlocked())
        return false;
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
bool ScannerDialogs::openScannerTest(QWidget *) { return unavailable("DlgScannerTest"); }
bool ScannerDialogs::openPortControl(QWidget *) { return unavailable("DlgPortCtrl"); }
bool ScannerDialogs::openScannerLogFile(QWidget *) { return unavailable("DlgScannerLogFile"); }
bool ScannerDialogs::openInclinometer(QWidget *) { return unavailable("DlgInclinometer"); }
bool ScannerDialogs::openRecordView(const char *dialog, const QString &title, const QStringList &lines,
                                    QWidget *parent)
{
    auto *dlg = new QDialog(parent);
    dlg->setObjectName(QLatin1String(dialog));
    dlg->setWindowTitle(title);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dlg);
    auto *text = new QPlainTextEdit(lines.join(QLatin1Char('\n')), dlg);
    text->setReadOnly(true);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dlg);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    layout->addWidget(buttons);
    dlg->show();
    return true;
}

namespace {
// "name: value" for each attribute of a record, read under the model lock.
QStringList attributeLines(const Zy::AttrContainer *record)
{
    QStringList lines;
    if (!record)
        return lines;
    Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
    for (int i = 1; i < record->numAttributes(); ++i)
        if (const Zy::Attribute *a = record->getAttribute(i))
            lines << a->getName().toQString() + QStringLiteral(": ") + a->getValueString().toQString();
    return lines;
}
} // namespace

bool ScannerDialogs::openGPS(QWidget *parent)
{
    Zy::ScanAppInterf *app = Zy::ScanAppInterf::the();
    if (!app)
        return false;
    app->getGPSMeasureHost();
    return openRecordView("DlgGPS", QObject::tr("GPS Sensor"), attributeLines(app->getGPSData()), parent);
}

bool ScannerDialogs::openNetwork(QWidget *parent)
{
    Zy::ScanAppInterf *app = Zy::ScanAppInterf::the();
    const auto profiles = app ? app->getNetworkProfiles() : std::nullopt;
    if (!profiles)
        return false;
    QStringList lines {QStringLiteral("Host: ") + QString::fromStdString(profiles->hostName)};
    for (const auto &p : profiles->profiles)
        lines << QString::fromStdString(p.name + ": " + p.mode + " " + p.address + " " + p.netmask + " " + p.gateway)
                     .trimmed();
    return openRecordView("DlgNetwork", QObject::tr("Wireless Network Profiles"), lines, parent);
}

bool ScannerDialogs::openDigitalCameraStatus(QWidget *parent)
{
    Zy::ScanAppInterf *app = Zy::ScanAppInterf::the();
    if (!app)
        return false;
    return openRecordView("DlgDigitalCameraStatus", QObject::tr("Digital Camera Status"),
                          attributeLines(app->ensureDigitalCameraStatus(nullptr)), parent);
}
bool ScannerDialogs::openSetAngles(QWidget *) { return unavailable("DlgSetAngles"); }
bool ScannerDialogs::openReadData(QWidget *) { return unavailable("DlgReadData"); }

bool ScannerDialogs::openScanServerList(QWidget *parent)
{
    Zy::ScanAppInterf *app = Zy::ScanAppInterf::the();
    if (!app || !app->getSettings())
        return false;
    auto *dlg = new DlgScanServerList(app->getSettings(), parent);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    {
        // The settings' host as the settings hold it now.
        Zy::AllocMainAll all;
        if (Zy::Attribute *a = app->getSettings()->getAttribute(Zy::AppSettings::TokRemoteHost))
            dlg->setAttrRemoteHost(a->getValueString());
    }
    dlg->setScanners(app->channels().heardScanners());
    dlg->show();
    return true;
}
bool ScannerDialogs::runImportParam(QWidget *parent)
{
    if (Zy::DlgBaseBlock::isBlocked())
        return false;
    Zy::SmartPtr<DlgImportParam> dlg(
        new DlgImportParam(parent, Zy::DlgTemplate {DlgImportParam::Class()->getName(), 0}, Zy::getResourceModule()));
    dlg->DoModal();
    return true;
}
bool ScannerDialogs::runAbout(QWidget *) { return unavailable("DlgAboutBox"); }
