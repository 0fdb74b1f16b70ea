/*
 * Creates, activates, steps through, renames and deletes the view points of the active 3-D view.
 * Commands find the view's display root through activeViewRoot, and both picking one by number and
 * picking one in the toolbar's combo box end in activateViewPointAt. Adding, renaming or deleting
 * goes through the root and then announceViewPointsChanged, whose notice makes
 * ViewpointsComboboxObserver refill the combo box. View points are addressed by position
 * throughout, so an index is checked against the current count before it is used to activate. The
 * view's graph is guarded by a render lock (AllocPlova), which the activating commands take only
 * after releasing the model lock.
 */
#include "view3d/View3dCommand_Viewpoint.h"
#include "view3d/App3dView.h"

#include <zy3d/OglViewer.h>
#include <zy3d/_3Root.h>
#include "view3d/_3RootFace.h"
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Attr.h>
#include <zylib/command/UIDispatcher.h>
#include "frame/MainFrm.h"
#include <QCoreApplication>
#include <QToolBar>
#include <QWidgetAction>
#include <zybase/Module.h>
#include <zylib/ui/StatusText.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/ui/CanvasViewer.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgCreateViewPoint, DlgBase, u"DlgCreateViewPoint")

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgManageViewPoints, DlgBase, u"DlgManageViewPoints")
ZY_IMPLEMENT_ABSTRACT_CLASS(ToolbarComboboxButtonObserver, Zy::Observer, u"ToolbarComboboxButtonObserver")
ZY_IMPLEMENT_ABSTRACT_CLASS(ViewpointsComboboxObserver, ToolbarComboboxButtonObserver, u"ViewpointsComboboxObserver")

namespace Commands {

namespace {


// With no active view point the result is 0xFFFFFFFF, which is not below any real count.
// Comparisons such as `i == activeIndex(root)` therefore fail for every listed view point, and no
// radio mark is set.
uint32_t activeIndex(const Z3::_3Root &root)
{
    return uint32_t(root.getActiveViewPointIndex()); // -1 reads as 0xFFFFFFFF
}

} // namespace

Zy::Base3dViewer *activeViewer3d(Zy::StateContext *state)
{
    return state ? Zy::classCast<Zy::Base3dViewer>(state->getActiveViewer()) : nullptr;
}

// Answers null for a state without a 3-D viewer, for the overview map and for a viewer without an
// OglViewer. `role` is written only once these checks have passed, so a caller must initialise it.
// A non-null root also means that activeViewer3d(state) and its OglViewer exist, which callers
// rely on when they take the render lock.
std::shared_ptr<Z3::_3Root> activeViewRoot(Zy::StateContext *state, int *role)
{
    Zy::Base3dViewer *v = activeViewer3d(state);
    if (!v || v->getViewerRole() == Zy::BaseWindowDef::RoleOverviewMap || !v->getOglViewer())
        return {};
    if (role)
        *role = v->getViewerRole();
    return v->getOglViewer()->getRoot();
}

std::shared_ptr<Z3::_3Root> evaluateActiveViewRoot(Zy::Command *command, Zy::StateContext *state, int &accessibility,
                                                   int &switchability, int withoutRoot)
{
    // The qualified call bypasses virtual dispatch. Commands call this helper from their own
    // evaluate(), so a virtual call would come straight back here and recurse without end.
    command->Zy::Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return {};
    auto root = activeViewRoot(state);
    if (!root)
        accessibility = withoutRoot;
    return root;
}

View3dCommand_SetViewpoint::View3dCommand_SetViewpoint(const Zy::String &name, Zy::Module *module)
    : Command(name, module)
{
    m_input.addInputKind(39);
}

// "View3d:SetViewpoint#7" gives 7. Without a '#', lastIndexOf answers -1, the whole name is parsed
// from position 0, and the failed conversion gives None. The next and previous commands override
// this method, so evaluate() and execute() of this class serve them as well.
uint32_t View3dCommand_SetViewpoint::getViewPointIndex(Zy::StateContext *)
{
    const QString name = getName().toQString();
    bool ok = false;
    const uint32_t n = name.mid(name.lastIndexOf(u'#') + 1).toUInt(&ok);
    return ok ? n : None;
}

void View3dCommand_SetViewpoint::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    auto root = evaluateActiveViewRoot(this, state, accessibility, switchability);
    if (!root)
        return;
    Z3::AllocPlova plova(activeViewer3d(state)->getOglViewer(), Z3::AllocPlova::ReadContext);
    const uint32_t i = getViewPointIndex(state);
    // None is 0xFFFFFFFF and fails this test like any other index past the end, so it needs no
    // case of its own. With 3 view points, #0 to #2 are enabled and #3 onwards are not available.
    if (i < root->getNumViewPoints()) {
        accessibility = Zy::Enabled;
        switchability = i == activeIndex(*root) ? Zy::RadioOn : Zy::RadioOff;
    } else {
        accessibility = Zy::NotAvailable;
    }
}

