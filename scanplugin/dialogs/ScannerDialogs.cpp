#include "ScannerDialogs.h"
#include "DlgDigitalCameraStatus.h"
#include "DlgNetwork.h"
#include "DlgPortCtrl.h"
#include "DlgScanServerList.h"
#include "DlgSmallScanner.h"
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

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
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
    if (!app || !app->getSettings())
        return false;
    auto *dlg = new DlgSettings(app->getSettings(), parent);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->show();
    return true;
}

bool ScannerDialogs::openShutdown(const Zy::String &, QWidget *) { return unavailable("DlgShutdown"); }
bool ScannerDialogs::openScanParam(QWidget *) { return unavailable("DlgScanParam"); }
bool ScannerDialogs::openScannerTest(QWidget *) { return unavailable("DlgScannerTest"); }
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
    Zy::SmartPtr<Dlg> keep(dlg);
    if (prepare)
        prepare(*dlg);
    return dlg->showWindow(Zy::DlgBase::SW_SHOW) ? dlg : nullptr;
}
} // namespace

bool ScannerDialogs::openPortControl(QWidget *parent) { return showModeless<Zy::DlgPortCtrl>(parent) != nullptr; }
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


bool ScannerDialogs::openGPS(QWidget *parent)
{
    Zy::ScanAppInterf *app = Zy::ScanAppInterf::the();
    if (!app)
        return false;
    Zy::Object *host = nullptr;
    {
        Zy::AllocMain lock(true);
        host = app->getGPSMeasureHost();
    }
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
    Zy::PTPDeviceStatus *status = app->ensureDigitalCameraStatus(nullptr);
    return showModeless<Zy::DlgDigitalCameraStatus>(
               parent, [status](Zy::DlgDigitalCameraStatus &dlg) { dlg.setStatusRecord(status); }) != nullptr;
}

bool ScannerDialogs::openSetAngles(QWidget *parent) { return showModeless<Zy::DlgSetAngles>(parent) != nullptr; }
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
bool ScannerDialogs::runImportParam(QWidget *) { return unavailable("DlgImportParam"); }
bool ScannerDialogs::runAbout(QWidget *parent)
{
    if (Zy::DlgBaseBlock::isBlocked())
        return false;
    Zy::SmartPtr<Zy::DlgAboutBox> dlg(new Zy::DlgAboutBox(parent ? parent : Zy::frameworkMainWindow(),
                                                          Zy::DlgTemplate {Zy::DlgAboutBox::Class()->getName(), 0},
                                                          Zy::getResourceModule(), 100));
    dlg->DoModal();
    return true;
}

DlgSettings::DlgSettings(Zy::AppSettings *settings, QWidget *parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("DlgSettings"));
    setWindowTitle(tr("Scanner Settings"));
    Zy::SmartPtr<Zy::ConnectionParam> connection(new Zy::ConnectionParam);
    Zy::SmartPtr<Zy::ScanModeParam> scanMode(new Zy::ScanModeParam);
    if (m_settings) {
        m_settings->getConnectionParam(connection.get());
        m_settings->getScanModeParam(scanMode.get());
    }
    m_operationMode = connection->operationMode;
    m_scanMode = scanMode->scanMode;

    auto *tabs = new QTabWidget(this);
    auto *connectionPage = new QWidget;
    connectionPage->setObjectName(QStringLiteral("DlgConnectionPage"));
    auto *cf = new QFormLayout(connectionPage);
    m_host = new QLineEdit(connection->host.toQString());
    m_port = new QSpinBox;
    m_port->setRange(-1, 65535);
    m_port->setSpecialValueText(tr("Local scanner service"));
    m_port->setValue(connection->port);
    m_autoConnect = new QCheckBox(tr("Connect to the scanner automatically"));
    m_autoConnect->setChecked(connection->operationMode & 1);
    cf->addRow(tr("Host:"), m_host);
    cf->addRow(tr("Port:"), m_port);
    cf->addRow(m_autoConnect);
    tabs->addTab(connectionPage, tr("Connection"));

    auto *scanPage = new QWidget;
    scanPage->setObjectName(QStringLiteral("DlgScanModePage"));
    auto *sf = new QFormLayout(scanPage);
    m_maxScans = new QSpinBox;
    m_maxScans->setRange(0, 10000);
    m_maxScans->setValue(scanMode->maxScans);
    m_viewScans = new QCheckBox(tr("View Scans while recording"));
    m_viewScans->setChecked(scanMode->scanMode & Zy::ScanModeParam::ViewScansWhileRecording);
    m_adjustView = new QCheckBox(tr("Adjust point of view while recording"));
    m_adjustView->setChecked(scanMode->scanMode & Zy::ScanModeParam::AdjustViewWhileRecording);
    sf->addRow(tr("Scans kept loaded:"), m_maxScans);
    sf->addRow(m_viewScans);
    sf->addRow(m_adjustView);
    tabs->addTab(scanPage, tr("Scan Mode"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
}

void DlgSettings::accept()
{
    if (m_settings) {
        Zy::SmartPtr<Zy::ConnectionParam> connection(new Zy::ConnectionParam);
        connection->host = Zy::String(m_host->text().trimmed());
        connection->port = m_port->value();
        // Only bit 0 is the dialog's; other bits stay as they were.
        connection->operationMode = (m_operationMode & ~1) | (m_autoConnect->isChecked() ? 1 : 0);
        m_settings->setConnectionParam(connection.get());

        Zy::SmartPtr<Zy::ScanModeParam> scanMode(new Zy::ScanModeParam);
        scanMode->maxScans = m_maxScans->value();
        int mode = m_scanMode & ~(Zy::ScanModeParam::ViewScansWhileRecording | Zy::ScanModeParam::AdjustViewWhileRecording);
        if (m_viewScans->isChecked())
            mode |= Zy::ScanModeParam::ViewScansWhileRecording;
        if (m_adjustView->isChecked())
            mode |= Zy::ScanModeParam::AdjustViewWhileRecording;
        scanMode->scanMode = mode;
        m_settings->setScanModeParam(scanMode.get());
        if (Zy::ScanAppInterf *app = Zy::ScanAppInterf::the(); app && app->getSettings() == m_settings.get())
            app->writeSettings();
    }
    QDialog::accept();
}
