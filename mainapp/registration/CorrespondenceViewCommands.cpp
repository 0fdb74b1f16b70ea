/*
 * Carries out the commands that open a correspondence view or act on the active one. An evaluate
 * reports through accessibility and switchability whether its command can run, and execute does
 * the work. Nothing is kept from one to the other: the active view, its folder and the selection
 * are looked up again. The model lock covers reading and changing the object tree and is released
 * around the calls that make the view work. Grouping and ungrouping record the shown systems
 * first, then change the tree, then let the view follow. Opening a view and touching windows are
 * left to the delayed operations queue where needed.
 */
#include "registration/CorrespondenceViewCommands.h"

#include <document/AppServices.h>
#include "frame/AppLayouter.h"
#include "frame/AppTreeView.h"
#include "registration/AppCorrespondenceView.h"
#include "view3d/AppOverView.h"

#include <zylib/algo/ScanManager.h>
#include <zylib/app/AppInterface.h>
#include <zylib/command/CommandFunctor.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/RegistrationFolder.h>
#include <zylib/ui/MessageBeep.h>

#include <QItemSelectionModel>
#include <QWidget>

#include <algorithm>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::SmartPtr;

namespace Commands {

namespace {

// Opens the view on the user-interface thread.
class CreateCorrViewFunctor : public Zy::GenericFunctor {
public:
    // The object is held by SmartPtr because work runs from the queue, when the selection that
    // named it may have changed.
    explicit CreateCorrViewFunctor(SmartPtr<Zy::Object> obj) : GenericFunctor(false), m_object(std::move(obj)) {}
    void work() override
    {
        Zy::Models *models = Zy::Models::instance();
        auto *app = models ? dynamic_cast<AppServices *>(models->getAppInterface()) : nullptr;
        // Ends quietly when there is no application to build a view in or no object to show. The
        // command that queued this has already given its answer, so nobody is told.
        if (!app || !m_object)
            return;
        auto *view = dynamic_cast<CAppCorrespondenceView *>(app->createCorrespondenceView(m_object));
        // A failed creation or a viewer of another class leaves view null, and the window is then
        // null as well, so one test below covers both.
        QWidget *window = view ? view->getWindow() : nullptr;
        if (!window)
            return;
        // The focus the layout gave the view arrived while the layout was
        // changing, so the main window kept the toolbars of the view before:
        // the new view takes the focus now, its toolbar with it.
        window->setFocus(Qt::OtherFocusReason);
        view->onFocusIn();
    }

private:
    SmartPtr<Zy::Object> m_object;
};

} // namespace

// Borrows the answer of "View3d:Create" and narrows it: a refusal there stands unchanged, and only
// an Enabled is tested further against the selection. The mark in switchability stays as the other
// command set it.
void CreateCommand_CorrespondenceView::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Zy::AllocMain lock(true);
    Zy::Command *view3d = Zy::UIDispatcher::the().getCommand(Zy::String(u"View3d:Create"));
    // Commands are looked up by name, so the 3-D command may not be there; the framework's default
    // answer is used then.
    if (!view3d) {
        Command::evaluate(state, accessibility, switchability);
        return;
    }
    view3d->evaluate(state, accessibility, switchability);
    if (accessibility != Zy::Enabled)
        return;
    Zy::Object *first = state ? state->getFirstSelectionObject() : nullptr;
    accessibility = Zy::RegistrationFolderInterface::create(first) ? Zy::Enabled : Zy::NotAvailable;
}

// Only queues the opening. The object returned is the selected one, so it does not tell whether a
// view came up.
SmartPtr<Zy::BaseNode> CreateCommand_CorrespondenceView::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true);
    Zy::Models *models = Zy::Models::instance();
    SmartPtr<Zy::Object> first(state ? state->getFirstSelectionObject() : nullptr);
    if (!models || !models->getAppInterface() || !first)
        return Command::execute(state);
    Zy::getDelayedOperations().delayOperation(SmartPtr<Zy::GenericFunctor>(new CreateCorrViewFunctor(first)), true,
                                              CAppCorrespondenceView::kSource, __LINE__);
    return first;
}

// ---- the view's commands

