/*
 * Carries a drag of workspace objects from its mime data to the command that copies or moves them.
 * readDragged gives the objects, prepareState puts them into a state context, and offeredEffects
 * and chooseAction use that state and the keys to settle the action. The drop then ends in
 * runCommand or runMenu with the same state, so prepareState has to come before them.
 */
#include "ObjectDrop.h"

#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/DragSources.h>

namespace Zyv4m8p0i23502t0 {
namespace ObjectDrop {

namespace {

const char16_t *const CopyCommand = u"Object:CopyLocal";
const char16_t *const MoveCommand = u"Object:MoveLocal";

// Whether the command of `name` exists and is enabled for `state`.
bool enabled(const char16_t *name, StateContext *state)
{
    // A command that is not registered counts as disabled, so its effect is not offered.
    Command *c = UIDispatcher::the().getCommand(String(name));
    return c && c->evaluated(state).accessibility == Enabled;
}

} // namespace

Dragged readDragged(const QMimeData *data)
{
    Dragged d;
    // The drag source is tested first: only its own data is ever read.
    if (!DropSourceBase::acceptedSource(data))
        return d;
    // A single-object source that holds no object falls through to the list test; when neither
    // matches, the result stays empty.
    if (auto *one = qobject_cast<const ObjectDataSource *>(data); one && one->getObject())
        d.single = one->getObject();
    else if (auto *many = qobject_cast<const MultiObjectDataSource *>(data))
        d.list = many->getObjects();
    return d;
}

SmartPtr<StateContext> prepareState(BaseViewer *view, const Dragged &dragged, Object *target)
{
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    SmartPtr<StateContext> state(ctx ? ctx->getStateContext() : new StateContext);
    // The context may be the workspace's own and hold values of an earlier use, so the reset must
    // come before the setters.
    state->resetState();
    state->setViewers(BaseViewer::getActiveViewer(), view);
    state->setDropTarget(target);
    if (dragged.single) {
        std::vector<SmartPtr<Object>> objs{dragged.single};
        // The target follows the dragged object only for a single drag; a list is passed on
        // without it.
        if (target)
            objs.emplace_back(target);
        state->setContextObjects(objs);
    } else {
        state->setContextObjects(dragged.list);
    }
    return state;
}

Qt::DropActions offeredEffects(StateContext *state, bool ctrlHeld, bool rightButton)
{
    Qt::DropActions effect = Qt::IgnoreAction;
    // Ctrl alone tests copy, no key tests move, and the right button tests both whatever Ctrl
    // says.
    if (ctrlHeld || rightButton)
        effect.setFlag(Qt::CopyAction, enabled(CopyCommand, state));
    if (!ctrlHeld || rightButton)
        effect.setFlag(Qt::MoveAction, enabled(MoveCommand, state));
    return effect;
}

Qt::DropAction chooseAction(Qt::DropActions offered, bool ctrlHeld)
{
    // With Ctrl held and only move offered, the wish for copy fails and move is answered; with
    // nothing offered the drop is ignored.
    const Qt::DropAction want = ctrlHeld ? Qt::CopyAction : Qt::MoveAction;
    return (offered & want)                ? want
           : (offered & Qt::MoveAction) ? Qt::MoveAction
           : (offered & Qt::CopyAction) ? Qt::CopyAction
                                        : Qt::IgnoreAction;
}

SmartPtr<BaseNode> runCommand(StateContext *state, Qt::DropAction effect)
{
    const char16_t *name = effect == Qt::CopyAction ? CopyCommand : effect == Qt::MoveAction ? MoveCommand : nullptr;
    Command *command = name ? UIDispatcher::the().getCommand(String(name)) : nullptr;
    if (!command || !state)
        return {};
    // Set before the command is evaluated, so that both its enabled test and its execution see a
    // drop.
    state->setCallContext(StateContext::CallDrop);
    SmartPtr<BaseNode> result;
    // Evaluated again here, since the state may have changed after the effects were offered.
    if (command->evaluated(state).accessibility == Enabled) {
        SmartPtr<ModelContext> ctx = Models::instance()->context();
        HandleExceptions scope(ctx ? ctx->getRoot() : Models::instance()->theRoot(), true);
        SyncAll sync(false, ctx.get());
        // The result is assigned inside the scope, so it stays null when execute throws.
        scope.run([&] { result = command->execute(state); });
    }
    return result;
}

SmartPtr<BaseNode> runMenu(StateContext *state, QPoint globalPos, QWidget *parent, const AppObject::MenuChooser &choose)
{
    // Null also when the application object is of another class; the drop then does nothing.
    auto *app = dynamic_cast<AppObject *>(AppInterface::the());
    if (!app || !state)
        return {};
    return app->runContextMenu(state, String(u"DropMenu"), globalPos, parent, choose);
}

} // namespace ObjectDrop
} // namespace Zyv4m8p0i23502t0