SmartPtr<Zy::BaseNode> View3dCommand_SetViewpoint::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    int role = 0;
    auto root = activeViewRoot(state, &role);
    if (!root)
        return Command::execute(state);
    // The index is worked out while the model lock is still held; the lock is then given up for
    // the activation. The shared pointer keeps the root alive in between.
    const uint32_t i = getViewPointIndex(state);
    // Render lock outside the model lock.
    Zy::ReleaseAllocMain released(lock);
    if (!activateViewPointAt(activeViewer3d(state), root, i))
        return Command::execute(state);
    return nullptr;
}

bool View3dCommand_SetViewpoint::activateViewPointAt(Zy::Base3dViewer *viewer, const std::shared_ptr<Z3::_3Root> &root,
                                                     uint32_t i)
{
    QString name;
    {
        Z3::AllocPlova plova(viewer->getOglViewer(), Z3::AllocPlova::WriteContext);
        // The count is tested again under the write lock, because the list may have changed since
        // the caller worked out its index. The name is copied under the same lock for the status
        // text further down.
        if (i >= root->getNumViewPoints())
            return false;
        name = root->getViewPoint(i).name;
        root->activateViewPoint(size_t(i));
    }
    // The block above has ended the write lock, so the redraw and the state update run without it.
    viewer->getOglViewer()->update(true);
    viewer->updateState(QPoint(0, 0));
    // Shown until the next message (a scoped text would be taken back at once).
    Zy::StatusText::show(Zy::String(loadText(6474, "Activated view point: ") + name));
    return true;
}

// Wraps at the end: with 3 view points, active 2 gives 0. With none active, 0xFFFFFFFF is not
// below 2, so stepping starts at 0. None is the answer when there is no display root.
uint32_t View3dCommand_NextViewpoint::getViewPointIndex(Zy::StateContext *state)
{
    auto root = activeViewRoot(state);
    return root ? nextIndex(activeIndex(*root), uint32_t(root->getNumViewPoints())) : None;
}

// Wraps at the start: with 3 view points, active 0 gives 2 and active 2 gives 1.
uint32_t View3dCommand_PrevViewpoint::getViewPointIndex(Zy::StateContext *state)
{
    auto root = activeViewRoot(state);
    return root ? prevIndex(activeIndex(*root), uint32_t(root->getNumViewPoints())) : None;
}

namespace {

// Stepping: never a mark; with a view but nothing to step to, disabled.
void evaluateStep(View3dCommand_SetViewpoint &c, Zy::StateContext *state, int &accessibility, int &switchability)
{
    // Qualified for the same reason as in evaluateActiveViewRoot: both callers are overrides of
    // evaluate(). The getViewPointIndex() call inside it stays virtual, so the stepped index is
    // the one that is tested.
    c.View3dCommand_SetViewpoint::evaluate(state, accessibility, switchability);
    switchability = Zy::NoMark;
    // Tells an empty list from a missing view. With no view points and none active, the next index
    // is 0, which is out of range but not None, so the command is shown disabled. Without a root
    // the index is None and the command stays not available.
    if (accessibility == Zy::NotAvailable && c.getViewPointIndex(state) != View3dCommand_SetViewpoint::None)
        accessibility = Zy::Disabled;
}

} // namespace

void View3dCommand_NextViewpoint::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    evaluateStep(*this, state, accessibility, switchability);
}

void View3dCommand_PrevViewpoint::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    evaluateStep(*this, state, accessibility, switchability);
}

