#pragma once
// Turning drags of 3-D manipulation handles into placements of a model
// object. A manipulator publishes what its handles do in a ManipulatorData:
// attribute 1 the motion of one drag step in the object's own frame (row
// vectors: the new placement is step x the placement, as in
// Object::setLocalTrafo), attribute 2 the number of the drag. A
// ManipulatorObserver watching attribute 1 moves the object by each step
// and keeps a history with one entry per drag (the placement the drag
// started from), which "Object3D:ManipulatorUndo", "...Redo" and
// "...UndoAll" walk for the active observer (makeActive, retire).
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>
#include <zylib/model/Object.h>

#include <functional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ManipulatorData : public AttrContainer {
    ZYLIB_CLASS(ManipulatorData)
public:
    enum AttrNumber { AttrStep = 1, AttrDrag = 2 };
    ManipulatorData();
    Mat4Attr *stepAttr() const { return attr<Mat4Attr>(AttrStep); }
    IntAttr *dragAttr() const { return attr<IntAttr>(AttrDrag); }
    // A new drag begins: later placements belong to it. Caller holds the
    // model lock.
    void beginDrag();
    // One step of the drag, `step` in the object's own frame (observers
    // run). Caller holds the model lock.
    void dragStep(const Mat4d<double> &step);
};

class ManipulatorObserver : public Observer {
    ZYLIB_CLASS(ManipulatorObserver)
public:
    enum { Priority = 100 };
    // Places an object; the default sets its own transformation, marks the
    // workspace modified and posts TrafoChanged on its attribute 2. A view
    // passes one that moves the displays too. Called without the model lock.
    using Mover = std::function<void(Object &object, const Mat4d<double> &local)>;

    ManipulatorObserver() = default;
    // `createType` and `templ` as for AttrContainer::init (unused: nothing
    // is copied); `manipulator` may be null.
    ManipulatorObserver(Object *object, ManipulatorData *manipulator, int createType = 0,
                        const ManipulatorObserver *templ = nullptr);
    ~ManipulatorObserver() override;

    void setMover(Mover mover);
    // The id of the display manipulator this observer serves.
    int getManipulatorID() const { return m_manipulatorId; }
    void setManipulatorID(int id) { m_manipulatorId = id; }
    Object *getObject() const { return m_object.get(); }
    ManipulatorData *getManipulatorData() const { return m_data.get(); }

    int changedNotify(Observer *changed, Observer *source) override;

    // History: each drag is one step. Any thread, without the model lock.
    bool canUndo() const;
    bool canRedo() const;
    bool undo();
    bool redo();
    // Back to the placement before the first drag (itself one undo step
    // that redo repeats).
    bool undoAll();
    size_t historySize() const;

    // The observer the commands act on: the most recent one made active
    // and not retired since (null when none).
    static SmartPtr<ManipulatorObserver> active();
    static void makeActive(const SmartPtr<ManipulatorObserver> &obs);
    static void retire(const ManipulatorObserver *obs);

private:
    void place(const Mat4d<double> &m);
    // Moves one entry from `from` to the placement, the placement to `to`.
    bool step(std::vector<Mat4d<double>> &from, std::vector<Mat4d<double>> &to);
    SmartPtr<Object> m_object;
    SmartPtr<ManipulatorData> m_data;
    Mover m_mover;
    int m_manipulatorId = 0;
    // Guarded by the model lock.
    int m_lastDrag = 0;
    std::vector<Mat4d<double>> m_undo, m_redo;
};

// The commands "Object3D:ManipulatorUndo", "Object3D:ManipulatorRedo" and
// "Object3D:ManipulatorUndoAll" are registered by the library's module.

} // namespace Zyv4m8p0i23502t0
