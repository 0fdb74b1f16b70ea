// The main frame's command objects: the pane and toolbar switches of the
// View menu, presentation mode, tabbed documents, the overview map and the
// two development commands. COMMANDS.XML binds the menu ids to the names.
#include "MainFrameCommands.h"

#include <document/AppServices.h>
#include <frame/MainFrm.h>
#include <frame/MenuObject.h>

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zybase/Version.h>
#include <zylib/app/AppObject.h>
#include <zylib/command/PaneCommand.h>
#include <zylib/command/StateContext.h>
#include <zylib/exec/JobManager.h>
#include <zylib/exec/Task.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/DlgLayerManager.h>
#include <zylib/ui/VisibilityManager.h>

#include <atomic>

using namespace Zy;

namespace {

// A negative value means nothing is forced and the version record decides; isReleaseBuild() reads
// it afresh on each call.
std::atomic<int> g_releaseKind{-1};

// A forced kind wins over the version record, and of the forced kinds only 0 counts as a release:
// after setReleaseKind(0) this is true, after setReleaseKind(2) false, and after
// setReleaseKind(-1) the record is asked again.
bool isReleaseBuild()
{
    const int forced = g_releaseKind.load();
    if (forced >= 0)
        return forced == 0;
    return readVersionLocked(&Version::record()).releaseKind() == VersionNum::Release;
}

// Null when there is no application object, when it is not an AppObject, or when its main window
// is not a CMainFrame, so callers have to test the result before using it.
CMainFrame *mainFrame()
{
    auto *app = dynamic_cast<AppObject *>(AppInterface::the());
    return app ? qobject_cast<CMainFrame *>(app->getMainWnd()) : nullptr;
}

} // namespace

namespace Commands {

// Takes effect the next time a command is evaluated, since the two development commands ask
// isReleaseBuild() on every evaluation and keep no copy. A negative kind lifts the override.
void setReleaseKind(int kind)
{
    g_releaseKind = kind;
}

// A pane switch that a release build withholds; in other builds it behaves as a plain PaneCommand.
class PlovaCommand__ExperimentalToolBar : public PaneCommand
{
public:
    using PaneCommand::PaneCommand;
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        // Both results are set here because the early return skips the base class, which would
        // otherwise fill them in from the pane.
        if (isReleaseBuild()) {
            accessibility = NotAvailable;
            switchability = CheckOff;
            return;
        }
        PaneCommand::evaluate(state, accessibility, switchability);
    }
};

// Puts a sample task with four permanent inputs into the task manager, to try the task machinery
// by hand. Only evaluate() looks at the release kind; execute() does not test it again.
class PlovaCommand__CreateTask : public Command
{
public:
    using Command::Command;
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        if (isReleaseBuild()) {
            accessibility = NotAvailable;
            switchability = CheckOff;
            return;
        }
        Command::evaluate(state, accessibility, switchability);
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        ModelContext *ctx = state ? state->getModel() : nullptr;
        // Without a state, or with a state that has no model, the task goes to the context that
        // Models holds. That one may be null too, which is why ctx is tested again below.
        if (!ctx)
            ctx = Models::instance()->context().get();
        // Held until the function returns, so looking up the task manager, building the task and
        // handing it over happen under one lock.
        AllocMain lock(true, ctx);
        JobManagerInterface *jobs = ctx ? ctx->getJobManagerInterface() : nullptr;
        JobManager *tasks = jobs ? jobs->getTaskManager() : nullptr;
        // Leaves before anything is built, so a context without a job or task manager is left
        // unchanged.
        if (!tasks)
            return nullptr;
        SmartPtr<TaskBase> task(new TaskBase);
        task->init(0, nullptr);
        task->setName(String(u"Task"));
        SmartPtr<TaskStringInput> in1(new TaskStringInput);
        in1->init(0, nullptr);
        in1->setName(String(u"Input1"));
        setJobResultText(in1.get(), String(u"String Result #1"));
        // The angle input gets no result text, unlike the two string inputs, so the sample has
        // both inputs with a preset result and one without.
        SmartPtr<TaskAngleInput> in2(new TaskAngleInput);
        in2->init(0, nullptr);
        in2->setName(String(u"Input2"));
        SmartPtr<TaskStringInput> in3(new TaskStringInput);
        in3->init(0, nullptr);
        in3->setName(String(u"Input3"));
        setJobResultText(in3.get(), String(u"String Result #2"));
        SmartPtr<TaskBarrier> barrier(new TaskBarrier);
        barrier->init(0, nullptr);
        barrier->setName(String(u"Barrier"));
        // The first argument is the name of the input on the task, which is separate from the
        // object's own name: the object "Input1" is attached as "Input1_String". Only the barrier
        // uses the same word for both.
        task->setPermanentInput(String(u"Input1_String"), in1.get());
        task->setPermanentInput(String(u"Input2_Degree"), in2.get());
        task->setPermanentInput(String(u"Input3_String"), in3.get());
        task->setPermanentInput(String(u"Barrier"), barrier.get());
        tasks->accept(task.get(), 1);
        return nullptr;
    }
};

