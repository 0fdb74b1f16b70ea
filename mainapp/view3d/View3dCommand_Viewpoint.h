#pragma once
// View points of the active 3-D view: "View3d:CreateViewpoint" (dialog "New
// View Point"), "View3d:ManageViewpoints" (dialog "Manage View Points"),
// "View3d:SetViewpoint#0" to "#19", "View3d:NextViewpoint" and
// "View3d:PrevViewpoint" (stepping with wrap-around). They work on the
// display root of the state's active viewer; the overview map (role 9) has
// none to offer.
#include <zylib/command/Command.h>
#include <zylib/ui/DlgBase.h>

#include <cstdint>
#include <memory>

class QTableWidget;

#include <QComboBox>
#include <QPointer>
#include <zylib/model/AttrContainer.h>

namespace Zy3dv4m8p0i23502t0 {
class _3Root;
}
namespace Zyv4m8p0i23502t0 {
class Base3dViewer;
}

namespace Commands {

namespace Zy = ::Zyv4m8p0i23502t0;

class View3dCommand_SetViewpoint : public Zy::Command {
public:
    static constexpr uint32_t None = 0xFFFFFFFF;
    View3dCommand_SetViewpoint(const Zy::String &name, Zy::Module *module);
    // The view point this command activates: the number after the last '#'.
    virtual uint32_t getViewPointIndex(Zy::StateContext *state);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    // Activates the view point; answers it (the root's view point as a node
    // is not a framework object: the answer is null, the status bar says
    // which one was activated).
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;

    // Stepping from active index `a` among `n` view points (unsigned, as the
    // root keeps them; none active is 0xFFFFFFFF).
    static uint32_t nextIndex(uint32_t a, uint32_t n) { return a < n - 1 ? a + 1 : 0; }
    // Activates view point `i` of the viewer's root (render lock taken here:
    // call without the model lock) and says so in the status bar; false
    // when there is no such view point.
    static bool activateViewPointAt(Zy::Base3dViewer *viewer, const std::shared_ptr<Zy3dv4m8p0i23502t0::_3Root> &root,
                                    uint32_t i);
    static uint32_t prevIndex(uint32_t a, uint32_t n) { return a != 0 ? a - 1 : n - 1; }
};

class View3dCommand_NextViewpoint : public View3dCommand_SetViewpoint {
public:
    using View3dCommand_SetViewpoint::View3dCommand_SetViewpoint;
    uint32_t getViewPointIndex(Zy::StateContext *state) override;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
};

class View3dCommand_PrevViewpoint : public View3dCommand_SetViewpoint {
public:
    using View3dCommand_SetViewpoint::View3dCommand_SetViewpoint;
    uint32_t getViewPointIndex(Zy::StateContext *state) override;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
};

// "View3d:CreateViewpoint" (names the camera's pose in a dialog) and
// "View3d:ManageViewpoints" (renames and deletes them), made by the 3-D
// view's command table.
std::unique_ptr<Zy::Command> makeCreateViewpointCommand(const Zy::String &name, Zy::Module *module);
std::unique_ptr<Zy::Command> makeManageViewpointsCommand(const Zy::String &name, Zy::Module *module);

// The state's active viewer when it is a 3-D one, else null.
Zy::Base3dViewer *activeViewer3d(Zy::StateContext *state);

// The display root of the state's active 3-D viewer (not for the overview
// map), and that viewer's role.
std::shared_ptr<Zy3dv4m8p0i23502t0::_3Root> activeViewRoot(Zy::StateContext *state, int *role = nullptr);

// The framework's evaluation of `command`, then the active view's display
// root: null, and the command `withoutRoot` (not available unless told),
// when there is none (or the framework's answer was already "not
// available").
std::shared_ptr<Zy3dv4m8p0i23502t0::_3Root> evaluateActiveViewRoot(Zy::Command *command, Zy::StateContext *state,
                                                                   int &accessibility, int &switchability,
                                                                   int withoutRoot = Zy::NotAvailable);

} // namespace Commands