namespace {

// Saves the camera's current pose under a name the user confirms. The render lock is taken twice,
// once to read a suggested name and once to add the view point, and is not held while the dialog
// is open.
class View3dCommand_Viewpoint : public Zy::Command {
public:
    View3dCommand_Viewpoint(const Zy::String &name, Zy::Module *module) : Command(name, module)
    {
        m_input.addInputKind(39);
    }
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility == Zy::NotAvailable)
            return;
        Zy::Base3dViewer *v = activeViewer3d(state);
        accessibility = v && v->getOglViewer() && v->getViewerRole() != Zy::BaseWindowDef::RoleOverviewMap
                            ? Zy::Enabled
                            : Zy::Disabled;
    }
    SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override
    {
        auto root = activeViewRoot(state);
        if (!root)
            return Command::execute(state);
        Zy::Base3dViewer *viewer = activeViewer3d(state);
        SmartPtr<DlgCreateViewPoint> dlg(new DlgCreateViewPoint(
            Zy::frameworkMainWindow(), Zy::DlgTemplate{DlgCreateViewPoint::Class()->getName(), 0}, getModule()));
        {
            // A read lock is enough to derive the suggestion, and its own block ends it before the
            // modal dialog starts.
            Z3::AllocPlova plova(viewer->getOglViewer(), Z3::AllocPlova::ReadContext);
            dlg->setName(Zy::String(root->getUniqueViewPointName(root->getCamera()->getName())));
        }
        int answer;
        {
            Zy::ReleaseAllocMain released; // no model lock across a modal dialog
            answer = dlg->DoModal();
        }
        // Any answer but 1 leaves the root unchanged, and null is returned without falling back to
        // the base class.
        if (answer != 1)
            return nullptr;
        Z3::AllocPlova plova(viewer->getOglViewer(), Z3::AllocPlova::WriteContext);
        const QString name = dlg->getName().toQString().trimmed();
        // A name of nothing but blanks is trimmed to empty and replaced, so an entry in the lists
        // always has a readable text.
        root->addViewPoint(name.isEmpty() ? QStringLiteral("View Point") : name, nullptr);
        // The lock must go before the announcement: the notice can reach
        // ViewpointsComboboxObserver::refill, which takes a render lock on the same view.
        plova.release();
        Z3::_3RootFace::of(root)->announceViewPointsChanged();
        return nullptr;
    }
};

// Opens the list dialog on the active view's root. It is disabled, rather than not available, both
// without a root and with an empty list, since there is nothing to manage in either case.
class View3dCommand_ManageViewpoints : public Zy::Command {
public:
    View3dCommand_ManageViewpoints(const Zy::String &name, Zy::Module *module) : Command(name, module)
    {
        m_input.addInputKind(39);
    }
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        auto root = evaluateActiveViewRoot(this, state, accessibility, switchability, Zy::Disabled);
        if (root) {
            accessibility = Zy::Disabled;
            Z3::AllocPlova plova(activeViewer3d(state)->getOglViewer(), Z3::AllocPlova::ReadContext);
            if (root->getNumViewPoints() > 0)
                accessibility = Zy::Enabled;
        }
    }
    SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override
    {
        auto root = activeViewRoot(state);
        if (!root)
            return Command::execute(state);
        Zy::Base3dViewer *viewer = activeViewer3d(state);
        SmartPtr<DlgManageViewPoints> dlg(new DlgManageViewPoints(
            Zy::frameworkMainWindow(), Zy::DlgTemplate{DlgManageViewPoints::Class()->getName(), 0}, getModule()));
        dlg->setRoot(root);
        {
            // The model lock stays released for the whole modal dialog and for the state update
            // after it.
            Zy::ReleaseAllocMain released;
            dlg->DoModal();
            viewer->updateState(QPoint(0, 0));
        }
        return nullptr;
    }
};

} // namespace

std::unique_ptr<Zy::Command> makeCreateViewpointCommand(const Zy::String &name, Zy::Module *module)
{
    return std::make_unique<View3dCommand_Viewpoint>(name, module);
}

std::unique_ptr<Zy::Command> makeManageViewpointsCommand(const Zy::String &name, Zy::Module *module)
{
    return std::make_unique<View3dCommand_ManageViewpoints>(name, module);
}

} // namespace Commands

// ---- the view-point combo box of the 3-D toolbar