// Switches the "Presentation" entry in the application's set of UI modes. The check mark is read
// from that same set, so the command keeps no state of its own.
class PlovaCommand__Presentation : public Command
{
public:
    using Command::Command;
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        // NotAvailable from the base class has to stand; going on would overwrite it with Enabled
        // or Disabled.
        if (accessibility == NotAvailable)
            return;
        AppInterface *app = AppInterface::the();
        if (!app) {
            accessibility = NotAvailable;
            return;
        }
        const Attribute *modes = app->getAttribute(AppInterface::AttrUIModes);
        // The conditional applies to the whole chain of conditions: Enabled needs a main frame, an
        // existing modes attribute and that attribute not being read-only. If one of them fails
        // the item is Disabled, though its mark is still worked out below.
        accessibility = mainFrame() && modes && !modes->hasFlag(Attribute::ReadOnly) ? Enabled : Disabled;
        switchability = app->getUIModes().contains(QStringLiteral("Presentation")) ? CheckOn : CheckOff;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        AllocMain lock(true);
        AppInterface *app = AppInterface::the();
        if (!app || !mainFrame())
            return Command::execute(state);
        // The set is changed as a local copy and handed back whole, so the other modes survive:
        // {"A", "Presentation"} becomes {"A"}, and the next call makes it {"A", "Presentation"}
        // again.
        StringSet modes = app->getUIModes();
        if (modes.contains(QStringLiteral("Presentation")))
            modes.remove(QStringLiteral("Presentation"));
        else
            modes.insert(QStringLiteral("Presentation"));
        // The lock taken above is given up before the one on all models is requested. The order of
        // these declarations matters, since destructors run in reverse: "all" goes first, then
        // "release", and "lock" last.
        ReleaseAllocMain release(lock);
        AllocMainAll all(true);
        // The frame observes the modes and rebuilds its menus afterwards.
        app->setUIModes(modes);
        return nullptr;
    }
};

// Flips the frame between tabbed and untabbed documents and writes the new choice to the
// application's attribute as well, so that setting and frame agree after each run.
class PlovaCommand__TabbedDocuments : public Command
{
public:
    using Command::Command;
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility == NotAvailable)
            return;
        CMainFrame *frame = mainFrame();
        if (!frame) {
            accessibility = NotAvailable;
            return;
        }
        // The mark follows the frame, not the stored setting.
        accessibility = Enabled;
        switchability = frame->mdiTabsOn() ? CheckOn : CheckOff;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        // From another thread (automation, a plug-in) it queues itself.
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "MainFrm", 2908);
        AllocMainAll all(true);
        AppInterface *app = AppInterface::the();
        CMainFrame *frame = mainFrame();
        if (!app || !frame)
            return Command::execute(state);
        // The new value comes from the frame, as the check mark does, and not from the attribute.
        // If the frame shows tabs while the attribute says 0, "on" becomes false, the attribute
        // stays 0 and the tabs go, which brings the two back together.
        const bool on = !frame->mdiTabsOn();
        app->setAttrValue(AppInterface::AttrTabbedDocuments, on ? 1 : 0);
        frame->setMdiTabs(on);
        return nullptr;
    }
};