// A combo box of a toolbar that a framework observer fills.
class ToolbarComboboxButtonObserver;
class ObservedToolbarComboboxButton : public QComboBox {
public:
    explicit ObservedToolbarComboboxButton(int id, QWidget *parent = nullptr);
    ~ObservedToolbarComboboxButton() override;
    int commandId() const { return m_id; }
    ToolbarComboboxButtonObserver *observer() const { return m_observer.get(); }
    // Detaches the previous observer from the box and attaches `observer`.
    void setObserver(ToolbarComboboxButtonObserver *observer);

private:
    int m_id;
    Zyv4m8p0i23502t0::SmartPtr<ToolbarComboboxButtonObserver> m_observer;
};

class ToolbarComboboxButtonObserver : public Zyv4m8p0i23502t0::Observer {
    ZYLIB_CLASS(ToolbarComboboxButtonObserver)
public:
    // Fills the box again (user-interface thread).
    virtual void refill() = 0;
    virtual Zyv4m8p0i23502t0::BaseNode *getObservedObject() const = 0;

protected:
    friend class ObservedToolbarComboboxButton;
    QPointer<ObservedToolbarComboboxButton> m_button; // not counted
};

// Lists the view points of one display root, the active one selected;
// refilled when the root announces changed view points (key 117).
class ViewpointsComboboxObserver : public ToolbarComboboxButtonObserver {
    ZYLIB_CLASS(ViewpointsComboboxObserver)
public:
    explicit ViewpointsComboboxObserver(const std::shared_ptr<Zy3dv4m8p0i23502t0::_3Root> &root);
    ~ViewpointsComboboxObserver() override;
    int changedNotify(Zyv4m8p0i23502t0::Observer *changed, Zyv4m8p0i23502t0::Observer *notifier) override;
    void refill() override;
    Zyv4m8p0i23502t0::BaseNode *getObservedObject() const override;

private:
    std::weak_ptr<Zy3dv4m8p0i23502t0::_3Root> m_root;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::AttrContainer> m_face;
};

namespace Commands {

// "View3d:Viewpoints": the 3-D toolbar's combo box (where the toolbar carries
// the command's button) follows the active 3-D view's view points; picking
// one activates it.
class View3dCommand_Viewpoints : public Zy::Command {
public:
    View3dCommand_Viewpoints(const Zy::String &name, Zy::Module *module);
    ObservedToolbarComboboxButton *findViewpointsComboButton(Zy::StateContext *state);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

} // namespace Commands

// "New View Point": one name (edit 4103).
class DlgCreateViewPoint : public Zy::DlgBase {
    Q_OBJECT
    ZYLIB_CLASS(DlgCreateViewPoint)
public:
    enum : int { IdName = 4103 };
    DlgCreateViewPoint(QWidget *parent, const Zy::DlgTemplate &tmpl, const Zy::Module *module, int sizePercent = 100);
    Zy::String getName() const { return m_name; }
    void setName(const Zy::String &name) { m_name = name; }

protected:
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    Zy::String m_name;
};

// "Manage View Points": the list (8277) in view-point order; Activate,
// Rename..., Delete and Close act on the selected one.
class DlgManageViewPoints : public Zy::DlgBase {
    Q_OBJECT
    ZYLIB_CLASS(DlgManageViewPoints)
public:
    enum : int { IdList = 8277, IdActivate = 8278, IdRename = 8279, IdDelete = 8280, IdClose = 8281 };
    DlgManageViewPoints(QWidget *parent, const Zy::DlgTemplate &tmpl, const Zy::Module *module, int sizePercent = 100);
    ~DlgManageViewPoints() override;
    void setRoot(std::shared_ptr<Zy3dv4m8p0i23502t0::_3Root> root) { m_root = std::move(root); }
    // Asked for the new name of a view point (the rename dialog by default;
    // tests answer for the user).
    std::function<bool(Zy::String &name)> askName;

    void OnActivate();
    void OnRename();
    void OnDelete();
    void OnClose() { OnCancel(); }
    // The selected row, -1 when none.
    int selectedRow() const;

protected:
    bool OnInitDialog() override;

private:
    QTableWidget *list() const;
    void selectRow(int row);
    std::shared_ptr<Zy3dv4m8p0i23502t0::_3Root> m_root;
};