namespace {

using ObjectList = std::vector<SmartPtr<Zy::Object>>;

// An object that is null or has no action attribute is passed over without a sign to the caller.
void writeKey(Zy::Object *object, int key)
{
    if (Zy::StringAttr *action = object ? object->actionAttr() : nullptr)
        action->setValue(Zy::AttrStrings::key(key));
}

// Accepts a null view, so callers can test the folder alone: no active view and a view without a
// folder both come out as null.
SmartPtr<Zy::Object> folderOf(CAppCorrespondenceView *view)
{
    return view ? view->getRegistrationFolder().getFolder() : SmartPtr<Zy::Object>();
}

// The folder's registration systems, as the exclusion commands see them.
ObjectList systemsOf(Zy::Object *folder)
{
    // The folder must not be null; both callers test it before. The list is returned by value and
    // holds its systems by SmartPtr, so callers can go on walking it after they release the model
    // lock.
    Zy::CollectRegistrationSystems collect(false, 1, 0xFFFFFFFFu);
    folder->structureVisitor(collect);
    return collect.getList();
}

// A scan or scan folder marked with placement type 1 stays shown.
bool isKeptShown(const Zy::Object *system)
{
    // Scans and scan folders carry the placement type separately, so each class is asked in turn.
    // An object of neither class is never kept.
    if (auto *scan = Zy::classCast<const Zy::PtSetObject>(system))
        return scan->getPlacementType() == 1;
    if (auto *folder = Zy::classCast<const Zy::PtSetFolder>(system))
        return folder->getPlacementType() == 1;
    return false;
}

void set(int &accessibility, int &switchability, int value)
{
    // Evaluations often call this with Disabled first and later raise accessibility alone. Each
    // early return then already has a complete answer, and the mark needs no second write.
    accessibility = value;
    switchability = Zy::NoMark;
}

} // namespace

SmartPtr<CAppCorrespondenceView> activeCorrespondenceView()
{
    Zy::BaseViewer *v = Zy::BaseViewer::getActiveViewer(nullptr, Zy::BaseWindowDef::Type3d,
                                                        Zy::BaseWindowDef::RoleCorrespondence);
    // The role is compared again on the viewer that was found, and the cast has to succeed too. If
    // either fails the caller gets an empty pointer, which is how the commands here notice that
    // they have no view.
    if (!v || v->getViewerRole() != Zy::BaseWindowDef::RoleCorrespondence)
        return {};
    return SmartPtr<CAppCorrespondenceView>(dynamic_cast<CAppCorrespondenceView *>(v));
}

// "CorrespondenceView:Update"

void CorrespondenceView_Update::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Zy::AllocMain lock(true);
    if (!activeCorrespondenceView()) {
        set(accessibility, switchability, Zy::Disabled);
        return;
    }
    Zy::Object *first = state ? state->getFirstSelectionObject() : nullptr;
    const Zy::RegistrationFolderInterface rf = Zy::RegistrationFolderInterface::create(first);
    // A missing state counts as a single selection. With one top registration folder selected the
    // answer is NotAvailable; with that folder and a scan selected the count is 2 and the answer
    // is Enabled.
    const bool single = !state || state->countObjects() < 2;
    set(accessibility, switchability, single && rf && !rf.isCluster() ? Zy::NotAvailable : Zy::Enabled);
}

std::vector<SmartPtr<Zy::Object>> CorrespondenceView_Update::searchSet(const Zy::StateContext &state,
                                                                       const Zy::Object *folder)
{
    // The first selected object alone decides which case applies; the rest of the selection
    // matters only when it is returned whole.
    Zy::Object *s = state.getFirstSelectionObject();
    if (!s || s == folder)
        return {};
    Zy::Object *reached = s;
    bool stepped = false;
    // Climbs until the next parent would be the folder or there is no parent left. For folder F
    // holding A, which holds B, which holds S, it goes from S to B to A and stops there, so the
    // result is A alone.
    while (reached->getParent() && reached->getParent() != folder) {
        reached = reached->getParent();
        stepped = true;
    }
    // No step was taken either because the object lies directly in the folder or because it has no
    // parent at all. Both cases take the whole selection.
    if (!stepped)
        return ObjectList(state.beginSelectedObjects(), state.endSelectedObjects());
    // The climb can also end at the top of a tree that does not pass through the folder. This test
    // tells the two endings apart, and an object from elsewhere gives an empty set.
    if (reached->getParent() == folder)
        return {SmartPtr<Zy::Object>(reached)};
    return {};
}

