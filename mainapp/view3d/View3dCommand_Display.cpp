/*
 * Carries out the commands that change or use what a 3-D view shows: point display toggles, making
 * objects visible, moving the camera to an object, deleting, adding selected points and exporting.
 * The classes share a pattern in which evaluate() sets how the entry appears, and execute() looks
 * up the view and objects afresh, falling back on Command::execute() when something it needs is
 * missing. Both work on the state they are given, under the model lock. That lock is let go before
 * a view is updated or the render lock is taken, so the two locks are not requested in the wrong
 * order. Four camera and locate commands are static objects here; they are not part of the command
 * table.
 */
#include "view3d/View3dCommand_Display.h"

#include <document/AppServices.h>
#include "document/AppDoc.h"
#include "frame/MainFrm.h"
#include "view3d/App3dView.h"
#include "view3d/View3dCommand_Viewpoint.h"

#include <zy3d/_3ModelContext.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/ExportHelper.h>
#include <zybase/Module.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/app/AppInterface.h>
#include <zylib/app/AppObject.h>
#include <zylib/scan/PtReference.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/export/ExportAction.h>
#include <zylib/ui/CanvasViewer.h>

#include <QMdiArea>
#include <QMdiSubWindow>

namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

namespace Commands {

namespace {

// True when the state's model is the one that Models answers for index -1. A missing Models
// instance, state or model gives false, so the commands that ask this are then disabled.
bool isCurrentModel(Zy::StateContext *state)
{
    Zy::Models *models = Zy::Models::instance();
    return models && state && state->getModel() && models->context(-1).get() == state->getModel();
}

} // namespace

// ---- display toggles

View3dCommand_PointToggle::View3dCommand_PointToggle(const Zy::String &name, Member member, Zy::Module *module)
    : Command(name, module), m_member(member)
{
    for (int kind : {39, 45, 44})
        m_input.addInputKind(kind);
    // evaluate() tests the same two roles once more and disables the command for them, so a change
    // to the permitted views has to be made in both places.
    m_input.disallowViewer({2, Zy::BaseWindowDef::RoleQuickView});
    m_input.disallowViewer({2, Zy::BaseWindowDef::RoleOverviewMap});
}

// Reads one of the three settings as a yes or no. The point size adjustment is bit 0 of flags, so
// a flags value of 3 counts as on and 2 as off; the other two are on for any value but 0.
bool View3dCommand_PointToggle::isOn(const Settings &s, Member m)
{
    switch (m) {
    case PointSizeAdjustment:
        return s.flags & 1u;
    case Tomograph:
        return s.tomograph != 0;
    case ViewPartOptimization:
        return s.viewPartOptimization != 0;
    }
    // Reached only if m is none of the three members above.
    return false;
}

// Works on a copy and returns it, so nothing changes in the view until execute() stores the
// result.
View3dCommand_PointToggle::Settings View3dCommand_PointToggle::toggled(Settings s, Member m)
{
    switch (m) {
    case PointSizeAdjustment:
        s.flags = (s.flags & 1u) ? 0u : 1u;
        break;
    case Tomograph:
        // Any non-zero value counts as on, in step with isOn(): 1 becomes 0, and so would 2, while
        // 0 becomes 1.
        s.tomograph = s.tomograph == 0 ? 1 : 0;
        break;
    case ViewPartOptimization:
        s.viewPartOptimization = s.viewPartOptimization == 0 ? 1 : 0;
        break;
    }
    return s;
}

// Lets the base class rule first and keeps its NotAvailable. After that, a missing viewer or 3-D
// context, or a quick view or overview map, leaves the entry visible but disabled.
void View3dCommand_PointToggle::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    Zy::Base3dViewer *v = activeViewer3d(state);
    Z3::_3ModelContext *ctx3 = Z3::_3Models::theContext();
    const int role = v ? v->getViewerRole() : 0;
    if (!v || !v->getOglViewer() || !ctx3 || role == Zy::BaseWindowDef::RoleQuickView
        || role == Zy::BaseWindowDef::RoleOverviewMap) {
        accessibility = Zy::Disabled;
        return;
    }
    accessibility = isCurrentModel(state) ? Zy::Enabled : Zy::Disabled;
    // The check mark is set even when the line above has disabled the command, so the menu still
    // shows the current setting for a model that is not the current one.
    switchability = isOn(ctx3->getScanPointSettings(v->getOglViewer()), m_member) ? Zy::CheckOn : Zy::CheckOff;
}