// Enabled only where the model context has the overview map member; running it changes nothing in
// the model.
class PlovaCommand_GenerateOverviewMap : public Command
{
public:
    PlovaCommand_GenerateOverviewMap(const String &name, Module *module) : Command(name, module)
    {
        m_input.addInputKind(44);
    }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        ModelContext *ctx = state ? state->getModel() : nullptr;
        AllocMain lock(true, ctx);
        // This can only take the command away. When the member exists, the base class's verdict
        // stays as it is.
        if (!ctx || !ctx->getMemberObject(String(kOverviewMapMember)))
            accessibility = Disabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        // What the map shows is not settled; the command reads its object.
        ModelContext *ctx = state ? state->getModel() : nullptr;
        AllocMain lock(true, ctx);
        SmartPtr<BaseNode> member(ctx ? ctx->getMemberObject(String(kOverviewMapMember)) : nullptr);
        return nullptr;
    }
};

// Shows or hides the floating toolbar; enabled always. From another thread
// the command queues itself.
class FloatingToolbarCommand : public Command
{
public:
    // Show and ShowManipulator both show the toolbar and differ only in the argument passed to the
    // frame, 0 or 1; Hide takes no argument.
    enum Action { Show, ShowManipulator, Hide };
    FloatingToolbarCommand(const String &name, Module *module, Action action, int line)
        : Command(name, module), m_action(action), m_line(line)
    {
    }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        // Set after the base call so that it replaces the base class's accessibility; the check
        // mark from the base class is kept.
        accessibility = Enabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        // Tested before the lock is taken, so a call from another thread queues itself without
        // holding the model lock from here.
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "MainFrm", m_line);
        AllocMain lock(true);
        // Without a main frame nothing is shown or hidden and the result is the same null, so the
        // caller cannot tell the two cases apart.
        if (CMainFrame *frame = mainFrame()) {
            if (m_action == Hide)
                frame->hideFloatingToolbar();
            else
                frame->showFloatingToolbar(m_action == Show ? 0 : 1);
        }
        return nullptr;
    }

private:
    Action m_action;
    // Passed to executeOnUIThread() together with "MainFrm" when the command queues itself; each
    // of the three instances below has its own number.
    int m_line;
};

// The visibility settings of the active view: enabled while that is a
// canvas view with a visibility manager (not a tree, task or web view).
// From another thread the command queues itself.
class ViewCommand_VisibilityManager : public Command
{
public:
    ViewCommand_VisibilityManager(const String &name, Module *module) : Command(name, module)
    {
        m_input.addInputKind(37);
    }
    // The base class is not asked here, so both results must be set on every path; the item
    // carries no check mark.
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        AllocMain lock(true, state ? state->getModel() : nullptr);
        auto *canvas = classCast<CanvasViewer>(state ? state->getActiveViewer() : nullptr);
        accessibility = canvas && canvas->getVisibilityManager() ? Enabled : Disabled;
        switchability = NoMark;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "MainFrm", 3227);
        // Declared outside the locked block so that this reference holds the viewer after the lock
        // is gone, while its dialog is open.
        SmartPtr<BaseNode> viewer;
        {
            AllocMain lock(true, state ? state->getModel() : nullptr);
            viewer = state ? state->getActiveViewer() : nullptr;
        }
        auto *v = classCast<BaseViewer>(viewer.get());
        if (!v)
            return Command::execute(state);
        // The dialog is shown without the model lock.
        v->showVisibilityDlg();
        // The state needs no null test here: without one, viewer would have stayed empty and the
        // function would have returned above. The lock is taken again to read the selection, whose
        // first object is the result.
        AllocMain lock(true, state->getModel());
        return SmartPtr<BaseNode>(state->getFirstSelectionObject());
    }
};

// View > Scanner Administration: shows or hides the administration tree's
// pane; without one it switches the program to the scanner administration
// (a new workspace and the tree of the scanner folders).
class PlovaCommand_ScannerAdministration : public PaneCommand
{
public:
    using PaneCommand::PaneCommand;
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        PaneCommand::evaluate(state, accessibility, switchability);
        // Without a pane the base class has nothing to switch, but the command still has work to
        // do, so its verdict is replaced. On other threads the base class's answer stands.
        if (!getPane() && MainThreadIdContainer::isMainThread())
            accessibility = Enabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "MainFrm", __LINE__);
        // With a pane this is an ordinary show or hide; the scanner administration is opened only
        // when there is no pane yet.
        if (getPane())
            return PaneCommand::execute(state);
        appServices().openScannerAdminView();
        return nullptr;
    }
};