ViewpointsComboboxObserver::ViewpointsComboboxObserver(const std::shared_ptr<Z3::_3Root> &root) : m_root(root)
{
    // A null root is allowed: nothing is observed, getObservedObject() answers null and refill()
    // just empties the box. View3dCommand_Viewpoints uses this when the active view has no display
    // root.
    if (root) {
        m_face = Z3::_3RootFace::of(root);
        if (Zy::Attribute *a = m_face->getAttribute(Z3::_3RootFace::AttrNotice))
            a->addObserver(this, 50, 0, true);
    }
}

ViewpointsComboboxObserver::~ViewpointsComboboxObserver()
{
    stopObserving();
}

// Reacts only to the notice attribute of its own face, and only when the notice's token is
// ViewPointsChanged. Everything is passed on to the base class in the end, whether handled or not.
int ViewpointsComboboxObserver::changedNotify(Zy::Observer *changed, Zy::Observer *notifier)
{
    auto *attr = dynamic_cast<Zy::StringAttr *>(changed);
    if (attr && m_face && attr == m_face->getAttribute(Z3::_3RootFace::AttrNotice)
        && Zy::AttrStrings::token(attr->getValue()) == Zy::AttrStrings::ViewPointsChanged) {
        // Refilled on the user-interface thread, where the box lives.
        QPointer<ObservedToolbarComboboxButton> button = m_button;
        // The counted reference keeps this observer alive until the queued call has run. The box
        // may go sooner: the QPointer then turns null, and comparing it with m_button also drops
        // the call when the box has been given another observer meanwhile.
        SmartPtr<ViewpointsComboboxObserver> self(this);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, button] {
                if (button && self->m_button == button)
                    self->refill();
            },
            Qt::AutoConnection);
    }
    return Zy::Observer::changedNotify(changed, notifier);
}

void ViewpointsComboboxObserver::refill()
{
    ObservedToolbarComboboxButton *box = m_button;
    if (!box)
        return;
    // Rebuilding the list changes the current index several times; blocked signals keep those
    // steps from looking like a choice.
    const QSignalBlocker quiet(box);
    // Cleared before the root is looked up, so a root that has gone leaves an empty box and not
    // outdated names.
    box->clear();
    auto root = m_root.lock();
    if (!root)
        return;
    long active = -1;
    {
        // The lists are read under the render lock of the view that owns
        // the root (any view's lock guards the graph it draws).
        for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList(-1, -1)) {
            auto *v3 = Zy::classCast<Zy::Base3dViewer>(v);
            if (v3 && v3->getOglViewer() && v3->getOglViewer()->getRoot() == root) {
                Z3::AllocPlova plova(v3->getOglViewer(), Z3::AllocPlova::ReadContext);
                // Each entry carries its view-point index as a uint; execute() reads it back
                // through currentData().
                for (size_t i = 0; i < root->getNumViewPoints(); ++i)
                    box->addItem(root->getViewPoint(i).name, QVariant::fromValue(uint(i)));
                active = root->getActiveViewPointIndex();
                // One viewer showing the root is enough. Going on would append the same names
                // again for a second viewer of that root.
                break;
            }
        }
    }
    // With none active, -1 becomes 0xFFFFFFFF, which no entry carries; findData answers -1 and the
    // box shows no selection.
    box->setCurrentIndex(box->findData(QVariant::fromValue(uint(active))));
    box->update();
}

Zy::BaseNode *ViewpointsComboboxObserver::getObservedObject() const
{
    return m_face.get();
}

ObservedToolbarComboboxButton::ObservedToolbarComboboxButton(int id, QWidget *parent) : QComboBox(parent), m_id(id)
{
    setObjectName(QStringLiteral("cmd%1").arg(id));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
}

ObservedToolbarComboboxButton::~ObservedToolbarComboboxButton()
{
    setObserver(nullptr);
}

// The box holds its observer by a counted reference, while the observer points back without one.
// The old observer's back pointer is cleared first, since the assignment may release its last
// reference, and a refill still queued for it then finds no box. Null detaches only, as the
// destructor does.
void ObservedToolbarComboboxButton::setObserver(ToolbarComboboxButtonObserver *observer)
{
    if (m_observer)
        m_observer->m_button = nullptr;
    m_observer = observer;
    if (m_observer)
        m_observer->m_button = this;
}