SmartPtr<Zy::BaseNode> CorrespondenceView_Update::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true);
    SmartPtr<CAppCorrespondenceView> view = activeCorrespondenceView();
    if (!view)
        return Command::execute(state);
    // Held by SmartPtr because the lock is given up during the search and the object is still
    // needed as the answer.
    SmartPtr<Zy::Object> first(state ? state->getFirstSelectionObject() : nullptr);
    ObjectList systems;
    // The set is worked out while the model lock is held, since it walks parents. Without a state
    // it stays empty, which the search takes as no restriction.
    if (state)
        systems = searchSet(*state, folderOf(view.get()).get());
    {
        Zy::ReleaseAllocMain released(lock);
        view->runNearTargetSearch(systems);
    }
    Zy::MessageBeep(Zy::MB_OK);
    return first;
}

// "CorrespondenceView:ExcludeAll"

void CorrespondenceView_ExcludeAll::evaluate(Zy::StateContext *, int &accessibility, int &switchability)
{
    Zy::AllocMain lock(true);
    set(accessibility, switchability, Zy::Disabled);
    SmartPtr<CAppCorrespondenceView> view = activeCorrespondenceView();
    SmartPtr<Zy::Object> folder = folderOf(view.get());
    if (!folder)
        return;
    const ObjectList systems = systemsOf(folder.get());
    // The list is complete at this point, so the lock can go before the view is asked. One placed
    // system lying in the folder settles the answer and ends the loop.
    Zy::ReleaseAllocMain released(lock);
    for (const SmartPtr<Zy::Object> &s : systems)
        if (Zy::isPlacedObject(s.get()) && view->liesInFolder(s)) {
            accessibility = Zy::Enabled;
            return;
        }
}

SmartPtr<Zy::BaseNode> CorrespondenceView_ExcludeAll::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true);
    SmartPtr<CAppCorrespondenceView> view = activeCorrespondenceView();
    SmartPtr<Zy::Object> folder = folderOf(view.get());
    if (!folder)
        return Command::execute(state);
    {
        Zy::ReleaseAllocMain released(lock);
        // Starts from a view with nothing excluded, so the result does not depend on what earlier
        // commands had taken out.
        view->includeAll();
    }
    const ObjectList systems = systemsOf(folder.get());
    // Only the first system with the mark is kept; a second one is excluded like the others.
    // Without such a system kept is null, matches nothing, and every placed system goes out.
    const auto keep = std::find_if(systems.begin(), systems.end(),
                                   [](const SmartPtr<Zy::Object> &s) { return isKeptShown(s.get()); });
    const Zy::Object *kept = keep == systems.end() ? nullptr : keep->get();
    // Names are read now because the model lock is released before the status text is built. They
    // are stored in the order of systems, so names[i] belongs to systems[i]; skipping an entry
    // here would shift the names.
    std::vector<QString> names;
    for (const SmartPtr<Zy::Object> &s : systems)
        names.push_back(s->getDisplayName().toQString());
    Zy::ReleaseAllocMain released(lock);
    for (const SmartPtr<Zy::Object> &s : systems)
        if (s.get() != kept && Zy::isPlacedObject(s.get()))
            view->excludeSystem(s);
    // Brings one system back after the exclusions. With placed systems A, B and C and B kept, two
    // go out and one returns, so the text below counts 1 taken out and names 2 as shown.
    view->includeSystem(true, true, nullptr);
    // The picture alone changed: the status bar says how.
    QStringList shown;
    int excluded = 0;
    for (std::size_t i = 0; i < systems.size(); ++i) {
        if (!Zy::isPlacedObject(systems[i].get()))
            continue;
        // The view is asked again instead of counting the calls above, because the system just
        // brought back must be listed as shown. Systems without a placement appear in neither
        // figure.
        if (view->isExcluded(systems[i]))
            ++excluded;
        else
            shown << QStringLiteral("\"%1\"").arg(names[i]);
    }
    // The count is filled in first and the names last. A chained arg replaces the lowest marker
    // still in the text, so a system name that contains something like %1 is not taken for a
    // marker.
    if (Zy::AppInterface *app = Zy::AppInterface::the())
        app->setStatusText(Zy::String(QStringLiteral("Exclude All: %1 scan(s) or cluster(s) taken out of the view; %2 shown.")
                                          .arg(excluded)
                                          .arg(shown.isEmpty() ? QStringLiteral("none") : shown.join(QStringLiteral(", ")))));
    return {};
}

