#pragma once
// What a command is evaluated and executed against: the model context, the
// selected and context objects, the drop target, the viewers, the
// application settings and the call context (who calls).
#include <zybase/BaseNode.h>
#include <zylib/model/Object.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class ModelContext;
class RootObject;
class Object;
class AttrContainer;
class PtSelectionFormula;

class StateContext : public BaseNode {
    ZYLIB_CLASS(StateContext)
public:
    // Who calls a command.
    enum CallContext { CallNone = 0, CallUI = 1, CallContextMenu = 2, CallAutomation = 3, CallDrop = 4 };

    StateContext();
    explicit StateContext(ModelContext *model);
    StateContext(const StateContext &other);
    StateContext &operator=(const StateContext &other);
    ~StateContext() override;

    // Everything but the model back to the start values.
    void resetState();

    ModelContext *getModel() const { return m_model; }
    void setModel(ModelContext *m) { m_model = m; }
    RootObject *getRoot() const;

    // ---- objects
    void setSelectedObjects(const std::vector<SmartPtr<Object>> &objs) { m_selected = objs; }
    const std::vector<SmartPtr<Object>> &getSelectedObjects() const { return m_selected; }
    std::vector<SmartPtr<Object>> copySelectedObjects() const { return m_selected; }
    int countObjects() const { return int(m_selected.size()); }
    std::vector<SmartPtr<Object>>::const_iterator beginSelectedObjects() const { return m_selected.begin(); }
    std::vector<SmartPtr<Object>>::const_iterator endSelectedObjects() const { return m_selected.end(); }
    Object *getFirstSelectionObject() const { return m_selected.empty() ? nullptr : m_selected.front().get(); }
    void setContextObjects(const std::vector<SmartPtr<Object>> &objs) { m_context = objs; }
    const std::vector<SmartPtr<Object>> &getContextObjects() const { return m_context; }
    void setDropTarget(Object *obj);
    // A call from a viewer on the objects under the pointer (a context menu):
    // the state starts anew, names the viewer and the objects, the first of
    // them the target.
    void prepareObjectsCall(BaseNode *viewer, const std::vector<SmartPtr<Object>> &objects, int callContext);
    Object *getDropTarget() const;
    // The workspace's current 2-D point selection as a formula of one term
    // (null without a point selection): what a point reference of a menu
    // carries.
    SmartPtr<PtSelectionFormula> getSelectionFormula() const;

    // ---- viewers (the viewer classes live in the ui area)
    void setViewers(BaseNode *active, BaseNode *input = nullptr);
    // A viewer whose window goes is named no longer; the references given up
    // are returned so the caller decides when they drop (the last one deletes
    // the viewer).
    std::vector<SmartPtr<BaseNode>> forgetViewer(const BaseNode *viewer);
    BaseNode *getActiveViewer() const { return m_activeViewer.get(); }
    BaseNode *getInputViewer() const { return m_inputViewer.get(); }

    // ---- settings and call context
    void setApplicationSettings(AttrContainer *settings);
    // The settings given, else the process's application (null: none).
    AttrContainer *getApplicationSettings() const;
    void setCallContext(int c) { m_call = c; }
    int getCallContext() const { return m_call; }
    // Refreshes whether point data is locked by another thread.
    void updatePointLockingState();
    bool isPointDataLocked() const { return m_pointsLocked; }
    void setPointDataLocked(bool on) { m_pointsLocked = on; }

private:
    ModelContext *m_model = nullptr; // the context owns its state context
    std::vector<SmartPtr<Object>> m_selected;
    std::vector<SmartPtr<Object>> m_context;
    SmartPtr<BaseNode> m_dropTarget;
    SmartPtr<BaseNode> m_activeViewer;
    SmartPtr<BaseNode> m_inputViewer;
    SmartPtr<BaseNode> m_settings;
    int m_call = CallNone;
    bool m_pointsLocked = false;
};

} // namespace Zyv4m8p0i23502t0