namespace Commands {

View3dCommand_Viewpoints::View3dCommand_Viewpoints(const Zy::String &name, Zy::Module *module) : Command(name, module)
{
    m_input.addInputKind(39);
    m_input.disallowViewer({2, Zy::BaseWindowDef::RoleOverviewMap});
}

// Answers null when the toolbar command or the main frame is missing. The function handed to the
// frame builds the box and ties it to this command's id.
ObservedToolbarComboboxButton *View3dCommand_Viewpoints::findViewpointsComboButton(Zy::StateContext *)
{
    Zy::Command *toolbarCommand = Zy::UIDispatcher::the().getCommand(Zy::String(u"Plova:ToolBar3d"));
    auto *frame = qobject_cast<CMainFrame *>(Zy::frameworkMainWindow());
    if (!toolbarCommand || !frame)
        return nullptr;
    return dynamic_cast<ObservedToolbarComboboxButton *>(
        frame->toolBarComboBox(QStringLiteral("ToolBar3d"), getID(), [frame](int id) {
            auto *box = new ObservedToolbarComboboxButton(id);
            // QComboBox emits activated only for a choice by the user, so setting the index in
            // refill() does not run the command.
            QObject::connect(box, QOverload<int>::of(&QComboBox::activated), frame,
                             [frame, id](int) { frame->OnCmdMsg(id); });
            return box;
        }));
}

void View3dCommand_Viewpoints::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    ObservedToolbarComboboxButton *box = findViewpointsComboButton(state);
    if (!box) {
        accessibility = Zy::NotAvailable;
        return;
    }
    auto root = activeViewRoot(state);
    Zy::BaseNode *wanted = root ? Z3::_3RootFace::of(root).get() : nullptr;
    Zy::BaseNode *observed = box->observer() ? box->observer()->getObservedObject() : nullptr;
    // The observer is replaced only when the active view's root differs from the observed one, for
    // example after switching views. Changes within the same root reach the box through the
    // observer's notice instead.
    if (wanted != observed) {
        SmartPtr<ViewpointsComboboxObserver> observer(new ViewpointsComboboxObserver(root));
        // Attached before refill(), which returns at once while the observer has no box.
        box->setObserver(observer.get());
        observer->refill();
    }
    accessibility = box->count() > 0 ? Zy::Enabled : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> View3dCommand_Viewpoints::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    auto root = activeViewRoot(state);
    ObservedToolbarComboboxButton *box = findViewpointsComboButton(state);
    if (!root || !box || box->currentIndex() < 0)
        return Command::execute(state);
    // Read before the locks are exchanged. If that view point has gone by then,
    // activateViewPointAt answers false and the base class takes over.
    const uint32_t i = box->currentData().toUInt();
    // The render lock is never taken inside the model lock.
    Zy::ReleaseAllocMain released(lock);
    if (!View3dCommand_SetViewpoint::activateViewPointAt(activeViewer3d(state), root, i))
        return Command::execute(state);
    return nullptr;
}

} // namespace Commands

// ---- dialogs

DlgCreateViewPoint::DlgCreateViewPoint(QWidget *parent, const Zy::DlgTemplate &tmpl, const Zy::Module *module,
                                       int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
}

void DlgCreateViewPoint::DoDataExchange(Zy::DataExchange &dx)
{
    dx.text(IdName, m_name);
}

DlgManageViewPoints::DlgManageViewPoints(QWidget *parent, const Zy::DlgTemplate &tmpl, const Zy::Module *module,
                                         int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
    // The default asks with the "New View Point" dialog, prefilled with the present name. On any
    // answer but 1 it returns false and leaves `name` as it was.
    askName = [this](Zy::String &name) {
        SmartPtr<DlgCreateViewPoint> dlg(new DlgCreateViewPoint(
            this, Zy::DlgTemplate{DlgCreateViewPoint::Class()->getName(), 0}, getModule()));
        dlg->setName(name);
        if (dlg->DoModal() != 1)
            return false;
        name = dlg->getName();
        return true;
    };
}

DlgManageViewPoints::~DlgManageViewPoints() = default;

QTableWidget *DlgManageViewPoints::list() const
{
    return item<QTableWidget>(IdList);
}

