/*
 * Keeps the process-wide list of viewers, with the active and the input viewer beside it, and the
 * cursor, view parameters and input modes of each viewer. A viewer joins the list in its
 * constructor, gets its window in create(), gives it up in destroyWindow() and leaves the list in
 * its destructor. A recursive mutex guards the list and the two pointers. Changes to the list or
 * the active viewer reach listeners later, through one queued call that covers all changes made
 * until it runs.
 */
#include "BaseViewer.h"

#include "BaseFrame.h"
#include "StatusText.h"
#include "ViewParam.h"

#include <zylib/command/CommandActions.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Object.h>

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <mutex>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(BaseViewer, BaseNode, u"BaseViewer")

namespace {

// The pointers own nothing, so the destructor of a viewer has to take it out of all three places.
// The mutex is recursive because searches call getWindow() and getObject() while holding it, and
// those may look into the list again on the same thread.
struct ViewerList {
    std::recursive_mutex mutex;
    std::vector<BaseViewer *> viewers;
    BaseViewer *active = nullptr;
    BaseViewer *input = nullptr;
};

std::atomic<bool> g_layoutChanging{false};

// Zero and negative numbers both mean that type or role does not restrict a search.
bool anyNumber(int n)
{
    return n <= 0;
}

ViewerList &list()
{
    // Never destroyed: viewers may go during exit.
    static auto *l = new ViewerList;
    return *l;
}

} // namespace

BaseViewer::BaseViewer(int type, int role) : m_type(type), m_role(role)
{
    {
        // The inner block releases the list before the notification, which only queues a call: no
        // listener is told from inside this constructor, where the derived part does not exist
        // yet.
        std::lock_guard<std::recursive_mutex> g(list().mutex);
        list().viewers.push_back(this);
    }
    ViewerListListener::notifyListChanged();
}

BaseViewer::~BaseViewer()
{
    ViewerList &l = list();
    std::lock_guard<std::recursive_mutex> g(l.mutex);
    l.viewers.erase(std::remove(l.viewers.begin(), l.viewers.end(), this), l.viewers.end());
    // Cleared under the same lock as the removal, so no other thread can find this viewer as
    // active or input once it has left the list.
    if (l.active == this)
        l.active = nullptr;
    if (l.input == this)
        l.input = nullptr;
    ViewerListListener::notifyListChanged();
}

void BaseWindow::invalidateView(const QRect *rect, Object *)
{
    // Without a window nothing happens; without a rectangle the whole window is repainted.
    if (QWidget *w = windowToInvalidate()) {
        if (rect)
            w->update(*rect);
        else
            w->update();
    }
}

void BaseViewer::setWindow(QWidget *w)
{
    // A window set later takes on the cursor now on top of the stack, so cursors chosen before the
    // window existed are not lost.
    m_window = w;
    if (w)
        m_cursors.back().updateCursor(w);
}

Object *BaseViewer::getObject() const
{
    return static_cast<Object *>(m_object.get());
}

void BaseViewer::setObject(Object *obj)
{
    m_object = obj;
}

bool BaseViewer::isShownInView(const Object *obj) const
{
    // Compares identity only, and a null object is never shown, even in a viewer that has none.
    return obj && getObject() == obj;
}

void BaseViewer::setViewerName(const String &name)
{
    // The flag is kept apart from the text so that an empty name counts as given and
    // getViewerName() does not fall back to the object's name.
    m_name = name;
    m_hasName = true;
}

QEvent::Type ViewerMessageEvent::eventType()
{
    // The type is registered once, at the first call; registering at each call would give sender
    // and receiver different numbers.
    static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
    return t;
}

bool BaseViewer::postMessage(int message, qintptr wParam, qintptr lParam)
{
    // True means that the message was queued, not that it was handled; without a window there is
    // nobody to receive it.
    QWidget *w = getWindow();
    if (!w)
        return false;
    // Dropped with the window when it goes first, as a posted event was.
    invokeQueued(w, [w, message, wParam, lParam] {
        ViewerMessageEvent e(message, wParam, lParam);
        QCoreApplication::sendEvent(w, &e);
    });
    return true;
}

String BaseViewer::getViewerName() const
{
    if (m_hasName)
        return m_name;
    if (const Object *o = getObject())
        return o->getName();
    return String();
}

int BaseViewer::getNumViewers()
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    return int(list().viewers.size());
}

BaseViewer *BaseViewer::getViewer(int index)
{
    // The lock covers the lookup only. An index holds until the list next changes, and the pointer
    // does not keep the viewer alive.
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    const auto &v = list().viewers;
    return index >= 0 && index < int(v.size()) ? v[size_t(index)] : nullptr;
}