// "CorrespondenceView:IncludeNext" and "CorrespondenceView:IncludeAll"

void CorrespondenceView_IncludeCommand::evaluate(Zy::StateContext *, int &accessibility, int &switchability)
{
    Zy::AllocMain lock(true);
    SmartPtr<CAppCorrespondenceView> view = activeCorrespondenceView();
    // The SmartPtr keeps hold of the view, so the lock can be dropped before the view is asked
    // whether anything is excluded.
    lock.release();
    set(accessibility, switchability, view && view->isExcluded(nullptr) ? Zy::Enabled : Zy::Disabled);
}

SmartPtr<Zy::BaseNode> CorrespondenceView_IncludeNext::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true);
    SmartPtr<CAppCorrespondenceView> view = activeCorrespondenceView();
    if (!view)
        return Command::execute(state);
    Zy::ReleaseAllocMain released(lock);
    // Differs from the call in ExcludeAll by its first argument: here the system included before
    // may go out again.
    view->includeSystem(false, true, nullptr);
    return {};
}

SmartPtr<Zy::BaseNode> CorrespondenceView_IncludeAll::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true);
    SmartPtr<CAppCorrespondenceView> view = activeCorrespondenceView();
    if (!view)
        return Command::execute(state);
    Zy::ReleaseAllocMain released(lock);
    view->includeAll();
    return {};
}

// "CorrespondenceView:Group"

void CorrespondenceView_Group::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Zy::AllocMain lock(true);
    set(accessibility, switchability, Zy::Disabled);
    SmartPtr<Zy::Object> folder = folderOf(activeCorrespondenceView().get());
    if (!folder || !state || state->countObjects() < 2)
        return;
    Zy::Object *first = state->getFirstSelectionObject();
    if (!first || first == folder.get() || first->getParent() != folder.get())
        return;
    // One object without its own placement, or one lying deeper, is enough to refuse. Two scans of
    // the folder plus a third inside a cluster leave the command disabled.
    const bool all = std::all_of(state->beginSelectedObjects(), state->endSelectedObjects(),
                                 [&](const SmartPtr<Zy::Object> &o) {
                                     return Zy::isPlacedObject(o.get()) && o->getParent() == folder.get();
                                 });
    if (all)
        accessibility = Zy::Enabled;
}

SmartPtr<Zy::BaseNode> CorrespondenceView_Group::execute(Zy::StateContext *state)
{
    // Tested before the lock is taken, so the other thread returns at once. The queued functor is
    // given this same command and state, and the work below is then done on the user-interface
    // thread.
    if (!Zy::MainThreadIdContainer::isMainThread()) {
        // Windows are touched below: the command moves to the user-interface
        // thread, when there is an application to run it.
        Zy::Models *models = Zy::Models::instance();
        if (models && models->getAppInterface())
            Zy::getDelayedOperations().delayOperation(SmartPtr<Zy::GenericFunctor>(new Zy::CommandFunctor(this, state)),
                                                      true, CAppCorrespondenceView::kSource, __LINE__);
        return {};
    }
    Zy::AllocMain lock(true);
    SmartPtr<CAppCorrespondenceView> view = activeCorrespondenceView();
    if (!view)
        return {};
    Zy::Object *first = state ? state->getFirstSelectionObject() : nullptr;
    // The new cluster goes into the folder that holds the first selected object. A parent found
    // here also means that state is not null, which the next steps rely on.
    SmartPtr<Zy::PtSetFolder> parent(first ? Zy::classCast<Zy::PtSetFolder>(first->getParent()) : nullptr);
    if (!parent)
        return {};
    const ObjectList selected = state->copySelectedObjects();
    CAppCorrespondenceView::ShownSystems before;
    {
        Zy::ReleaseAllocMain released(lock);
        // Must be taken before the tree changes: followSystemChanges below needs the systems as
        // they were shown with the selection still ungrouped.
        before = view->shownSystems();
    }
    SmartPtr<Zy::PtSetFolder> cluster = parent->createSubFolder(selected, true, true);
    // Without a cluster nothing has to be followed, so no key is written and the view is left as
    // it is.
    if (!cluster)
        return parent;
    writeKey(parent.get(), Zy::AttrStrings::ForceCurrentCorrespondences);
    const ObjectList children = parent->children();
    for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList(Zy::BaseWindowDef::TypeTree, 0)) {
        auto *tree = dynamic_cast<CAppTreeView *>(v);
        // A viewer that is not a CAppTreeView gives a null tree, and the loop condition then skips
        // it without a pass.
        for (auto child = children.rbegin(); tree && child != children.rend(); ++child) {
            QModelIndex row;
            if (Zy::TreeLinkedObject *t = Zy::TreeLinkedObject::treeObject(child->get(), tree->treeModel()))
                row = t->getItem();
            // The row is looked up under the model lock, but the selection is changed without it,
            // because Qt calls the connected slots during select and those may want the lock
            // themselves. It is taken again at the end of each pass.
            Zy::ReleaseAllocMain released(lock);
            if (row.isValid() && tree->treeCtrl())
                tree->treeCtrl()->selectionModel()->select(row, QItemSelectionModel::Deselect);
        }
    }
    // Comes after the loop over the trees; written earlier, the selection of the cluster could be
    // cleared again by the deselecting.
    writeKey(cluster.get(), Zy::AttrStrings::Select);
    {
        Zy::ReleaseAllocMain released(lock);
        view->followSystemChanges(before);
    }
    return parent;
}

