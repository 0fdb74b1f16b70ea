/*
 * Shows a record's module states as coloured lamps with tool tips. Watch observes the record and
 * calls refresh, which brings the work to the main thread; refreshNow then copies states, access
 * bits and revisions under the model lock and derives the error flags and tips from the copies.
 * Painting and tool tips read just these stored results, so they need no lock and do not touch the
 * record.
 */
#include "ModuleStatusCtrl.h"
#include "../Common/ScannerModuleStatus.h"

#include <zybase/Module.h>
#include <zybase/String.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <QHelpEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <zybase/QueuedCall.h>

namespace Zy = Zyv4m8p0i23502t0;

namespace {
enum : unsigned {
    IDS_MODULE_SENSOR = 16447, IDS_MODULE_BASIS = 16448, IDS_MODULE_MIRROR = 16449, IDS_MODULE_INCLINOMETER = 16450,
    IDS_MODULE_READY = 16451, IDS_MODULE_SWITCHEDOFF = 16452, IDS_MODULE_ERROR = 16453, IDS_MODULE_UNKNOWN = 16454,
    IDS_MODULE_STATUS = 16455, IDS_MODULE_PROCESSING = 16456, IDS_MODULE_VERSIONMISMATCH = 16457,
    IDS_MODULE_PC = 16460, IDS_MODULE_PARAMERROR = 16462, IDS_REVISION = 16463
};
// Separate bits, asked for one by one in refreshNow and joined into one number per slot: a slot
// that was read and then failed on writing holds 1 + 8 = 9.
constexpr int ReadBit = 1, ReadErrorBit = 2, WrittenBit = 4, WriteErrorBit = 8;
constexpr int ErrorMask = ReadErrorBit | WriteErrorBit, AccessMask = ReadBit | WrittenBit;
// The declaration of updateToolTips in the header spells this count as a literal 3, so the two
// must change together.
constexpr int Slots = 3; // the parameter access the lamps look at

QString text(unsigned id)
{
    return Zy::String::fromResource(id, Zy::getResourceModule()).toQString();
}

// What a module state shows: its text and whether the parameter detail follows.
struct StateRow {
    unsigned textId;
    bool detail;
};

// lampColour switches over the same state numbers on its own, so a new state needs a case in both.
// Numbers without a case, 0 among them, show as unknown here and grey there.
StateRow stateRow(int state)
{
    switch (state) {
    case 1: case 2: return {IDS_MODULE_READY, true};
    case 3: case 4: return {IDS_MODULE_SWITCHEDOFF, false};
    case 5: return {IDS_MODULE_PROCESSING, false};
    case 6: case 8: return {IDS_MODULE_PROCESSING, true};
    case 7: case 9: return {IDS_MODULE_PARAMERROR, true};
    case 10: return {IDS_MODULE_VERSIONMISMATCH, false};
    case 14: return {IDS_MODULE_ERROR, true};
    default: return {IDS_MODULE_UNKNOWN, false};
    }
}
} // namespace