int BaseViewer::getViewerIndex(const BaseViewer *viewer)
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    const auto &v = list().viewers;
    auto it = std::find(v.begin(), v.end(), viewer);
    return it == v.end() ? -1 : int(it - v.begin());
}

// Returns a copy, so the caller can walk it without the lock while viewers come and go, but its
// pointers can outlive their viewers.
std::vector<BaseViewer *> BaseViewer::viewerList()
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    return list().viewers;
}

bool BaseViewer::layoutChanging()
{
    return g_layoutChanging.load();
}

void BaseViewer::setLayoutChanging(bool on)
{
    g_layoutChanging.store(on);
}

std::vector<BaseViewer *> BaseViewer::getViewerList(int type, int role, const Object *obj)
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    std::vector<BaseViewer *> out;
    for (BaseViewer *v : list().viewers)
        if ((anyNumber(type) || v->m_type == type) && (anyNumber(role) || v->m_role == role) &&
            (!obj || v->getObject() == obj))
            out.push_back(v);
    return out;
}

BaseFrame *BaseViewer::getViewFrame() const
{
    QWidget *w = getWindow();
    return w ? BaseFrame::getFrameOf(w) : nullptr;
}

std::vector<BaseViewer *> BaseViewer::getViewerList(const QWidget *w)
{
    std::vector<BaseViewer *> out;
    if (!w)
        return out;
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    // isAncestorOf() is false for the widget itself, hence the separate comparison; it also stops
    // at window borders, so a viewer in a separate window that merely has `w` as parent is left
    // out.
    for (BaseViewer *v : list().viewers)
        if (QWidget *vw = v->getWindow(); vw && (vw == w || w->isAncestorOf(vw)))
            out.push_back(v);
    return out;
}

QWidget *BaseViewer::createViewerWindow(QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setFocusPolicy(Qt::StrongFocus);
    return w;
}

bool BaseViewer::create(const QRect &rect, QWidget *parent, int id, const CreateContext *context)
{
    (void)context;
    if (!parent)
        return false;
    QWidget *w = createViewerWindow(parent);
    if (!w)
        return false;
    // Geometry and control id are set before setWindow() makes the widget known as this viewer's
    // window.
    w->setGeometry(rect);
    CommandActions::setControlId(w, id);
    setWindow(w);
    m_created = true;
    return true;
}

void BaseViewer::destroyWindow()
{
    m_created = false;
    if (QWidget *w = getWindow()) {
        // The window is let go before it is deleted, so code that runs during the deletion does
        // not get the dying widget from this viewer.
        setWindow(nullptr);
        delete w;
    }
    forgetInWorkspaceStates();
}

// Takes this viewer out of the state of each workspace context, locking one context at a time, and
// gathers the references the states held.
void BaseViewer::forgetInWorkspaceStates()
{
    // Declared outside the loop so that the references outlive every context lock. They are then
    // handed to a queued call that does nothing but hold them; without an application object they
    // are dropped when this function returns.
    std::vector<SmartPtr<BaseNode>> released;
    Models *models = Models::instance();
    for (const SmartPtr<ModelContext> &ctx : models ? models->contexts() : std::vector<SmartPtr<ModelContext>>()) {
        AllocMain lock(true, ctx);
        if (StateContext *state = ctx->getStateContext())
            for (SmartPtr<BaseNode> &r : state->forgetViewer(this))
                released.push_back(std::move(r));
    }
    // The viewer may be held by nothing else: it goes from the event loop,
    // not from inside its own member.
    if (!released.empty() && QCoreApplication::instance())
        Zy::invokeQueued(QCoreApplication::instance(), [held = std::move(released)] {});
}

int BaseViewer::destroyWindowFrame()
{
    destroyWindow();
    return 0;
}

BaseViewer *BaseViewer::getViewerOfWindow(const QWidget *w)
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    // The outer loop climbs from `w` through its parents, so the innermost viewer window around it
    // wins, whatever the order of the list.
    for (const QWidget *p = w; p; p = p->parentWidget())
        for (BaseViewer *v : list().viewers)
            if (v->getWindow() == p)
                return v;
    return nullptr;
}

BaseViewer *BaseViewer::getActiveViewer(const Object *obj, int type, int role)
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    BaseViewer *a = list().active;
    // An unrestricted question gets the active viewer or null, with no substitute. A restricted
    // one prefers the active viewer if it fits and otherwise takes the oldest that does: asked for
    // type 3 while a viewer of type 1 is active, it answers the first of type 3.
    if (!obj && anyNumber(type) && anyNumber(role))
        return a;
    auto matches = [&](BaseViewer *v) {
        return v && (anyNumber(type) || v->m_type == type) && (anyNumber(role) || v->m_role == role) &&
               (!obj || v->getObject() == obj);
    };
    if (matches(a))
        return a;
    for (BaseViewer *v : list().viewers)
        if (matches(v))
            return v;
    return nullptr;
}

