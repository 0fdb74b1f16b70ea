#pragma once
// What a drop of workspace objects does, for every drop target of the
// program (object trees, scan views): which objects a drag carries, the
// state context the drop commands see, the effects "Object:CopyLocal" and
// "Object:MoveLocal" offer, and the drop itself (the command of the chosen
// effect, or the menu "DropMenu" for a right-button drag).
//
// Objects are read only from the mime data of the live drag source of this
// process (DropSourceBase::acceptedSource): data of the same name from
// another process, or from a drag that ended, carries no object.
//
// User-interface thread only; the callers hold the model lock where said.
#include <zybase/BaseNode.h>
#include <zylib/app/AppObject.h>
#include <zylib/model/Object.h>

#include <QPoint>
#include <Qt>

#include <vector>

class QMimeData;
class QWidget;

namespace Zyv4m8p0i23502t0 {

class BaseViewer;
class StateContext;

namespace ObjectDrop {

// The dragged objects: one (a 2-D view's drag) or a list (a tree's).
struct Dragged {
    SmartPtr<Object> single;
    std::vector<SmartPtr<Object>> list;
    bool empty() const { return !single && list.empty(); }
};
Dragged readDragged(const QMimeData *data);

// The workspace's state context (or a new one), reset, naming the active
// viewer and `view`, the dragged objects (a single one followed by the
// target) as context objects and `target` as the drop target.
SmartPtr<StateContext> prepareState(BaseViewer *view, const Dragged &dragged, Object *target);

// The effects offered (model lock held): a left drag copies with Ctrl held
// and moves without; a right drag offers both (its menu decides). Each
// only while its command is enabled for `state`.
Qt::DropActions offeredEffects(StateContext *state, bool ctrlHeld, bool rightButton);

// The action a drag-move event asks for among the offered effects: copy
// with Ctrl held, else move; the other one when only that is offered.
Qt::DropAction chooseAction(Qt::DropActions offered, bool ctrlHeld);

// A left drop: "Object:CopyLocal" for CopyAction, "Object:MoveLocal" for
// MoveAction, executed (call context 4) when enabled, inside
// HandleExceptions on the workspace root. Answers what the command produced
// (null: nothing ran, or it produced nothing). Model lock held.
SmartPtr<BaseNode> runCommand(StateContext *state, Qt::DropAction effect);

// A right drop: "DropMenu" at `globalPos` over `parent` through the
// application object; answers what the chosen command produced. Call it
// without the model lock (the menu's command takes it).
SmartPtr<BaseNode> runMenu(StateContext *state, QPoint globalPos, QWidget *parent,
                           const AppObject::MenuChooser &choose);

} // namespace ObjectDrop
} // namespace Zyv4m8p0i23502t0
