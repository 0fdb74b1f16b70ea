/*
 * Draws the connection button and switches it between its states. The public show methods go
 * through show(), which stores the state, rebuilds the picture and asks for a repaint; paintEvent
 * then copies the stored pixmap. Going to disconnected or deactivated also clears the lit modules
 * of the record passed in. initFromCommand and a double click look up the same command and use a
 * freshly reset state context, the first to read its mark, the second to execute it.
 */
#include "StatButtonCtrl.h"
#include "../Common/ScannerModuleStatus.h"

#include <zybase/Module.h>
#include <zybase/String.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <QMouseEvent>
#include <QPainter>

namespace Zy = Zyv4m8p0i23502t0;

namespace {
enum : unsigned { IDS_CONNECTED = 16444, IDS_DEACTIVATED = 16445, IDS_DISCONNECTED = 16446 };
const char16_t *const kConnectionCommand = u"Scan:ConnectionStatus";

void clearLitModules(Zy::ScannerModuleStatus *status)
{
    // A null record is allowed: the button still changes and only the clearing is skipped.
    if (!status)
        return;
    // The channel thread replaces the record's lists under the model lock.
    Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
    for (int m = 0; m < Zy::ScannerModuleStatus::Modules; ++m)
        if (status->getStatus(m) != 0)
            status->clearStatus(m);
}

// The state context of the current workspace (reset), or a new one.
Zy::SmartPtr<Zy::StateContext> resetStateContext()
{
    Zy::SmartPtr<Zy::StateContext> state;
    if (Zy::SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1))
        state = ctx->getStateContext();
    // Without a workspace, or when it has no state context, a new one is made, so callers need no
    // null check.
    if (!state)
        state = new Zy::StateContext();
    state->resetState();
    return state;
}

// The one-pixel outline makes drawRect cover one column more than its width: x = 0 takes columns 0
// to 9 and x = 18 takes 18 to 27, the picture's last. A link 8 wide from column 10 fills the gap
// between them.
void drawComputer(QPainter &p, int x)
{
    p.setPen(QColor(0, 0, 0));
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(x, 1, 9, 7);          // screen
    p.fillRect(x + 2, 3, 6, 4, QColor(0, 128, 128));
    p.drawRect(x + 1, 10, 7, 2);     // base
}
} // namespace

QPixmap StatButtonCtrl::picture(Shown state)
{
    QPixmap pm(28, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QColor green(0, 160, 0), red(220, 0, 0);
    switch (state) {
    case ShownConnected: // two computers joined by a green line
        drawComputer(p, 0);
        drawComputer(p, 18);
        p.fillRect(10, 11, 8, 2, green);
        break;
    case ShownDisconnected: // one computer, a green line and a red cross
        drawComputer(p, 0);
        p.fillRect(10, 11, 8, 2, green);
        p.setPen(QPen(red, 2));
        p.drawLine(19, 6, 26, 13);
        p.drawLine(26, 6, 19, 13);
        break;
    // ShownNothing lands here too. The bars take columns 10 to 12 and 15 to 17, leaving two
    // columns open for the slanted stroke.
    default: // two computers whose link is broken, in red
        drawComputer(p, 0);
        drawComputer(p, 18);
        p.fillRect(10, 11, 3, 2, red);
        p.fillRect(15, 11, 3, 2, red);
        p.setPen(QPen(red, 1));
        p.drawLine(13, 14, 15, 9);
        break;
    }
    return pm;
}

StatButtonCtrl::StatButtonCtrl(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IDD_STATBUTTON_CTRL"));
    setFixedSize(Width, Height);
    // The template's picture with the disconnected text until a state is set.
    m_picture = picture(ShownDeactivated);
    setToolTip(Zy::String::fromResource(IDS_DISCONNECTED, Zy::getResourceModule()).toQString());
}

void StatButtonCtrl::initFromCommand(Zy::ScannerModuleStatus *status)
{
    Zy::Command *command = Zy::UIDispatcher::the().getCommand(Zy::String(kConnectionCommand));
    if (!command)
        return;
    const Zy::SmartPtr<Zy::StateContext> state = resetStateContext();
    // With another mark the constructor's picture and tool tip stay, and shown() still answers
    // ShownNothing.
    if (command->evaluated(state.get()).switchability == Zy::CheckOff)
        showDeactivated(status);
}

void StatButtonCtrl::show(Shown what, unsigned tooltipId)
{
    m_shown = what;
    m_picture = picture(what);
    setToolTip(Zy::String::fromResource(tooltipId, Zy::getResourceModule()).toQString());
    update();
}

void StatButtonCtrl::showConnected()
{
    show(ShownConnected, IDS_CONNECTED);
}

void StatButtonCtrl::showDisconnected(Zy::ScannerModuleStatus *status)
{
    show(ShownDisconnected, IDS_DISCONNECTED);
    clearLitModules(status);
}

void StatButtonCtrl::showDeactivated(Zy::ScannerModuleStatus *status)
{
    show(ShownDeactivated, IDS_DEACTIVATED);
    clearLitModules(status);
}

void StatButtonCtrl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}

void StatButtonCtrl::mousePressEvent(QMouseEvent *e)
{
    // A single click does nothing.
    e->accept();
}

void StatButtonCtrl::mouseDoubleClickEvent(QMouseEvent *e)
{
    Zy::Command *command = Zy::UIDispatcher::the().getCommand(Zy::String(kConnectionCommand));
    if (!command) {
        // Qt's default handler passes a double click on to mousePressEvent, which accepts it.
        QWidget::mouseDoubleClickEvent(e);
        return;
    }
    const Zy::SmartPtr<Zy::StateContext> state = resetStateContext();
    // The picture does not change here; that takes a call of one of the show methods.
    command->execute(state.get());
}