BaseViewer *BaseViewer::getInputViewer()
{
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    return list().input;
}

void BaseViewer::makeActiveViewer()
{
    BaseViewer *previous = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(list().mutex);
        // Making the active viewer active again tells nobody.
        if (list().active == this)
            return;
        previous = list().active;
        // Set before either viewer is told, so the one that was active already finds its successor
        // here when it is called. Both calls come after the lock is released.
        list().active = this;
    }
    ViewerListListener::notifyActiveChanged();
    // The viewer that was active hears it too (it is no longer).
    if (previous)
        previous->onMadeActiveViewer();
    onMadeActiveViewer();
}

bool BaseViewer::releaseActiveViewer()
{
    // Done before the list is locked, so this function does not wait for a workspace lock while
    // holding the list.
    forgetInWorkspaceStates();
    std::lock_guard<std::recursive_mutex> g(list().mutex);
    // The input role is given up as well, but the result speaks of the active role only.
    if (list().input == this)
        list().input = nullptr;
    if (list().active != this)
        return false;
    list().active = nullptr;
    return true;
}

void BaseViewer::makeInputViewer()
{
    {
        std::lock_guard<std::recursive_mutex> g(list().mutex);
        if (list().input == this)
            return;
        // Here only the new input viewer is told; neither the listeners nor the previous one hear
        // of it.
        list().input = this;
    }
    onMadeInputViewer();
}

void BaseViewer::nameInWorkspaceState()
{
    Models *models = Models::instance();
    SmartPtr<ModelContext> ctx = models ? models->context(-1) : SmartPtr<ModelContext>();
    if (!ctx)
        return;
    // The state is fetched and changed under the context's lock, as in forgetInWorkspaceStates().
    AllocMain lock(true, ctx);
    if (StateContext *state = ctx->getStateContext())
        state->setViewers(this, this);
}

void BaseViewer::changeViewSettings(const ViewSettings &settings, const String &description)
{
    // Stored first, because applyViewSettings() takes no argument and has to find the new settings
    // in the viewer.
    m_viewSettings = settings;
    applyViewSettings();
    if (!description.isEmpty())
        StatusText::show(description);
}

// ---- cursor

CursorShape BaseViewer::getCursor() const
{
    return m_cursors.back();
}

void BaseViewer::setCursor(const CursorShape &shape)
{
    // Replaces the top shape and keeps the depth, so a later popCursor() still returns to the
    // shape below.
    m_cursors.back() = shape;
    shape.updateCursor(getWindow());
}

void BaseViewer::pushCursor(const CursorShape &shape)
{
    m_cursors.push_back(shape);
    shape.updateCursor(getWindow());
}

void BaseViewer::popCursor()
{
    // The last shape is never removed, since back() needs one. With two shapes a pop returns to
    // the first; with one it only applies that shape again.
    if (m_cursors.size() > 1)
        m_cursors.pop_back();
    m_cursors.back().updateCursor(getWindow());
}

int BaseViewer::cursorDepth() const
{
    return int(m_cursors.size());
}

// ---- view parameters

SmartPtr<BaseViewParam> BaseViewer::getBaseViewParam()
{
    AllocMain lock(true);
    // The parameters are made at the first request, unless setBaseViewParam() has supplied some.
    if (!m_viewParam) {
        m_viewParam = new BaseViewParam;
        m_viewParam->init(0, nullptr);
    }
    // Written at each request, so parameters taken over from elsewhere also carry this viewer's
    // type.
    if (auto *type = m_viewParam->attr<IntAttr>(BaseViewParam::AttrViewerType))
        type->setValue(m_type);
    return m_viewParam;
}

int BaseViewer::setBaseViewParam(BaseViewParam *param)
{
    // Null is refused with 1 and the present parameters stay.
    if (!param)
        return 1;
    AllocMain lock(true);
    m_viewParam = param;
    return 0;
}

// ---- input modes

std::shared_ptr<EventHandlerStack> BaseViewer::getEventHandlerStack() const
{
    // The viewer's own stack goes first; otherwise the stack belonging to the models' context is
    // used. The result can be null, which the input mode methods below check for.
    if (m_ownStack)
        return m_ownStack;
    Models *models = Models::instance();
    SmartPtr<ModelContext> context = models ? models->context(-1) : SmartPtr<ModelContext>();
    return EventHandlerStack::of(context.get());
}

void BaseViewer::setOwnEventHandlerStack(std::shared_ptr<EventHandlerStack> stack)
{
    m_ownStack = std::move(stack);
}