int DlgManageViewPoints::selectedRow() const
{
    QTableWidget *l = list();
    if (!l)
        return -1;
    const auto rows = l->selectionModel() ? l->selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// A row outside the list is ignored, so callers may pass 0 for an empty list. Setting the current
// cell as well keeps the table's current item on the selected row.
void DlgManageViewPoints::selectRow(int row)
{
    if (QTableWidget *l = list(); l && row >= 0 && row < l->rowCount()) {
        l->selectRow(row);
        l->setCurrentCell(row, 0);
    }
}

bool DlgManageViewPoints::OnInitDialog()
{
    DlgBase::OnInitDialog();
    QTableWidget *l = list();
    if (l) {
        l->setColumnCount(1);
        l->setHorizontalHeaderLabels({loadText(6638, "Name")});
        l->setSelectionBehavior(QAbstractItemView::SelectRows);
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        l->setEditTriggers(QAbstractItemView::NoEditTriggers);
        l->verticalHeader()->hide();
        l->setColumnWidth(0, 200);
        l->horizontalHeader()->setSectionsClickable(false);
    }
    // The buttons are connected before the root is tested, so Close also works in a dialog without
    // one.
    for (auto [id, fn] : {std::pair<int, void (DlgManageViewPoints::*)()>{IdActivate, &DlgManageViewPoints::OnActivate},
                          {IdRename, &DlgManageViewPoints::OnRename},
                          {IdDelete, &DlgManageViewPoints::OnDelete},
                          {IdClose, &DlgManageViewPoints::OnClose}})
        if (auto *b = item<QPushButton>(id))
            connect(b, &QPushButton::clicked, this, [this, fn = fn] { (this->*fn)(); });
    if (!m_root || !l)
        return true;
    // Row i stands for view point i. The other methods pass the row straight to the root, so the
    // table must keep this order: it is not sorted, and renaming and deleting change both sides at
    // the same position.
    l->setRowCount(int(m_root->getNumViewPoints()));
    for (size_t i = 0; i < m_root->getNumViewPoints(); ++i)
        l->setItem(int(i), 0, new QTableWidgetItem(m_root->getViewPoint(i).name));
    selectRow(0);
    return false;
}

void DlgManageViewPoints::OnActivate()
{
    const int row = selectedRow();
    if (!m_root || row < 0 || size_t(row) >= m_root->getNumViewPoints())
        return;
    auto *viewer = Zy::classCast<Zy::Base3dViewer>(Zy::BaseViewer::getActiveViewer());
    // The dialog's root need not be the one in the active viewer; if it is not, nothing is
    // activated, because the lock and the redraw must belong to the viewer that shows it.
    if (!viewer || !viewer->getOglViewer() || viewer->getOglViewer()->getRoot() != m_root)
        return;
    {
        Z3::AllocPlova plova(viewer->getOglViewer(), Z3::AllocPlova::WriteContext);
        m_root->activateViewPoint(size_t(row));
    }
    viewer->getOglViewer()->update(true);
    viewer->updateState(QPoint(0, 0));
}

void DlgManageViewPoints::OnRename()
{
    const int row = selectedRow();
    if (!m_root || row < 0 || size_t(row) >= m_root->getNumViewPoints() || !askName)
        return;
    Zy::String name(m_root->getViewPoint(size_t(row)).name);
    if (!askName(name))
        return;
    m_root->renameViewPoint(size_t(row), name.toQString());
    // The text is read back from the root, so the row shows the name as it was stored.
    if (QTableWidgetItem *it = list()->item(row, 0))
        it->setText(m_root->getViewPoint(size_t(row)).name);
    Z3::_3RootFace::of(m_root)->announceViewPointsChanged();
}

void DlgManageViewPoints::OnDelete()
{
    const int row = selectedRow();
    // The row is removed only after the root has reported success, which keeps rows and view
    // points in step.
    if (!m_root || row < 0 || !m_root->rmViewPoint(size_t(row)))
        return;
    list()->removeRow(row);
    Z3::_3RootFace::of(m_root)->announceViewPointsChanged();
    // The same position, or the one before it when the last went.
    const int count = list()->rowCount();
    // Of three rows, deleting row 2 leaves 2, so row 1 is selected; deleting row 0 selects the new
    // row 0. After the only row has gone, selectRow(0) does nothing.
    selectRow(row != 0 && row >= count ? row - 1 : row);
}