// "CorrespondenceView:UnGroup"

void CorrespondenceView_UnGroup::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Zy::AllocMain lock(true);
    set(accessibility, switchability, Zy::Disabled);
    SmartPtr<Zy::Object> folder = folderOf(activeCorrespondenceView().get());
    Zy::Object *first = state ? state->getFirstSelectionObject() : nullptr;
    // The order of the tests counts: first is used only after the cast has shown it to be a scan
    // folder, and a first that is not null implies a state for the count at the end.
    if (folder && Zy::classCast<Zy::PtSetFolder>(first) && first->getParent() == folder.get() &&
        first != folder.get() && state->countObjects() <= 1)
        accessibility = Zy::Enabled;
}

namespace {

// The cluster's correspondences join those of the folder it goes into: its
// own scan manager would otherwise follow its children there as a second
// one. A manager holding pairs whose targets were not found stays in the
// cluster (and with it the cluster), so that nothing of them is lost.
// Answers that manager, taken out of the cluster while its children move.
SmartPtr<Zy::ScanManager> mergeScanManagerInto(Zy::PtSetFolder &cluster, Zy::Object &parent)
{
    SmartPtr<Zy::ScanManager> own(Zy::ScanManager::getActiveIn(&cluster, false));
    if (!own)
        return {};
    const auto &pairs = own->getCorrespondences();
    // A single unresolved pair holds back the whole manager: with three pairs and one unresolved,
    // none is copied to the parent. An empty list passes the test, so a manager without pairs is
    // simply removed.
    if (!std::all_of(pairs.begin(), pairs.end(), [](const Zy::TargetCorrespondence &c) { return c.isResolved(); })) {
        // The local SmartPtr keeps the manager alive while it has no parent. The caller has to put
        // it back into the cluster after the children have moved.
        cluster.rmChild(own.get());
        return own;
    }
    if (!pairs.empty()) {
        // The parent's manager is asked for only when there are pairs to hand over, so an empty
        // cluster manager has no effect on the parent.
        Zy::ScanManager *target = Zy::ScanManager::getActiveIn(&parent, true);
        for (const Zy::TargetCorrespondence &c : pairs)
            target->addCorrespondence(c.a.get(), c.b.get(), c.confirmed);
    }
    // Has to follow the copying, because pairs may refer to the list inside this manager.
    own->remove();
    return {};
}

} // namespace

