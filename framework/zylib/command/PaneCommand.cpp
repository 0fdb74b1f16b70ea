/*
 * Finds a pane by control id among the application's widgets, reports its state and toggles it.
 * Both evaluate and execute go through getPane, which yields null away from the main thread.
 */
#include <zylib/command/CommandActions.h>
#include <zylib/command/PaneCommand.h>
#include <zylib/model/MainThreadIdContainer.h>

#include <QApplication>
#include <QWidget>

namespace Zyv4m8p0i23502t0 {

PaneCommand::PaneCommand(const String &name, Module *module) : Command(name, module) {}

// A window is tested before its descendants and the first match wins. Without a QApplication there
// are no widgets to search.
QWidget *PaneCommand::findPane(int controlId)
{
    if (controlId <= 0 || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (CommandActions::controlId(top) == controlId)
            return top;
        for (QWidget *w : top->findChildren<QWidget *>())
            if (CommandActions::controlId(w) == controlId)
                return w;
    }
    return nullptr;
}

QWidget *PaneCommand::getPane() const
{
    return MainThreadIdContainer::isMainThread() ? findPane(getID()) : nullptr;
}

void PaneCommand::evaluate(StateContext *, int &accessibility, int &switchability)
{
    QWidget *pane = getPane();
    accessibility = pane ? Enabled : Disabled;
    // isHidden reflects explicit hiding, so a pane inside a window not yet shown still counts as
    // on. execute uses the same test, which keeps check mark and toggle in step.
    switchability = pane && !pane->isHidden() ? CheckOn : CheckOff;
}

SmartPtr<BaseNode> PaneCommand::execute(StateContext *state)
{
    // Widgets may only be touched on the main thread.
    if (!MainThreadIdContainer::isMainThread())
        return executeOnUIThread(state, "PaneCommand", __LINE__);
    if (QWidget *pane = getPane())
        pane->setVisible(pane->isHidden());
    return nullptr;
}

} // namespace Zyv4m8p0i23502t0