// Observes the record's state list; told on whichever thread changed it.
class ModuleStatusCtrl::Watch : public Zy::Observer
{
public:
    explicit Watch(ModuleStatusCtrl *ctrl) : m_ctrl(ctrl) {}
    ~Watch() override { detach(); }
    void attach(Zy::ScannerModuleStatus *status)
    {
        // Leaving the former record first means that one record at most is observed. The smart
        // pointer holds the new one for as long as the observer is registered with it.
        detach();
        m_status = status;
        if (m_status)
            if (Zy::Attribute *a = m_status->getAttribute(Zy::ScannerModuleStatus::TokStatus))
                a->addObserver(this, 50, 0, false);
    }
    void detach()
    {
        // Clearing m_status makes a second call do nothing, which matters because the control's
        // destructor detaches and the destructor of Watch does so again.
        if (m_status)
            if (Zy::Attribute *a = m_status->getAttribute(Zy::ScannerModuleStatus::TokStatus))
                a->rmObserver(this);
        m_status = nullptr;
    }
    Zy::ScannerModuleStatus *status() const { return m_status.get(); }
    int changedNotify(Zy::Observer *changed, Zy::Observer *source) override
    {
        // This runs on the notifying thread, so it goes through refresh and not straight to
        // refreshNow.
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
    setFixedSize(Width, Height);
    // Without tracking, Qt sends move events only while a mouse button is held.
    setMouseTracking(true);
    m_title = text(IDS_MODULE_STATUS);
    // The position in this list is the module number given to getStatus and the lamp's place in
    // the row; the resource numbers follow another order.
    m_names = {text(IDS_MODULE_BASIS), text(IDS_MODULE_SENSOR), text(IDS_MODULE_MIRROR), text(IDS_MODULE_PC),
               text(IDS_MODULE_INCLINOMETER)};
    // The control holds one reference until its destructor releases it. The observer must exist
    // before refreshNow, which asks it for the record.
    m_watch = new Watch(this);
    m_watch->addRef();
    refreshNow();
}

ModuleStatusCtrl::~ModuleStatusCtrl()
{
    // The back pointer goes first, so a notification that comes after this finds no control to
    // refresh. Detaching precedes the release because other references could keep the observer
    // alive.
    m_watch->m_ctrl = nullptr;
    m_watch->detach();
    m_watch->release();
}

void ModuleStatusCtrl::setStatusRecord(Zy::ScannerModuleStatus *status)
{
    // Observing starts before the first reading, so a change between the two steps still causes a
    // refresh.
    m_watch->attach(status);
    refreshNow();
}

void ModuleStatusCtrl::refresh()
{
    if (Zy::MainThreadIdContainer::isMainThread()) {
        refreshNow();
        return;
    }
    // The control may be destroyed before the queued call runs; the guarded pointer is then null
    // and the call does nothing.
    QPointer<ModuleStatusCtrl> self(this);
    Zy::invokeQueued(this, [self] {
        if (self)
            self->refreshNow();
    });
}

int ModuleStatusCtrl::shownStatus(int module) const
{
    return module >= 0 && module < Lamps ? m_shown[size_t(module)] : 0;
}

QRect ModuleStatusCtrl::lampRect(int lamp)
{
    // Lamps are 8 pixels wide at a pitch of 9, so lamp 4 spans columns 37 to 44, the last of the
    // 45. The free column between two lamps belongs to neither and gives the title as tool tip.
    return QRect(9 * lamp + 1, 2, 8, 8);
}

QColor ModuleStatusCtrl::lampColour(int state, bool parameterError)
{
    // A parameter error changes the colour of states 1 and 2 alone; a lamp in state 5 stays blue
    // with or without one.
    switch (state) {
    case 1: case 2: return parameterError ? QColor(255, 0, 0) : QColor(0, 255, 0);
    case 3: case 4: return QColor(255, 255, 0);
    case 5: case 6: case 8: return QColor(0, 0, 255);
    case 7: case 9: case 14: return QColor(255, 0, 0);
    case 10: return QColor(255, 125, 0);
    default: return QColor(120, 120, 120);
    }
}

void ModuleStatusCtrl::refreshNow()
{
    Zy::ScannerModuleStatus *status = m_watch->status();
    // The channel thread replaces the record's lists under the model lock:
    // copy them under it, build and paint after.
    std::array<int, Lamps> states {};
    std::array<int, Lamps * Slots> access {};
    std::array<QString, Lamps> revisions;
    // Without a record the arrays keep their zeros and empty strings, so every tip reads as
    // unknown and m_hasRecord stops the painting.
    if (status) {
        Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
        for (int i = 0; i < Lamps; ++i) {
            states[size_t(i)] = status->getStatus(i);
            for (int j = 0; j < Slots; ++j) {
                int bits = 0;
                for (int bit : {ReadBit, ReadErrorBit, WrittenBit, WriteErrorBit})
                    bits |= status->hasParameterAccess(i, j, bit) ? bit : 0;
                // Three slots per lamp lie one after another: lamp 2, slot 1 is entry 7.
                access[size_t(i * Slots + j)] = bits;
            }
            revisions[size_t(i)] = status->getRevision(i).toQString();
        }
    }
    m_hasRecord = status != nullptr;
    m_shown = states;
    for (int i = 0; i < Lamps; ++i) {
        bool error = false;
        for (int j = 0; j < Slots; ++j)
            error = error || (access[size_t(i * Slots + j)] & ErrorMask);
        m_paramError[size_t(i)] = error;
    }
    updateToolTips(states, access, revisions);
    update();
}

void ModuleStatusCtrl::updateToolTips(const std::array<int, Lamps> &states,
                                      const std::array<int, Lamps * Slots> &access,
                                      const std::array<QString, Lamps> &revisions)
{
    std::array<QString, Lamps> tips;
    for (int i = 0; i < Lamps; ++i) {
        const StateRow row = stateRow(states[size_t(i)]);
        QString tip = text(row.textId);
        if (row.detail) {
            QString detail;
            bool anyError = false, anyAccess = false;
            for (int j = 0; j < Slots; ++j) {
                const int bits = access[size_t(i * Slots + j)];
                // From here to the end of the loop body the flag named access hides the array of
                // that name, which is why bits is read beforehand.
                const bool error = bits & ErrorMask, access = bits & AccessMask;
                if (!error && !access)
                    continue;
                anyError = anyError || error;
                anyAccess = anyAccess || access;
                // One code per slot, errors before successes and writing before reading: bits 9
                // give "we", bits 5 give "w".
                const char *code = bits & WriteErrorBit ? "we" : bits & ReadErrorBit ? "re" : bits & WrittenBit ? "w" : "r";
                detail += QStringLiteral(" %1:%2").arg(j).arg(QLatin1String(code));
            }
            // An error in any slot replaces the state text, even that of a ready module. Slot 0
            // read and slot 2 failed on writing give the parameter error text followed by " 0:r
            // 2:we".
            if (anyError)
                tip = text(IDS_MODULE_PARAMERROR) + detail;
            else if (anyAccess)
                tip += detail;
        }
        // Passing both strings to one arg call fills the two places at once, so a percent sign in
        // the revision is not taken for a place marker.
        if (!revisions[size_t(i)].isEmpty())
            tip += QStringLiteral(" (%1 %2)").arg(text(IDS_REVISION), revisions[size_t(i)]);
        tips[size_t(i)] = tip;
    }
    // Replaced whole: a reader never sees half of the old list.
    m_toolTips = tips;
}

QString ModuleStatusCtrl::getToolTipText(const QPoint &pos) const
{
    for (int i = 0; i < Lamps; ++i)
        if (lampRect(i).contains(pos))
            return m_names[size_t(i)] + QStringLiteral(": ") + m_toolTips[size_t(i)];
    return m_title;
}

void ModuleStatusCtrl::paintEvent(QPaintEvent *)
{
    if (!m_hasRecord)
        return;
    QPainter p(this);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < Lamps; ++i) {
        p.setBrush(lampColour(m_shown[size_t(i)], m_paramError[size_t(i)]));
        // The ellipse fills the lamp rectangle; no outline, no background.
        p.drawEllipse(QRectF(lampRect(i)));
    }
}

// Accepting the press keeps Qt from passing it on to the parent widget.
void ModuleStatusCtrl::mousePressEvent(QMouseEvent *e)
{
    // A click on the lamps does nothing.
    e->accept();
}

void ModuleStatusCtrl::mouseMoveEvent(QMouseEvent *e)
{
    m_lastMouse = e->position().toPoint();
    QWidget::mouseMoveEvent(e);
}

bool ModuleStatusCtrl::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        m_lastMouse = help->pos();
        // The rectangle runs from the first lamp to the last, and Qt hides the tip once the mouse
        // leaves it. The 4 is the last lamp's index and has to follow Lamps.
        QToolTip::showText(help->globalPos(), getToolTipText(m_lastMouse), this, lampRect(0).united(lampRect(4)));
        return true;
    }
    return QWidget::event(e);
}
