#include "StatButtonCtrl.h"
#include "../Common/ScannerModuleStatus.h"

#include <zybase/Module.h>
#include <zybase/String.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <QPainter>
#include <QPixmap>

namespace Zy = Zyv4m8p0i23502t0;

namespace {
enum : unsigned { IDS_CONNECTED = 16444, IDS_DEACTIVATED = 16445, IDS_DISCONNECTED = 16446 };

void clearLitModules(Zy::ScannerModuleStatus *status)
{
    if (!status)
        return;
    // The channel thread replaces the record's lists under the model lock.
    Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
    for (int m = 0; m < Zy::ScannerModuleStatus::Modules; ++m)
        if (status->getStatus(m) != 0)
            status->clearStatus(m);
}
} // namespace

StatButtonCtrl::StatButtonCtrl(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("IDD_STATBUTTON_CTRL"));
    setAutoRaise(true);
    show(ShownNothing, IDS_DISCONNECTED, Qt::darkGray);
}

void StatButtonCtrl::show(Shown what, unsigned tooltipId, const QColor &color)
{
    m_shown = what;
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(color);
        p.setPen(Qt::black);
        p.drawEllipse(1, 1, 12, 12);
    }
    setIcon(QIcon(pm));
    setToolTip(Zy::String::fromResource(tooltipId, Zy::getResourceModule()).toQString());
}

void StatButtonCtrl::showConnected()
{
    show(ShownConnected, IDS_CONNECTED, Qt::green);
}

void StatButtonCtrl::showDisconnected(Zy::ScannerModuleStatus *status)
{
    show(ShownDisconnected, IDS_DISCONNECTED, Qt::red);
    clearLitModules(status);
}

void StatButtonCtrl::showDeactivated(Zy::ScannerModuleStatus *status)
{
    show(ShownDeactivated, IDS_DEACTIVATED, Qt::darkGray);
    clearLitModules(status);
}
