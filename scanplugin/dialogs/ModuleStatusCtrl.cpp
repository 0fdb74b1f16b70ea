#include "ModuleStatusCtrl.h"
#include "../Common/ScannerModuleStatus.h"

#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>

namespace Zy = Zyv4m8p0i23502t0;

// Observes the record's state list; told on whichever thread changed it.
class ModuleStatusCtrl::Watch : public Zy::Observer
{
public:
    explicit Watch(ModuleStatusCtrl *ctrl) : m_ctrl(ctrl) {}
    ~Watch() override { detach(); }
    void attach(Zy::ScannerModuleStatus *status)
    {
        detach();
        m_status = status;
        if (m_status)
            if (Zy::Attribute *a = m_status->getAttribute(Zy::ScannerModuleStatus::TokStatus))
                a->addObserver(this, 50, 0, false);
    }
    void detach()
    {
        if (m_status)
            if (Zy::Attribute *a = m_status->getAttribute(Zy::ScannerModuleStatus::TokStatus))
                a->rmObserver(this);
        m_status = nullptr;
    }
    Zy::ScannerModuleStatus *status() const { return m_status.get(); }
    int changedNotify(Zy::Observer *changed, Zy::Observer *source) override
    {
        if (m_ctrl)
            m_ctrl->refresh();
        return Zy::Observer::changedNotify(changed, source);
    }
    QPointer<ModuleStatusCtrl> m_ctrl;

private:
    Zy::SmartPtr<Zy::ScannerModuleStatus> m_status;
};

ModuleStatusCtrl::ModuleStatusCtrl(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IDD_MODULESTATUS_CTRL"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);
    for (size_t i = 0; i < m_lamps.size(); ++i) {
        m_lamps[i] = new QLabel(this);
        m_lamps[i]->setFixedSize(7, 12);
        m_lamps[i]->setAutoFillBackground(true);
        layout->addWidget(m_lamps[i]);
    }
    m_watch = new Watch(this);
    m_watch->addRef();
    refreshNow();
}

ModuleStatusCtrl::~ModuleStatusCtrl()
{
    m_watch->m_ctrl = nullptr;
    m_watch->detach();
    m_watch->release();
}

void ModuleStatusCtrl::setStatusRecord(Zy::ScannerModuleStatus *status)
{
    m_watch->attach(status);
    refreshNow();
}

void ModuleStatusCtrl::refresh()
{
    if (Zy::MainThreadIdContainer::isMainThread()) {
        refreshNow();
        return;
    }
    QPointer<ModuleStatusCtrl> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->refreshNow();
    }, Qt::QueuedConnection);
}

int ModuleStatusCtrl::shownStatus(int module) const
{
    return module >= 0 && module < int(m_shown.size()) ? m_shown[size_t(module)] : 0;
}

void ModuleStatusCtrl::refreshNow()
{
    Zy::ScannerModuleStatus *status = m_watch->status();
    // The channel thread replaces the record's lists under the model lock:
    // copy them under it, paint after.
    decltype(m_shown) states {};
    std::array<QString, std::tuple_size_v<decltype(m_lamps)>> revisions;
    if (status) {
        Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
        for (size_t i = 0; i < m_lamps.size(); ++i) {
            states[i] = status->getStatus(int(i));
            revisions[i] = status->getRevision(int(i)).toQString();
        }
    }
    for (size_t i = 0; i < m_lamps.size(); ++i) {
        const int s = states[i];
        m_shown[i] = s;
        QPalette p = m_lamps[i]->palette();
        p.setColor(QPalette::Window, s == 0 ? QColor(Qt::darkGray) : s > 0 ? QColor(Qt::green) : QColor(Qt::red));
        m_lamps[i]->setPalette(p);
        m_lamps[i]->setToolTip(revisions[i]);
    }
}