// "Model:VisibilityManager3d" and "Model:VisibilityManager2d" (the
// workspace's "Visibility" entries): the visibility settings of the
// workspace's 3-D views or planar scan views, those of the active one when
// it is one of them, else of the one opened last; grey without such a view.
class ModelCommand_VisibilityManager : public Command
{
public:
    // Type and role together select the views this instance serves, which lets one class stand
    // behind both the 3-D and the 2-D entry.
    ModelCommand_VisibilityManager(const String &name, Module *module, int type, int role)
        : Command(name, module), m_type(type), m_role(role)
    {
        m_input.addInputKind(1);
    }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        // Only an Enabled verdict is examined further, so Disabled or NotAvailable from the base
        // class is never raised by finding a view.
        if (accessibility != Enabled)
            return;
        AllocMain lock(true, state ? state->getModel() : nullptr);
        accessibility = viewer() ? Enabled : Disabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "MainFrm", __LINE__);
        // Searched again instead of remembered from evaluate(), because views may have been
        // opened, closed or activated in between.
        CanvasViewer *v = viewer();
        if (!v)
            return Command::execute(state);
        v->showVisibilityDlg();
        return nullptr;
    }

private:
    // Tries the active view first, then walks the list from its end. With views A, B and C in the
    // list, a tree view active and C lacking a visibility manager, the result is B. Null means
    // that no view qualifies.
    CanvasViewer *viewer() const
    {
        auto *active = classCast<CanvasViewer>(BaseViewer::getActiveViewer());
        if (active && active->getViewerType() == m_type && active->getViewerRole() == m_role &&
            active->getVisibilityManager())
            return active;
        const std::vector<BaseViewer *> views = BaseViewer::getViewerList(m_type, m_role);
        for (auto it = views.rbegin(); it != views.rend(); ++it)
            if (auto *canvas = classCast<CanvasViewer>(*it); canvas && canvas->getVisibilityManager())
                return canvas;
        return nullptr;
    }
    int m_type, m_role;
};

// "Model:LayerManager" ("Layer Manager..." of the workspace's menu): which
// of the workspace's layers (its top-level objects) a 3-D view shows, the
// active one when it is a 3-D view of the workspace (no quick view), else
// the one opened last; grey without one. OK applies them to the view.
class ModelCommand_LayerManager : public Command
{
public:
    using Command::Command;
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled)
            return;
        AllocMain lock(true);
        accessibility = viewer(state) ? Enabled : Disabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "MainFrm", __LINE__);
        // Both references outlive the locked block, so the dialog below runs without this lock
        // while view and context stay held.
        SmartPtr<CanvasViewer> view;
        SmartPtr<ModelContext> ctx;
        {
            AllocMain lock(true);
            view = viewer(state);
            // The context is taken from the object the view shows, not from the state, so the
            // dialog gets the context belonging to the view it changes. viewer() accepts only
            // views that show an object, so getObject() is not null here.
            if (view)
                ctx = Models::instance()->theContext(view->getObject());
        }
        if (!view || !ctx)
            return Command::execute(state);
        // The view is the command's result when the dialog reports success; otherwise the result
        // is an empty pointer.
        return DlgLayerManager::run(view.get(), ctx.get(), appServices().getMainWnd()) ? SmartPtr<BaseNode>(view)
                                                                                       : SmartPtr<BaseNode>();
    }

private:
    // Model lock held.
    static CanvasViewer *viewer(StateContext *state)
    {
        // The object the menu was opened on decides which workspace counts. Without one, root
        // stays null and a 3-D view of any workspace is accepted.
        Object *menu = Commands::menuObject(state);
        const Object *root = menu ? menu->getRootObject() : nullptr;
        // One test for both the active view and the listed ones, so they cannot follow different
        // rules. The canvas check comes first because the conditions after it dereference the
        // pointer.
        auto fits = [root](BaseViewer *v) {
            auto *canvas = classCast<CanvasViewer>(v);
            const Object *shown = canvas ? canvas->getObject() : nullptr;
            return canvas && canvas->getViewerType() == BaseViewer::Type3d &&
                   canvas->getViewerRole() != BaseViewer::RoleQuickView && canvas->getVisibilityManager() && shown &&
                   (!root || shown->getRootObject() == root);
        };
        if (BaseViewer *active = BaseViewer::getActiveViewer(); fits(active))
            return classCast<CanvasViewer>(active);
        // The list is asked for by type with -1 as the role, so each entry still has to pass
        // fits(), which drops quick views and views of another workspace.
        const std::vector<BaseViewer *> views = BaseViewer::getViewerList(BaseViewer::Type3d, -1);
        for (auto it = views.rbegin(); it != views.rend(); ++it)
            if (fits(*it))
                return classCast<CanvasViewer>(*it);
        return nullptr;
    }
};