void BaseViewer::pushInputMode(std::shared_ptr<EventHandler> handler)
{
    if (!handler)
        return;
    if (auto stack = getEventHandlerStack())
        stack->push(std::move(handler));
}

std::shared_ptr<EventHandler> BaseViewer::popInputMode()
{
    auto stack = getEventHandlerStack();
    return stack ? stack->pop() : nullptr;
}

int BaseViewer::popTemporaryInputMode(bool all)
{
    auto stack = getEventHandlerStack();
    int popped = 0;
    // Stops at the first handler that is not temporary, so temporary ones beneath it stay. With
    // two temporary handlers on top of a lasting one, `all` pops two and answers 2; without it one
    // goes.
    while (stack && stack->top() && stack->top()->isTemporary()) {
        stack->pop();
        ++popped;
        if (!all)
            break;
    }
    return popped;
}

std::shared_ptr<EventHandler> BaseViewer::getTopInputMode() const
{
    auto stack = getEventHandlerStack();
    return stack ? stack->top() : nullptr;
}

int BaseViewer::getTopInputModeId() const
{
    auto top = getTopInputMode();
    return top ? top->getId() : -1;
}

void BaseViewer::setDefaultHandler(std::shared_ptr<EventHandler> handler)
{
    // Compared before the move below empties `handler`. Setting the same handler again does not
    // switch it off in between.
    if (m_defaultHandler && m_defaultHandler != handler)
        m_defaultHandler->setDefault(false);
    m_defaultHandler = std::move(handler);
    if (m_defaultHandler)
        m_defaultHandler->setDefault(true);
}

// ---- viewer list listeners

namespace {

// This mutex is not recursive, and a listener's constructor and destructor take it, so listeners
// must never be called while it is held. The two flags record which kinds of change await
// delivery.
struct ListenerRegistry {
    std::mutex mutex;
    std::vector<ViewerListListener *> listeners;
    bool listPending = false;
    bool activePending = false;
};

ListenerRegistry &listeners()
{
    static auto *r = new ListenerRegistry; // never destroyed, like the list
    return *r;
}

// Only the address is compared, so it can be asked about a listener that has already been
// destroyed.
bool stillListening(ViewerListListener *l)
{
    ListenerRegistry &r = listeners();
    std::lock_guard<std::mutex> g(r.mutex);
    return std::find(r.listeners.begin(), r.listeners.end(), l) != r.listeners.end();
}

void deliver()
{
    ListenerRegistry &r = listeners();
    bool list = false, active = false;
    std::vector<ViewerListListener *> copy;
    {
        std::lock_guard<std::mutex> g(r.mutex);
        // Takes and clears both flags under the lock: a change made while listeners are being told
        // sets its flag afresh and queues another delivery.
        std::swap(list, r.listPending);
        std::swap(active, r.activePending);
        copy = r.listeners;
    }
    // A listener may remove itself or others while being told.
    for (ViewerListListener *l : copy) {
        if (list && stillListening(l))
            l->viewerListChanged();
        // Asked again because viewerListChanged() may just have destroyed this listener.
        if (active && stillListening(l))
            l->activeViewerChanged();
    }
}

void schedule(bool list)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    ListenerRegistry &r = listeners();
    bool post = false;
    {
        std::lock_guard<std::mutex> g(r.mutex);
        // With nobody listening no flag is set, so a listener added later is not told of earlier
        // changes.
        if (r.listeners.empty())
            return;
        // Read before the flag is set, so only the first change of a burst queues a call. Three
        // new viewers and one activation before the event loop runs lead to one deliver(), which
        // calls each of the two methods once per listener.
        post = !r.listPending && !r.activePending;
        (list ? r.listPending : r.activePending) = true;
    }
    if (post)
        Zy::invokeQueued(app, &deliver);
}

} // namespace

ViewerListListener::ViewerListListener()
{
    ListenerRegistry &r = listeners();
    std::lock_guard<std::mutex> g(r.mutex);
    r.listeners.push_back(this);
}

ViewerListListener::~ViewerListListener()
{
    ListenerRegistry &r = listeners();
    std::lock_guard<std::mutex> g(r.mutex);
    // After this, a delivery already under way skips the listener, because stillListening() no
    // longer finds it.
    r.listeners.erase(std::remove(r.listeners.begin(), r.listeners.end(), this), r.listeners.end());
}

void ViewerListListener::notifyListChanged()
{
    schedule(true);
}

void ViewerListListener::notifyActiveChanged()
{
    schedule(false);
}

int ViewerListListener::numListeners()
{
    ListenerRegistry &r = listeners();
    std::lock_guard<std::mutex> g(r.mutex);
    return int(r.listeners.size());
}

} // namespace Zyv4m8p0i23502t0