SmartPtr<Zy::BaseNode> View3dCommand_PointToggle::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    Zy::Base3dViewer *v = activeViewer3d(state);
    Z3::_3ModelContext *ctx3 = Z3::_3Models::theContext();
    if (!v || !v->getOglViewer() || !ctx3)
        return Command::execute(state);
    Z3::OglViewer *viewer = v->getOglViewer();
    // Reads, flips and writes back under one hold of the model lock, so no other holder can change
    // the settings in between. They are looked up by viewer, which is why the same viewer is
    // passed to both calls.
    ctx3->setScanPointSettings(viewer, toggled(ctx3->getScanPointSettings(viewer), m_member));
    // The change is stored by now, and the redraw that follows must not run with the model lock
    // held.
    lock.release();
    viewer->update(true);
    return nullptr;
}

// ---- every object visible again

View3dCommand_VisibleAll::View3dCommand_VisibleAll(const Zy::String &name, Zy::Module *module) : Command(name, module)
{
    m_input.addInputKind(39);
    m_input.disallowViewer({2, Zy::BaseWindowDef::RoleOverviewMap});
}

void View3dCommand_VisibleAll::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    // A root means there is a view to work on. Without one, the values that the helper has set are
    // left as they are.
    if (evaluateActiveViewRoot(this, state, accessibility, switchability))
        accessibility = Zy::Enabled;
}

SmartPtr<Zy::BaseNode> View3dCommand_VisibleAll::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    auto root = activeViewRoot(state);
    if (!root)
        return Command::execute(state);
    // Taken without a null test, because a root from activeViewRoot() already implies an active
    // viewer.
    Z3::OglViewer *viewer = activeViewer3d(state)->getOglViewer();
    {
        // The render lock is never asked for under the model lock.
        Zy::ReleaseAllocMain released(lock);
        // Declared after the release above, so at the end of the block the write lock is dropped
        // first and the model lock is taken back second. Swapping the two declarations would break
        // that order.
        Z3::AllocPlova plova(viewer, Z3::AllocPlova::WriteContext);
        Z3::Visible3dVisitor show(true);
        root->traverseVisitor(show, 2);
        root->touch();
    }
    // The block above has taken the model lock again; it is let go here for good, before the view
    // and the trees are refreshed.
    lock.release();
    viewer->update(true);
    // The workspace trees show the visibility too.
    for (Zy::BaseViewer *tree : Zy::BaseViewer::getViewerList(Zy::BaseWindowDef::TypeTree, Zy::BaseWindowDef::RoleWorkspaceTree))
        tree->invalidateView(nullptr, nullptr);
    return nullptr;
}

// ---- the camera to the selected object

View3dCommand_ZoomToObject::View3dCommand_ZoomToObject(const Zy::String &name, Zy::Module *module, int mode)
    : Command(name, module), m_mode(mode)
{
    m_input.addInputKind(39);
    m_input.addInputKind(1);
    m_input.disallowViewer({2, Zy::BaseWindowDef::RoleOverviewMap});
}

// Separates two kinds of refusal: in a wrong kind of view the command is not available at all,
// while in a proper view without a suitable selection it is merely disabled.
void View3dCommand_ZoomToObject::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    auto *view = state ? Zy::classCast<CApp3dView>(state->getActiveViewer()) : nullptr;
    const int role = view ? view->getViewerRole() : 0;
    if (!view || !view->getOglViewer() || role == Zy::BaseWindowDef::RoleOverviewMap
        || role == Zy::BaseWindowDef::RoleQuickView) {
        accessibility = Zy::NotAvailable;
        return;
    }
    // state needs no test here, since view could only be found through it.
    Zy::Object *selected = state->getFirstSelectionObject();
    // Being selected is not enough: the object must also be displayed in this very view, or the
    // camera would have nothing to go to.
    accessibility = selected && view->lookupDisplayObject(selected) ? Zy::Enabled : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> View3dCommand_ZoomToObject::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    auto *view = state ? Zy::classCast<CApp3dView>(state->getActiveViewer()) : nullptr;
    Zy::Object *selected = state ? state->getFirstSelectionObject() : nullptr;
    if (!view || !view->getOglViewer() || !selected)
        return Command::execute(state);
    // Holds a reference while the model lock is released below, when another thread could remove
    // the object from the model.
    SmartPtr<Zy::Object> keep(selected);
    {
        Zy::ReleaseAllocMain released(lock);
        // m_mode is the one thing that tells the commands of this class apart; it was fixed in the
        // constructor.
        view->locateObjects({selected}, m_mode);
    }
    return SmartPtr<Zy::BaseNode>(selected);
}