SmartPtr<Zy::BaseNode> CorrespondenceView_UnGroup::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true);
    SmartPtr<CAppCorrespondenceView> view = activeCorrespondenceView();
    if (!view)
        return Command::execute(state);
    SmartPtr<Zy::PtSetFolder> cluster(state ? Zy::classCast<Zy::PtSetFolder>(state->getFirstSelectionObject()) : nullptr);
    if (!cluster)
        return {};
    CAppCorrespondenceView::ShownSystems before;
    {
        Zy::ReleaseAllocMain released(lock);
        before = view->shownSystems();
    }
    SmartPtr<Zy::ScanManager> kept;
    // Must run before the children move up, since the manager is itself a child of the cluster and
    // would move with them. A cluster without a parent has nothing to merge into.
    if (Zy::Object *parent = cluster->getParent())
        kept = mergeScanManagerInto(*cluster, *parent);
    cluster->moveChildrenToParentFolder();
    // Put back only after the move, so the manager stays behind. The cluster then has one child
    // and the test below leaves it in the tree.
    if (kept)
        cluster->addChild(kept.get());
    if (cluster->numChildren() == 0)
        cluster->remove();
    {
        Zy::ReleaseAllocMain released(lock);
        // Called last, when the children have moved and an emptied cluster is gone, so the view
        // compares its earlier systems with the final tree.
        view->followSystemChanges(before);
    }
    return {};
}

// "CorrespondenceView:PlaceScans"

void CorrespondenceView_PlaceScans::evaluate(Zy::StateContext *, int &accessibility, int &switchability)
{
    Zy::AllocMain lock(true);
    const Zy::RegistrationFolderInterface rf =
        Zy::RegistrationFolderInterface::create(folderOf(activeCorrespondenceView().get()));
    // The folder is tested first, so the other two questions are put only to a real registration
    // folder.
    const bool enabled = rf && (rf.isCluster() || rf.isReferenceFolderSupported());
    set(accessibility, switchability, enabled ? Zy::Enabled : Zy::Disabled);
}

SmartPtr<Zy::BaseNode> CorrespondenceView_PlaceScans::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true);
    SmartPtr<CAppCorrespondenceView> view = activeCorrespondenceView();
    SmartPtr<Zy::Object> folder = folderOf(view.get());
    if (!folder)
        return Command::execute(state);
    // The key goes to the selected object, which need not be the view's folder, and is written
    // before the placement starts. Without a selection the placement runs all the same.
    if (Zy::Object *first = state ? state->getFirstSelectionObject() : nullptr)
        writeKey(first, 34);
    {
        Zy::ReleaseAllocMain released(lock);
        view->placeScans();
    }
    // No scan manager after the placement: nothing was there to place by.
    Zy::MessageBeep(Zy::ScanManager::getActiveIn(folder.get(), false) ? Zy::MB_OK : Zy::MB_ICONWARNING);
    // The report is fetched after the placement and with the model lock held again, as the block
    // that released it has ended. Without an application only the beep is left.
    if (Zy::AppInterface *app = Zy::AppInterface::the())
        app->setStatusText(Zy::String(QStringLiteral("Place Scans: ") +
                                      Zy::ScanManager::placementReport(folder.get()).toQString()));
    return {};
}

namespace {
// Made at load time, before the application starts; gone at exit.
CreateCommand_CorrespondenceView s_create(Zy::String(u"CorrespondenceView:Create"), Zy::getResourceModule());
// These objects have to last as long as the program runs: Group, for one, queues a pointer to
// itself that is used after its execute has returned.
CorrespondenceView_Update s_update(Zy::String(u"CorrespondenceView:Update"), Zy::getResourceModule());
CorrespondenceView_ExcludeAll s_excludeAll(Zy::String(u"CorrespondenceView:ExcludeAll"), Zy::getResourceModule());
CorrespondenceView_IncludeNext s_includeNext(Zy::String(u"CorrespondenceView:IncludeNext"), Zy::getResourceModule());
CorrespondenceView_IncludeAll s_includeAll(Zy::String(u"CorrespondenceView:IncludeAll"), Zy::getResourceModule());
CorrespondenceView_Group s_group(Zy::String(u"CorrespondenceView:Group"), Zy::getResourceModule());
CorrespondenceView_UnGroup s_unGroup(Zy::String(u"CorrespondenceView:UnGroup"), Zy::getResourceModule());
CorrespondenceView_PlaceScans s_placeScans(Zy::String(u"CorrespondenceView:PlaceScans"), Zy::getResourceModule());
// The class records the layouter makes views and itself by are known from
// the start, whichever of their files the linker takes first.
[[maybe_unused]] Zy::ZyClass *const s_records[] = {CAppCorrespondenceView::Class(), CAppOverView::Class(),
                                                    AppLayouter::Class()};
} // namespace

} // namespace Commands
