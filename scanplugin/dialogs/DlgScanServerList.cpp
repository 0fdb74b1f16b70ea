/*
 * Offers a host and port to edit, filled from the connection settings, by typing or from a picked
 * list row, and stores them on OK. setScanners keeps its own copy of the contacts in list order,
 * so choose can use the row as an index into it. Picking a row changes just the two fields; the
 * settings are untouched until accept writes them.
 */
#include "DlgScanServerList.h"

#include "../Common/ZyScanAppInterf_common.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace Zy = Zyv4m8p0i23502t0;

DlgScanServerList::DlgScanServerList(Zy::AppSettings *settings, QWidget *parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("DlgScanServerList"));
    setWindowTitle(tr("Scanner Selection"));
    Zy::SmartPtr<Zy::ConnectionParam> connection(new Zy::ConnectionParam);
    if (m_settings)
        m_settings->getConnectionParam(connection.get());
    // No control shows the operation mode. It is kept here so that accept can write it back
    // unchanged with the new host and port.
    m_operationMode = connection->operationMode;

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Scanners in the network:")));
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("scannerList"));
    layout->addWidget(m_list);
    m_refresh = new QPushButton(tr("Refresh"));
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_refresh);
    layout->addLayout(row);
    auto *form = new QFormLayout;
    m_host = new QLineEdit(connection->host.toQString());
    m_host->setObjectName(QStringLiteral("host"));
    m_port = new QSpinBox;
    m_port->setObjectName(QStringLiteral("port"));
    // The special text is shown at the range's minimum, so -1 stands for the local service. The
    // range must be set before the value: with the spin box's default maximum of 99, a port of
    // 8080 would be cut to 99.
    m_port->setRange(-1, 65535);
    m_port->setSpecialValueText(tr("Local scanner service"));
    m_port->setValue(connection->port);
    form->addRow(tr("Host:"), m_host);
    form->addRow(tr("Port:"), m_port);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_list, &QListWidget::currentRowChanged, this, [this](int r) { choose(r); });
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (Zy::ScanAppInterf *app = Zy::ScanAppInterf::the())
            setScanners(app->channels().heardScanners());
    });
}

void DlgScanServerList::setAttrRemoteHost(const Zy::String &host)
{
    m_host->setText(host.toQString());
}

void DlgScanServerList::setScanners(const std::vector<Zy::ScannerContact> &scanners)
{
    m_scanners = scanners;
    m_list->clear();
    for (const auto &s : m_scanners)
        m_list->addItem(QStringLiteral("%1 (%2, port %3)")
                            .arg(QString::fromStdString(s.name), QString::fromStdString(s.address))
                            .arg(s.port));
}

void DlgScanServerList::choose(int row)
{
    // The list reports row -1 when it has no current row, for instance after being cleared; the
    // fields then keep their contents.
    if (row < 0 || size_t(row) >= m_scanners.size())
        return;
    m_host->setText(QString::fromStdString(m_scanners[size_t(row)].address));
    m_port->setValue(m_scanners[size_t(row)].port);
}

void DlgScanServerList::accept()
{
    const QString host = m_host->text().trimmed();
    if (host.isEmpty()) {
        m_host->setFocus();
        return; // a connection needs a host
    }
    if (m_settings) {
        Zy::SmartPtr<Zy::ConnectionParam> connection(new Zy::ConnectionParam);
        connection->host = Zy::String(host);
        connection->port = m_port->value();
        connection->operationMode = m_operationMode;
        m_settings->setConnectionParam(connection.get());
        // The settings are saved just when they are the application's own object; any other
        // settings object is changed in memory alone.
        if (Zy::ScanAppInterf *app = Zy::ScanAppInterf::the(); app && app->getSettings() == m_settings.get())
            app->writeSettings();
    }
    QDialog::accept();
}