// ---- locating the selected object

namespace {
// The view "Locate" centres on: the state's active 3-D view, else the main
// window's active document view (the tree has the focus when its menu runs).
CApp3dView *locateView(Zy::StateContext *state)
{
    // Tries three places in turn, each only if the one before gave no view. The final test applies
    // to whichever was found, so an active overview map ends in null and the later places are not
    // tried for it. A quick view is accepted.
    auto *view = state ? Zy::classCast<CApp3dView>(state->getActiveViewer()) : nullptr;
    if (!view)
        if (Zy::AppInterface *app = Zy::AppInterface::the())
            view = Zy::classCast<CApp3dView>(app->getActiveMDIViewer());
    // The tree has the focus: the view of the workspace area's current tab.
    auto *app = dynamic_cast<Zy::AppObject *>(Zy::AppInterface::the());
    // Stays null once a view has been found, which skips the search through the tabs below.
    auto *frame = !view && app ? qobject_cast<CMainFrame *>(app->getMainWnd()) : nullptr;
    if (QMdiSubWindow *tab = frame && frame->mdiArea() ? frame->mdiArea()->currentSubWindow() : nullptr)
        for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList(Zy::BaseWindowDef::Type3d))
            if (v->getWindow() && tab->isAncestorOf(v->getWindow()))
                view = Zy::classCast<CApp3dView>(v);
    if (!view || !view->getOglViewer() || view->getViewerRole() == Zy::BaseWindowDef::RoleOverviewMap)
        return nullptr;
    return view;
}
} // namespace

View3dCommand_LocateObject::View3dCommand_LocateObject(const Zy::String &name, Zy::Module *module)
    : Command(name, module)
{
    // No viewer is barred here, because the command is also meant to run while a tree has the
    // focus.
    m_input.addInputKind(1);
}

void View3dCommand_LocateObject::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    Zy::Object *selected = state ? state->getFirstSelectionObject() : nullptr;
    // Does not ask for a 3-D view: an object that belongs to a workspace can be located in the
    // trees alone.
    accessibility = selected && selected->getRootObject() ? Zy::Enabled : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> View3dCommand_LocateObject::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    // Owns the object from here on, as the model lock is released before the trees and the view
    // use it.
    SmartPtr<Zy::Object> selected(state ? state->getFirstSelectionObject() : nullptr);
    if (!selected || !selected->getRootObject())
        return Command::execute(state);
    // A view that does not display the object is dropped, and the trees are still told.
    CApp3dView *view = locateView(state);
    if (view && !view->lookupDisplayObject(selected.get()))
        view = nullptr;
    // Collected under the lock but used after its release. Since a viewer may close in between,
    // the loop checks that each one is still registered before calling it.
    const std::vector<Zy::BaseViewer *> trees =
        Zy::BaseViewer::getViewerList(Zy::BaseWindowDef::TypeTree, Zy::BaseWindowDef::RoleWorkspaceTree);
    lock.release();
    // A tree of another workspace answers that the object is not its own.
    for (Zy::BaseViewer *tree : trees)
        if (Zy::BaseViewer::getViewerIndex(tree) >= 0)
            tree->locate(selected.get(), 0);
    // Checked again at this point because view is a plain pointer and the trees have run in the
    // meantime without the lock.
    if (view && Zy::BaseViewer::getViewerIndex(view) >= 0)
        view->locateObjects({selected.get()}, CApp3dView::LocateRotationCenter);
    return SmartPtr<Zy::BaseNode>(selected.get());
}

namespace {
// The object menus' camera entries (OBJECT3D, _3OBJECT), beside the 3-D
// command table.
View3dCommand_ZoomToObject s_zoomTo(Zy::String(u"View:ZoomToObject"), Zy::getResourceModule());
// Same class and same mode as s_rotationPoint below, so the two menu names do the same thing.
View3dCommand_ZoomToObject s_centerAt(Zy::String(u"View:CenterObject"), Zy::getResourceModule(),
                                      CApp3dView::LocateRotationCenter);
View3dCommand_ZoomToObject s_rotationPoint(Zy::String(u"View:SetRotationObject"), Zy::getResourceModule(),
                                           CApp3dView::LocateRotationCenter);
View3dCommand_LocateObject s_locate(Zy::String(u"View:LocateObject"), Zy::getResourceModule());
} // namespace