// The Help menu's contents entry: the manual located at start-up.
class PlovaCommand__HelpContents : public Command
{
public:
    using Command::Command;
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        // An empty path means there is no manual to open. The test for NotAvailable keeps an item
        // that the base class has withdrawn from coming back as merely grey.
        if (accessibility != NotAvailable && appServices().helpFilePath().isEmpty())
            accessibility = Disabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "MainFrm", 3215);
        appServices().openHelp();
        return nullptr;
    }
};

namespace {
// Gives every command object below the same owning module.
Module *program()
{
    return getResourceModule();
}

// Built at load time, before the application starts; gone at exit.
PaneCommand s_workspace(String(u"Plova:Workspace"), program());
PaneCommand s_taskspace(String(u"Plova:Taskspace"), program());
// Has its own class, unlike the plain pane switches around it, because it must also work while its
// pane does not exist.
PlovaCommand_ScannerAdministration s_scannerAdministration(String(u"Plova:AdministrationView"), program());
PaneCommand s_toolBar(String(u"Plova:ToolBar"), program());
PaneCommand s_toolBar2d(String(u"Plova:ToolBar2d"), program());
PaneCommand s_toolBar3d(String(u"Plova:ToolBar3d"), program());
PaneCommand s_toolBarCorr(String(u"Plova:ToolBarCorrespondenceView"), program());
PaneCommand s_toolBarMeasurement(String(u"Plova:ToolBar#Measurement"), program());
PaneCommand s_toolBarManipulation(String(u"Plova:ToolBar#ObjectManipulation"), program());
PaneCommand s_toolBarPointSelection(String(u"Plova:ToolBar#PointSelection"), program());
PaneCommand s_toolBarIdentify(String(u"Plova:ToolBar#IdentifyObjects"), program());
PlovaCommand__ExperimentalToolBar s_experimental(String(u"Plova:ExperimentalToolBar"), program());
PlovaCommand__CreateTask s_createTask(String(u"Plova:CreateTask"), program());
PlovaCommand__Presentation s_presentation(String(u"Plova:Presentation"), program());
PlovaCommand__TabbedDocuments s_tabbed(String(u"Plova:TabbedDocuments"), program());
PlovaCommand_GenerateOverviewMap s_overviewMap(String(u"Plova:GenerateOverviewMap"), program());
FloatingToolbarCommand s_showFloating(String(u"Plova:ShowFloatingToolbar"), program(), FloatingToolbarCommand::Show, 3117);
FloatingToolbarCommand s_hideFloating(String(u"Plova:HideFloatingToolbar"), program(), FloatingToolbarCommand::Hide, 3150);
FloatingToolbarCommand s_showManipulator(String(u"Plova:ShowFloatingToolbarManipulator"), program(),
                                         FloatingToolbarCommand::ShowManipulator, 3183);
ViewCommand_VisibilityManager s_visibility(String(u"View:VisibilityManager"), program());
// The same class serves the 3-D and the 2-D entry; the type and role given here are the only
// difference in how they search for a view.
ModelCommand_VisibilityManager s_visibility3d(String(u"Model:VisibilityManager3d"), program(), BaseViewer::Type3d,
                                              BaseViewer::Role3d);
ModelCommand_VisibilityManager s_visibility2d(String(u"Model:VisibilityManager2d"), program(), BaseViewer::Type2d,
                                              BaseViewer::Role2dScan);
ModelCommand_LayerManager s_layerManager(String(u"Model:LayerManager"), program());
PlovaCommand__HelpContents s_helpContents(String(u"Plova:HelpContents"), program());
} // namespace

} // namespace Commands
