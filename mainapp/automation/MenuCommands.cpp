/*
 * Turns a textual menu path or a "#Cmd" name into a framework command and runs it, for the main
 * menu or for a viewer's context menu. Menus are assembled off screen just to be searched: the
 * path becomes item positions, the last item yields a command id, and the menu is then thrown
 * away. Main-menu commands go through the main frame's routing, while context-menu commands run
 * against a state context that must be prepared first, because the selection decides the menu and
 * the command. Each route can run at once or later.
 */
#include "MenuCommands.h"

#include <frame/MainFrm.h>

#include <zybase/ZyClass.h>
#include <zylib/command/Command.h>
#include <zylib/command/ResourceAssembler.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ClassDecl.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/BaseViewer.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <zybase/QueuedCall.h>

using namespace zycom;

namespace Automation {

namespace {

// A null menu gives an empty list, so callers may walk on without a check. Separators stay in the
// list, and positions count them.
QList<QAction *> itemsOf(const QWidget *menu)
{
    return menu ? menu->actions() : QList<QAction *>();
}

// The cut to 254 characters comes before normalising, so "&" marks and the shortcut text use up
// part of that length.
QString normalized(const QAction *a)
{
    QString t = a->text().left(254);
    normalizeMenuItemText(t);
    return t;
}

// Routes a command id through the main window as a menu click would: now, or
// at a later turn of the event loop.
HRESULT routeCommand(QWidget *window, int id, bool wait)
{
    // The cast gives null for a null window and for any window that is not the main frame, so both
    // end in E_FAIL.
    auto *frame = qobject_cast<CMainFrame *>(window);
    if (!frame)
        return E_FAIL;
    if (wait) {
        // A command that fails tells the user and its caller.
        const long long before = Zy::ExceptionManager::failuresToldHere();
        // OnCmdMsg's outcome is read from the failure count: if it has risen during the call, the
        // command counts as failed.
        frame->OnCmdMsg(id);
        return Zy::ExceptionManager::failuresToldHere() == before ? S_OK : E_FAIL;
    }
    // The frame may be destroyed before the queued call runs; the guarded pointer is then null and
    // the command is skipped. On this route S_OK only means that the call was queued.
    QPointer<CMainFrame> alive(frame);
    return Zy::invokeQueued(
               frame, [alive, id] { if (alive) alive->OnCmdMsg(id); })
               ? S_OK
               : E_FAIL;
}

} // namespace

void normalizeMenuItemText(QString &text)
{
    // For example, "&Save as...\tCtrl+S" loses its marks to become "Save as\tCtrl+S", then its
    // shortcut, leaving "Save as". A path must therefore spell it without dots, since "Save as..."
    // would never match.
    text.remove(QLatin1Char('&'));
    text.remove(QLatin1Char('.'));
    const qsizetype tab = text.lastIndexOf(QLatin1Char('\t'));
    if (tab >= 0)
        text.truncate(tab);
    text = text.trimmed();
}

QStringList splitMenuPath(const QString &path)
{
    // "/File//Open" gives "File" and "Open". An item whose own text contains "/" cannot be named,
    // as the piece is split there.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool resolveMenuPath(std::vector<int> &positions, const QWidget *menu, const QString &path)
{
    // On failure the positions matched so far remain in the vector, so callers must go by the
    // result. An empty path succeeds with no positions.
    positions.clear();
    const QStringList pieces = splitMenuPath(path);
    for (const QString &piece : pieces) {
        // The menu is null here when the previous piece named an item without a sub-menu, yet the
        // path goes on.
        if (!menu)
            return false;
        const QList<QAction *> items = itemsOf(menu);
        int found = -1;
        for (int i = 0; i < items.size() && found < 0; ++i)
            if (!items[i]->isSeparator() && normalized(items[i]).compare(piece, Qt::CaseInsensitive) == 0)
                found = i;
        if (found < 0)
            return false;
        positions.push_back(found);
        menu = items[found]->menu();
    }
    return true;
}

std::uint32_t findMenuCommandId(const QWidget *menu, const QString &path)
{
    std::vector<int> positions;
    if (!resolveMenuPath(positions, menu, path) || positions.empty())
        return kNoMenuCommand;
    // Walks to the menu holding the last item. No null check is needed: the path resolved, so each
    // item before the last has a sub-menu.
    for (std::size_t i = 0; i + 1 < positions.size(); ++i)
        menu = itemsOf(menu)[positions[i]]->menu();
    const QAction *item = itemsOf(menu)[positions.back()];
    if (item->menu())
        return kNoMenuCommand;
    bool ok = false;
    const int id = item->data().toInt(&ok);
    // Data that is no number, zero or negative counts as no command. Valid ids thus stay within 1
    // to 2147483647 and cannot collide with kNoMenuCommand.
    return ok && id > 0 ? std::uint32_t(id) : kNoMenuCommand;
}

QWidget *findSubMenu(const QWidget *positionMenu, const QString &path, QWidget *walkMenu)
{
    std::vector<int> positions;
    if (!resolveMenuPath(positions, positionMenu, path))
        return nullptr;
    for (int pos : positions) {
        const QList<QAction *> items = itemsOf(walkMenu);
        // Positions come from another menu, so they may exceed this one's length. Both menus need
        // the same layout, separators included, or the step lands on a different item.
        if (pos >= items.size() || !items[pos]->menu())
            return nullptr;
        walkMenu = items[pos]->menu();
    }
    return walkMenu;
}

bool isCommandByName(const QString &path, QString *name)
{
    // "#Cmd" alone is too short and is treated as a menu path. In "#Cmd:View3d:ZoomToObject" the
    // first five characters are dropped, which leaves "View3d:ZoomToObject".
    if (path.size() < 5 || !path.startsWith(QLatin1String("#Cmd"), Qt::CaseInsensitive))
        return false;
    if (name)
        *name = path.mid(5);
    return true;
}

const Zy::ZyClass *commonBaseClass(const Zy::StateContext &state)
{
    const Zy::ZyClass *cls = nullptr;
    bool first = true;
    for (const auto &obj : state.getSelectedObjects()) {
        if (!obj)
            continue;
        const Zy::ZyClass *own = obj->getClassType();
        if (first) {
            cls = own;
            first = false;
            continue;
        }
        // Climbs from the class found so far until the next object's class derives from it. With B
        // and C both derived from A, objects of B and C give A. Once null, the result stays null,
        // because `first` is already false.
        while (cls && !(own && own->isDerivedFrom(cls)))
            cls = cls->getParent();
    }
    return cls;
}

Zy::CommandInterf *commandByName(const QString &name, const Zy::StateContext &state)
{
    const Zy::String n(name);
    // The class-bound lookup comes first, so a command of the selection's class wins over one
    // registered under the bare name.
    if (Zy::Command *c = Zy::UIDispatcher::the().getCommand(n, commonBaseClass(state)))
        return c;
    // A full command name ("SettingsManager:Create") needs no class.
    return name.isEmpty() ? nullptr : Zy::UIDispatcher::the().getCommand(n);
}

HRESULT executeMenuCommand(QWidget *mainWindow, const QString &menupath, bool wait)
{
    if (!mainWindow)
        return E_FAIL;
    Zy::SmartPtr<Zy::StateContext> state = CMainFrame::currentStateContext();
    if (!state)
        return E_FAIL;
    Zy::UIDispatcher &dispatcher = Zy::UIDispatcher::the();
    QString name;
    int id = 0;
    if (isCommandByName(menupath, &name)) {
        auto *command = dynamic_cast<Zy::Command *>(commandByName(name, *state));
        if (!command)
            return E_NOTIMPL;
        id = command->getID();
    } else {
        QMenuBar bar;
        // The main menu is assembled with an empty state, so the current selection plays no part
        // in it; `state` above serves the lookup by name only.
        Zy::SmartPtr<Zy::StateContext> empty(new Zy::StateContext);
        Zy::ResourceAssembler assembler(mainWindow, empty.get(), false, Zy::getResourceModule());
        assembler.setUIOption(1, true);
        if (!assembler.assembleMenuBar(&bar, QStringLiteral("MainMenu"), false, 0))
            return E_FAIL;
        const std::uint32_t found = findMenuCommandId(&bar, menupath);
        if (found == kNoMenuCommand)
            return E_FAIL;
        id = int(found);
        // Built-in ids have no command object to look up and go to the frame as they are. For
        // other ids the lookup makes sure that a command exists before anything is routed.
        if (!Zy::UIDispatcher::isBuildIn(id)) {
            Zy::Command *command = dispatcher.getCommand(id);
            if (!command)
                return E_NOTIMPL;
            id = command->getID();
        }
    }
    return routeCommand(mainWindow, id, wait);
}

HRESULT contextMenuName(int kind, int role, const QString &path, QString *name)
{
    using V = Zy::BaseViewer;
    // An empty name together with S_OK is itself an answer: it selects the object's own context
    // menu. Clearing first keeps an old value from being mistaken for a result.
    name->clear();
    // The scanner-administration tree has one menu, whatever is under the cursor.
    if (kind == V::TypeTree && role == V::RoleScannerAdminTree) {
        if (path == QLatin1String("#Points"))
            return E_INVALIDARG;
        *name = QStringLiteral("ScannerAdmin");
        return S_OK;
    }
    if (path.isEmpty()) {
        switch (kind) {
        case V::TypeTree: *name = QStringLiteral("ViewTreeMenu"); return S_OK;
        case V::Type2d: *name = role == V::RolePicture ? QStringLiteral("Image2dMenu") : QStringLiteral("View2dMenu"); return S_OK;
        case V::Type3d:
            *name = role == V::RoleQuickView ? QStringLiteral("Scan3dMenu")
                    : role == V::RoleLayout  ? QStringLiteral("Layout3dMenu")
                                             : QStringLiteral("View3dMenu");
            return S_OK;
        default: return E_NOTIMPL;
        }
    }
    // This comparison respects case, so "#points" falls through and is taken as an object path,
    // which succeeds for any viewer kind.
    if (path == QLatin1String("#Points")) {
        switch (kind) {
        case V::Type2d: *name = QStringLiteral("Points2dMenu"); return S_OK;
        case V::TypeTree:
        case V::Type3d: return E_INVALIDARG;
        default: return E_NOTIMPL;
        }
    }
    return S_OK; // the object's own context menu
}

HRESULT prepareContextMenuState(Zy::BaseViewer *viewer, const QString &path, Zy::SmartPtr<Zy::StateContext> &state,
                                QString &menuName)
{
    if (!viewer)
        return E_FAIL;
    const HRESULT h = contextMenuName(viewer->getViewerType(), viewer->getViewerRole(), path, &menuName);
    if (FAILED(h))
        return h;
    // As a right click in the view: the workspace's own state, whose
    // selection stays made.
    Zy::SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    {
        // The inner block releases this lock before the next one is taken, and the smart pointer
        // keeps the state alive beyond it.
        Zy::AllocMain lock(true, ctx);
        state = ctx ? Zy::SmartPtr<Zy::StateContext>(ctx->getStateContext()) : Zy::SmartPtr<Zy::StateContext>();
    }
    if (!state)
        state = Zy::SmartPtr<Zy::StateContext>(new Zy::StateContext);
    Zy::AllocMain lock(true);
    // The reset has to come first, as the viewer and the selection set below belong to the fresh
    // state.
    state->resetState();
    state->setViewers(viewer);
    Zy::Object *selected = nullptr;
    if (path.isEmpty() || path == QLatin1String("#Points")) {
        if (Zy::Object *shown = viewer->getObject()) {
            state->setContextObjects(state->getSelectedObjects());
            selected = shown;
            // A right click on the ground of a 3-D view (not a quick view)
            // keeps the workspace's selection; only without one is the
            // view's object selected (CApp3dView::OnContextMenu).
            Zy::RootObject *root = shown->getRootObject();
            if (path.isEmpty() && root && viewer->getViewerType() == Zy::BaseViewer::Type3d &&
                viewer->getViewerRole() != Zy::BaseViewer::RoleQuickView &&
                !root->getCurrentSelection().objects().empty()) {
                state->setSelectedObjects(root->getCurrentSelection().objects());
                // Clearing `selected` keeps the last step of this function from replacing the
                // workspace's selection with the view's object.
                selected = nullptr;
            }
        }
    } else if (Zy::Object *shown = viewer->getObject(); shown && !shown->getRootObject()) {
        // A view of objects outside the workspace (the scanner
        // administration): the path names one of them.
        selected = dynamic_cast<Zy::Object *>(shown->inqObserver(Zy::String(path)));
    } else if (Zy::RootObject *root = Zy::Models::instance()->theRoot()) {
        // A path naming nothing selects nothing; that is no error here.
        selected = dynamic_cast<Zy::Object *>(root->inqObserver(Zy::String(path)));
    }
    if (selected)
        state->setSelectedObjects({Zy::SmartPtr<Zy::Object>(selected)});
    return S_OK;
}

HRESULT prepareViewContextMenu(Zy::BaseViewer *viewer, const QString &path, QWidget *&commandWindow,
                               Zy::SmartPtr<Zy::StateContext> &state, QString &menuName)
{
    if (!viewer || !viewer->getWindow())
        return E_FAIL;
    // The viewer's own widget may be nested deep inside; commands go to the top-level window
    // around it.
    commandWindow = viewer->getWindow()->window();
    return prepareContextMenuState(viewer, path, state, menuName);
}

bool assembleViewContextMenu(QMenu *menu, QWidget *commandWindow, Zy::StateContext *state, const QString &name,
                             bool display)
{
    Zy::ResourceAssembler assembler(commandWindow, state, display, Zy::getResourceModule());
    assembler.setUIOption(0, true);
    // Option 1 is set only for the copy used for matching, as executeMenuCommand does for the main
    // menu.
    if (!display)
        assembler.setUIOption(1, true);
    assembler.setUIMode(QStringLiteral("Special"), true);
    return assembler.assembleContextMenu(menu, name, true, 1, true);
}

HRESULT executeContextMenuCommand(Zy::BaseViewer *viewer, const QString &path, const QString &menupath, bool wait)
{
    QWidget *commandWindow = nullptr;
    Zy::SmartPtr<Zy::StateContext> state;
    QString menuName;
    // Must precede the lookup: both the menu's content and the class used by commandByName depend
    // on the prepared selection.
    if (const HRESULT h = prepareViewContextMenu(viewer, path, commandWindow, state, menuName); FAILED(h))
        return h;

    Zy::CommandInterf *command = nullptr;
    QString name;
    if (isCommandByName(menupath, &name)) {
        command = commandByName(name, *state);
    } else {
        QMenu menu;
        if (!assembleViewContextMenu(&menu, commandWindow, state.get(), menuName, false))
            return E_FAIL;
        const std::uint32_t id = findMenuCommandId(&menu, menupath);
        if (id == kNoMenuCommand)
            return E_FAIL;
        // A built-in command skips the evaluation below and is routed like a main-menu click, so
        // it needs the viewer's top-level window to be the main frame.
        if (Zy::UIDispatcher::isBuildIn(int(id)))
            return routeCommand(commandWindow, int(id), wait);
        command = Zy::UIDispatcher::the().getCommand(int(id));
    }
    if (!command)
        return E_NOTIMPL;

    state->setCallContext(Zy::StateContext::CallContextMenu);
    // Starting at NotAvailable means that an evaluation which leaves the value untouched refuses
    // the command.
    int accessibility = Zy::NotAvailable, switchability = 0;
    command->evaluate(state.get(), accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return E_INVALIDARG;
    // S_FALSE is a success code, so FAILED() does not catch it; a caller has to compare for it to
    // learn that nothing ran.
    if (accessibility == Zy::Disabled)
        return S_FALSE;
    if (wait) {
        Zy::SyncAll scope(true, Zy::Models::instance()->context().get());
        // Its failures are told to the user when it ends, and to the caller.
        return Zy::runCommand(*command, state.get()) == 0 ? S_OK : E_FAIL;
    }
    // S_OK here means only that the command is scheduled; its later result reaches no caller.
    return AsyncCommandExecutor::start(command, state.get()) ? S_OK : E_FAIL;
}

// ---- AsyncCommandExecutor

AsyncCommandExecutor::AsyncCommandExecutor(Zy::CommandInterf *command, Zy::StateContext *state)
    : m_command(command), m_state(state)
{
}

AsyncCommandExecutor *AsyncCommandExecutor::start(Zy::CommandInterf *command, Zy::StateContext *state)
{
    auto *e = new (std::nothrow) AsyncCommandExecutor(command, state);
    if (!e)
        return nullptr;
    // The self-reference is set before registering, so the object is already owned when an idle
    // call can reach it. The command is held as a plain pointer and must outlive the wait, while
    // the state is kept alive by its smart pointer.
    e->m_self = Zy::SmartPtr<AsyncCommandExecutor>(e);
    e->registerAtIdleManager();
    return e;
}

bool AsyncCommandExecutor::onIdle()
{
    Zy::SmartPtr<AsyncCommandExecutor> keep = m_self; // the last reference may go below
    m_self = nullptr;
    // Unregistering before the run keeps a command that itself lets idle handling happen from
    // starting again; emptying `m_command` guards the same point.
    unregisterAtIdleManager();
    if (Zy::CommandInterf *command = std::exchange(m_command, nullptr))
        Zy::runCommand(*command, m_state.get()); // its result is dropped; failures are told when it ends
    return true;
}

AsyncCommandExecutor::~AsyncCommandExecutor()
{
    // Covers an object destroyed without having run; after onIdle this is a second call.
    unregisterAtIdleManager();
}

} // namespace Automation