// ---- the selected objects deleted

namespace {

// The selected objects that can go: placed in the workspace, not its root.
std::vector<SmartPtr<Zy::Object>> deletableSelection(Zy::StateContext *state)
{
    // Holds owning pointers, so the objects stay alive while execute() takes them out of the
    // workspace one after another.
    std::vector<SmartPtr<Zy::Object>> out;
    if (!state)
        return out;
    // Skips null entries, objects without a parent and the root itself. A selection of the root
    // and one scan yields just the scan.
    for (const SmartPtr<Zy::Object> &o : state->getSelectedObjects())
        if (o && o->getParent() && !Zy::classCast<Zy::RootObject>(o.get()))
            out.push_back(o);
    return out;
}

// The active view if it is a CApp3dView other than a quick view or overview map, otherwise null. A
// result that is not null also proves that state is set, which the callers rely on.
CApp3dView *ordinaryView(Zy::StateContext *state)
{
    auto *view = state ? Zy::classCast<CApp3dView>(state->getActiveViewer()) : nullptr;
    const int role = view ? view->getViewerRole() : 0;
    if (!view || role == Zy::BaseWindowDef::RoleQuickView || role == Zy::BaseWindowDef::RoleOverviewMap)
        return nullptr;
    return view;
}

} // namespace

View3dCommand_DeleteSelected::View3dCommand_DeleteSelected(const Zy::String &name, Zy::Module *module)
    : Command(name, module)
{
    m_input.addInputKind(39);
    m_input.addInputKind(1);
    m_input.disallowViewer({2, Zy::BaseWindowDef::RoleQuickView});
    m_input.disallowViewer({2, Zy::BaseWindowDef::RoleOverviewMap});
}

void View3dCommand_DeleteSelected::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    if (!ordinaryView(state)) {
        accessibility = Zy::NotAvailable;
        return;
    }
    // Needs at least one object that can go and the current model; a selection holding only the
    // root leaves the command disabled.
    accessibility = !deletableSelection(state).empty() && isCurrentModel(state) ? Zy::Enabled : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> View3dCommand_DeleteSelected::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    if (!ordinaryView(state))
        return Command::execute(state);
    // Has to be read before the selections are cleared below, or there would be nothing left to
    // remove.
    const std::vector<SmartPtr<Zy::Object>> gone = deletableSelection(state);
    // Emptied before the removal, so the workspace's selection does not refer to objects that are
    // no longer in it.
    if (Zy::RootObject *root = state->getRoot())
        root->getCurrentSelection().set({});
    // If a parent and its child are both selected, the child is still held by gone after the
    // parent has been removed, so the call on it is made on a living object.
    for (const SmartPtr<Zy::Object> &o : gone)
        o->remove();
    state->setSelectedObjects({});
    return nullptr;
}

// ---- the 2-D point selection as a point reference

View3dCommand_AddSelectedPoints::View3dCommand_AddSelectedPoints(const Zy::String &name, Zy::Module *module)
    : Command(name, module)
{
    m_input.addInputKind(39);
    m_input.addInputKind(34);
    m_input.disallowViewer({2, Zy::BaseWindowDef::RoleQuickView});
}

void View3dCommand_AddSelectedPoints::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    // Stricter than the other commands here: any answer but Enabled from the base class is final,
    // including Disabled.
    if (accessibility != Zy::Enabled)
        return;
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    Zy::BaseNode *active = state ? state->getActiveViewer() : nullptr;
    auto *viewer = dynamic_cast<Zy::BaseViewer *>(active);
    if (!viewer || viewer->getViewerType() != Zy::BaseWindowDef::Type3d || !Zy::classCast<CApp3dView>(active)) {
        accessibility = Zy::NotAvailable;
        return;
    }
    if (viewer->getViewerRole() == Zy::BaseWindowDef::RoleQuickView) {
        accessibility = Zy::Disabled;
        return;
    }
    // state is known to be set, because the viewer was found through it. What counts is the point
    // selection of this model, not the selected objects.
    accessibility = Zy::AppInterface::currentPointSelection(state->getModel()) ? Zy::Enabled : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> View3dCommand_AddSelectedPoints::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    auto *view = state ? Zy::classCast<CApp3dView>(state->getActiveViewer()) : nullptr;
    // Asked only when there is a view, which also guards the use of state. Without a view the null
    // selection leads to the fallback below.
    SmartPtr<Zy::PtSelectionBase> selection =
        view ? Zy::AppInterface::currentPointSelection(state->getModel()) : nullptr;
    if (!selection)
        return Command::execute(state);
    SmartPtr<Zy::PtReference> reference(new Zy::PtReference);
    reference->init(0, nullptr);
    // The selection is attached before the reference is shown, so the view does not receive it
    // empty.
    reference->setSelectionData(selection.get());
    {
        // showReference() runs without the model lock; the local smart pointer keeps the new
        // reference alive meanwhile.
        Zy::ReleaseAllocMain released(lock);
        view->showReference(SmartPtr<Zy::Object>(reference.get()));
    }
    return SmartPtr<Zy::BaseNode>(reference.get());
}

// ---- exports

View3dCommand_Export::View3dCommand_Export(const Zy::String &name, bool scans, Zy::Module *module)
    : Command(name, module), m_scans(scans)
{
    m_input.addInputKind(39);
}

// Decides by content: the command is enabled only if the view has at least one scan, or one
// object, depending on m_scans.
void View3dCommand_Export::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    auto root = evaluateActiveViewRoot(this, state, accessibility, switchability);
    if (!root)
        return;
    // The render lock is taken before the model lock, the same order as in
    // View3dCommand_VisibleAll. Reversing these two lines could deadlock with a thread that holds
    // the first and waits for the second.
    Z3::AllocPlova plova(activeViewer3d(state)->getOglViewer(), Z3::AllocPlova::ReadContext);
    Zy::AllocMain lock(true, state->getModel());
    const bool some = m_scans ? !Z3::_3ExportHelper::shownScans(*root).empty()
                              : !Z3::_3ExportHelper::objectsInView(*root).empty();
    accessibility = some ? Zy::Enabled : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> View3dCommand_Export::execute(Zy::StateContext *state)
{
    auto root = activeViewRoot(state);
    CAppDoc *doc = appServices().findWorkspaceDocument();
    if (!root || !doc)
        return Command::execute(state);
    // The dialog and the writing run without the model lock.
    Zy::ReleaseAllocMain released;
    // Zero means go ahead. Any other answer ends the command quietly, without an error on the
    // workspace's list.
    const int asked = m_scans ? doc->promptScanPointExport(nullptr, nullptr, false, false, 3)
                              : doc->promptObjectExport(nullptr, nullptr, true);
    if (asked != 0)
        return nullptr;
    Zy::AppInterface *app = Zy::AppInterface::the();
    if (!app)
        return nullptr;
    // The prompt returns only a number, so the file name and options are read from the
    // application's settings, and this has to happen after the prompt.
    const auto infos = m_scans ? app->getExportSettings().toStringMap() : app->getExportObjectsSettings().toStringMap();
    Zy::String error;
    Zy::ExportResult written;
    int code;
    {
        // The read lock covers just the writing and is gone before the user is told the outcome.
        Z3::AllocPlova plova(activeViewer3d(state)->getOglViewer(), Z3::AllocPlova::ReadContext);
        code = m_scans ? Z3::_3ExportHelper::exportPoints(*root, infos, &error, &written)
                       : Z3::_3ExportHelper::exportObjects(*root, infos, &error, &written);
    }
    if (Zy::filterErrorCode(code) == 0)
        CAppDoc::tellExported(Zy::exportedText(written, Zy::String(m_scans ? u"the scans in the view"
                                                                           : u"the objects in the view")));
    // The exact opposite of the test above, so a run reports either success or failure, not both.
    // If the settings hold no "fileName", the exception gets an empty name, as at() would throw
    // for a missing key.
    if (Zy::filterErrorCode(code) != 0) {
        // Reported like every export failure: on the workspace's list.
        SmartPtr<Zy::Exception> e(new Zy::FileWriteException(code, infos.count(Zy::String(u"fileName"))
                                                                      ? infos.at(Zy::String(u"fileName"))
                                                                      : Zy::String()));
        e->setInfo2(error);
        if (Zy::RootObject *wsRoot = state->getRoot()) {
            // The model lock was given up for the whole run, so it is taken afresh for the change
            // to the workspace's list.
            Zy::AllocMain lock(true, state->getModel());
            wsRoot->addException(e.get());
            wsRoot->reportExceptions();
        }
    }
    return nullptr;
}

} // namespace Commands
