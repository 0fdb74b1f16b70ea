/*
 * Turns notices from the model into work for the correspondence view: colouring systems that have
 * moved, requesting new connection lines, and asking for the current correspondences to be forced
 * when the model closes. The observers that need the view reach it through a link with its own
 * mutex, which yields null once the view has cleared it. Graph changes need the render lock, which
 * must not be awaited under a caller's model lock, so such work is packed into a functor and
 * queued. Handlers give up their own model lock before changing the graph and before calling the
 * base class.
 */
#include "registration/CorrespondenceViewObservers.h"

#include "registration/AppCorrespondenceView.h"

#include <zy3d/OglViewer.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zylib/exec/ActionFunctor.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Object.h>
#include <zylib/model/RootObject.h>

#include <cstdio>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

ZY_IMPLEMENT_ABSTRACT_CLASS(SelectFolderObserver, Zy::Observer, u"SelectFolderObserver")
ZY_IMPLEMENT_ABSTRACT_CLASS(TrafoChangeObserver, Zy::Observer, u"TrafoChangeObserver")
ZY_IMPLEMENT_ABSTRACT_CLASS(CreateManipulatingHandleObserver, Zy::Observer, u"CreateManipulatingHandleObserver")
ZY_IMPLEMENT_ABSTRACT_CLASS(UpdateConnectionLinesObserver, Zy::Observer, u"UpdateConnectionLinesObserver")
ZY_IMPLEMENT_ABSTRACT_CLASS(CorrespondenceViewCloseObserver, Zy::Observer, u"CorrespondenceViewCloseObserver")
ZY_IMPLEMENT_ABSTRACT_CLASS(ModifyTreeObserver, Zy::Observer, u"ModifyTreeObserver")

// ---- the view link

SmartPtr<CAppCorrespondenceView> CorrespondenceViewLink::lock() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    // The view clears the link before its last reference can go (window
    // destruction, then destructor), so a linked view is alive here.
    return SmartPtr<CAppCorrespondenceView>(m_view);
}

// The answer may be outdated as soon as it is returned. Code that goes on to use the view needs
// lock(), whose reference keeps it alive.
bool CorrespondenceViewLink::isLinked() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_view != nullptr;
}

// Waits for a lock() in progress, which has then already taken its reference. Later calls of
// lock() give null.
void CorrespondenceViewLink::clear()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_view = nullptr;
}

// ---- hand-off

namespace CorrespondenceViewObservers {

// The format must contain exactly one %llx, as the pointer is passed as unsigned long long. Text
// beyond 95 characters is cut off, and nothing is formatted while log level 7 is off.
void traceFunctor(const char *format, const void *functor, const char *source, int line)
{
    if (!Zy::Models::isLogOn(7))
        return;
    char text[96];
    std::snprintf(text, sizeof text, format, reinterpret_cast<unsigned long long>(functor));
    Zy::Models::appendLogMsgExt(Zy::String::fromUtf8(text), 7, source, line);
}

namespace {

SmartPtr<Zy::ModelContext> currentContext()
{
    Zy::Models *models = Zy::Models::instance();
    return models ? models->context(-1) : SmartPtr<Zy::ModelContext>();
}
} // namespace

// Returns whether the functor was accepted. An execution thread gets it in its queue. Without one,
// a new thread is started if the model lock is nested; otherwise the result is false and the
// functor has not been run.
bool queueOnExecutionThread(Zy::GenericFunctor *f, int line)
{
    // Holds a reference for the length of the call, so the functor stays valid for the trace and
    // the queue.
    SmartPtr<Zy::GenericFunctor> keep(f);
    SmartPtr<Zy::ModelContext> ctx = currentContext();
    if (Zy::FunctorThread *exec = ctx ? ctx->getExecutionThread() : nullptr) {
        traceFunctor("Adding Functor %llx to thread queue.", f, kSource, line);
        return exec->addFunctorToQueue(f);
    }
    if (!Zy::isModelLockNested())
        return false;
    traceFunctor("Spawning Functor %llx to new thread.", f, kSource, line);
    return Zy::spawnFunctorThread(f);
}

// Packs the notice with its observer and sender for later delivery. The notify infos are handed
// over now, because a ScopedNotifyInfo takes its info off the attribute as soon as the sender's
// scope ends.
bool repostToExecutionThread(Zy::Observer *changed, Zy::Observer *observer, Zy::Observer *notifier, int line)
{
    SmartPtr<Zy::GenericFunctor> f(
        new Zy::ActionFunctor(changed, observer, notifier, changed->notifyInfos(), currentContext().get()));
    return queueOnExecutionThread(f.get(), line);
}

// Does the same as repostToExecutionThread() for the UI queue, but reports true in every case.
bool repostToUiQueue(Zy::Observer *changed, Zy::Observer *observer, Zy::Observer *notifier, int line)
{
    SmartPtr<Zy::GenericFunctor> f(
        new Zy::ActionFunctor(changed, observer, notifier, changed->notifyInfos(), currentContext().get()));
    // The queue logs "Adding Functor %x to UI queue.".
    Zy::getDelayedOperations().delayOperation(f, true, kSource, line);
    return true;
}

// Gives -1 for an attribute that holds no string, so callers can compare the result with a token
// without checking the type first.
int valueToken(Zy::Observer *changed)
{
    auto *s = dynamic_cast<Zy::StringAttr *>(changed);
    return s ? Zy::AttrStrings::token(s->getValue()) : -1;
}

} // namespace CorrespondenceViewObservers

namespace Obs = CorrespondenceViewObservers;

// ---- ScopedNotifyInfo

ScopedNotifyInfo::ScopedNotifyInfo(Zy::ObserverInfo *info, Zy::Observer *observer) : m_info(info), m_observer(observer)
{
    // The info is attached just when both parts exist; the destructor tests the same pair, so
    // adding and removing stay balanced.
    if (m_info && m_observer)
        m_observer->addNotifyInfo(m_info.get());
}

ScopedNotifyInfo::~ScopedNotifyInfo()
{
    if (m_info && m_observer)
        m_observer->removeNotifyInfo(m_info.get(), true);
}

// ---- TrafoChangeObserver

TrafoChangeObserver::TrafoChangeObserver(const SmartPtr<Zy::Object> &system, std::shared_ptr<Z3::_3Transform> node,
                                         std::weak_ptr<Z3::OglViewer> viewer)
    : m_system(system), m_transform(std::move(node)), m_viewer(std::move(viewer))
{
    if (m_transform)
        attach();
}

// The flag is read under the model lock, but the repaint runs after that lock is released.
// setColorInternal() is static and gets the node and viewer themselves, so a repaint that is
// queued can outlive this observer.
TrafoChangeObserver::~TrafoChangeObserver()
{
    stopObserving();
    bool applied;
    {
        Zy::AllocMain lock(true);
        applied = m_colorApplied;
    }
    // A system whose colour is on its points turns white again (without
    // watching anything any more).
    if (applied)
        setColorInternal(m_transform, QColor(Qt::white), m_viewer);
}

// May be called repeatedly: the hasObserver() test prevents a second registration. It also starts
// the watch again after changedNotify() has ended it.
void TrafoChangeObserver::attach()
{
    if (!m_transform || !m_system)
        return;
    Zy::AllocMain lock(true);
    if (Zy::StringAttr *notice = m_system->noticeAttr())
        if (!notice->hasObserver(this))
            notice->addObserver(this, Priority, 0, true);
}

// Copies the colour under the model lock and paints without it, as painting may need the render
// lock. The flag tells the destructor to turn the points white again, and the watch for the next
// move is restarted.
void TrafoChangeObserver::applyColor()
{
    QColor color;
    {
        Zy::AllocMain lock(true);
        color = m_drawColor;
    }
    setColorInternal(m_transform, color, m_viewer);
    {
        Zy::AllocMain lock(true);
        m_colorApplied = true;
    }
    attach();
}

// Starts a new round of watching. The mark behind isChangedSinceReset() is cleared in any case,
// the one behind isTransformChanged() just on request. After reset(false, false) the colour and
// isTransformChanged() stay as they were, while isChangedSinceReset() is false.
void TrafoChangeObserver::reset(bool resetColor, bool clearTransformChanged)
{
    if (resetColor) {
        setColorInternal(m_transform, QColor(Qt::white), m_viewer);
        Zy::AllocMain lock(true);
        m_colorApplied = false;
    }
    {
        Zy::AllocMain lock(true);
        if (clearTransformChanged)
            m_transformChanged = false;
        m_changedSinceReset = false;
    }
    attach();
}

namespace {
// Carries a repaint to a thread that can take the render lock. It owns the node, so that survives
// the wait, but holds the viewer weakly so that it may close meanwhile.
class SetColorFunctor : public Zy::GenericFunctor {
public:
    SetColorFunctor(std::shared_ptr<Z3::_3Transform> t, QColor c, std::weak_ptr<Z3::OglViewer> v)
        : m_transform(std::move(t)), m_color(c), m_viewer(std::move(v))
    {
    }
    void work() override { TrafoChangeObserver::setColorInternal(m_transform, m_color, m_viewer); }

private:
    std::shared_ptr<Z3::_3Transform> m_transform;
    QColor m_color;
    std::weak_ptr<Z3::OglViewer> m_viewer;
};

// Goes down the whole subtree and sets the colour on its point sets, including the starting node
// if it is one. An empty colour gives the points their own colours back.
void colourPointSets(Z3::_3Object &node, const std::optional<QColor> &color)
{
    if (auto *set = dynamic_cast<Z3::_3PointSet *>(&node))
        set->setScanPtDrawColor(color);
    for (const auto &c : node.children())
        colourPointSets(*c, color);
}
} // namespace

// Paints the point sets below the node in one of three ways: queued if the model lock is nested,
// under the model lock if the viewer has gone, or else under the viewer's render lock.
void TrafoChangeObserver::setColorInternal(std::shared_ptr<Z3::_3Transform> transform, const QColor &color,
                                           std::weak_ptr<Z3::OglViewer> viewerRef)
{
    // This test has to come before any locking: waiting for the render lock while a caller holds
    // the model lock would break the order of the two.
    if (Zy::isModelLockNested()) {
        SmartPtr<Zy::GenericFunctor> f(new SetColorFunctor(std::move(transform), color, std::move(viewerRef)));
        Obs::queueOnExecutionThread(f.get(), __LINE__);
        return;
    }
    if (!transform)
        return;
    // White is no draw colour: the points show their own again.
    const std::optional<QColor> drawColor = color == QColor(Qt::white) ? std::nullopt : std::optional<QColor>(color);
    std::shared_ptr<Z3::OglViewer> viewer = viewerRef.lock();
    if (!viewer) {
        // A graph no viewer draws (any more): the model lock guards it.
        Zy::AllocMain lock(true);
        colourPointSets(*transform, drawColor);
        return;
    }
    {
        // Any model lock still held is given up before the render lock is requested, and comes
        // back after the block.
        Zy::ReleaseAllocMain released;
        Z3::AllocPlova lock(viewer.get(), Z3::AllocPlova::WriteContext);
        colourPointSets(*transform, drawColor);
        transform->changed();
    }
    // The redraw is requested after the render lock is released; the shared pointer keeps the
    // viewer alive until then.
    viewer->update(false);
}

// Reacts to the first move of its own system and then stops watching. Further moves, such as the
// steps of a drag, cause no more repaints until applyColor() or reset() attaches it again.
int TrafoChangeObserver::changedNotify(Zy::Observer *changed, Zy::Observer *source)
{
    Zy::AllocMain lock(true);
    auto *attr = dynamic_cast<Zy::Attribute *>(changed);
    if (attr && m_system && attr->getLocation() == m_system.get() && attr->getNumber() == Zy::Object::AttrNotice &&
        Obs::valueToken(changed) == Zy::AttrStrings::TrafoChanged) {
        {
            // onTransformChanged() may paint and so needs the model lock free. The inner block
            // ends before rmObserver(), which therefore runs under the lock again.
            Zy::ReleaseAllocMain released(lock);
            onTransformChanged();
        }
        changed->rmObserver(this);
    }
    lock.release();
    return Observer::changedNotify(changed, source);
}

// Paints just if applyColor() has not done so already. Both marks are set either way; they differ
// in that reset() can spare the first but not the second.
void TrafoChangeObserver::onTransformChanged()
{
    Zy::AllocMain lock(true);
    if (!m_colorApplied) {
        const QColor color = m_drawColor;
        Zy::ReleaseAllocMain released(lock);
        setColorInternal(m_transform, color, m_viewer);
    }
    m_transformChanged = true;
    m_changedSinceReset = true;
}

bool TrafoChangeObserver::isTransformChanged() const
{
    Zy::AllocMain lock(true);
    return m_transformChanged;
}

bool TrafoChangeObserver::isChangedSinceReset() const
{
    Zy::AllocMain lock(true);
    return m_changedSinceReset;
}

bool TrafoChangeObserver::isColorApplied() const
{
    Zy::AllocMain lock(true);
    return m_colorApplied;
}

QColor TrafoChangeObserver::getDrawColor() const
{
    Zy::AllocMain lock(true);
    return m_drawColor;
}

// Stores the colour without painting it. It becomes visible with the next applyColor(), or with a
// move while no colour is applied.
void TrafoChangeObserver::setDrawColor(const QColor &c)
{
    Zy::AllocMain lock(true);
    m_drawColor = c;
}

// ---- UpdateConnectionLinesObserver

namespace {
// Falls back to the current model's root if the object is null or hangs under no root. The result
// can still be null when there is no model.
Zy::Object *rootOf(Zy::Object *obj)
{
    if (Zy::Object *r = obj ? obj->findRoot() : nullptr)
        return r;
    Zy::Models *models = Zy::Models::instance();
    return models ? models->theRoot(-1) : nullptr;
}
} // namespace

// Without a living view or a registration folder nothing is registered and m_view stays null. The
// link is locked before it is moved into the member, as the parameter is empty afterwards.
UpdateConnectionLinesObserver::UpdateConnectionLinesObserver(CorrespondenceViewLinkPtr view)
{
    SmartPtr<CAppCorrespondenceView> v = view ? view->lock() : SmartPtr<CAppCorrespondenceView>();
    if (!v)
        return;
    SmartPtr<Zy::Object> folder = v->getRegistrationFolder().getFolder();
    if (!folder)
        return;
    m_view = std::move(view);
    Zy::AllocMain lock(true);
    m_root = rootOf(folder.get());
    if (m_root)
        if (Zy::StringAttr *notice = m_root->noticeAttr())
            notice->addObserver(this, Priority, 0, true);
}

UpdateConnectionLinesObserver::~UpdateConnectionLinesObserver()
{
    stopObserving();
}

// The registration stays in place; notices arriving while disabled are dropped and not made up for
// when it is enabled again.
void UpdateConnectionLinesObserver::setEnabled(bool on)
{
    m_enabled = on;
}

bool UpdateConnectionLinesObserver::isEnabled() const
{
    return m_enabled;
}

int UpdateConnectionLinesObserver::changedNotify(Zy::Observer *changed, Zy::Observer *source)
{
    Zy::AllocMain lock(true);
    if (!m_enabled)
        return Done;
    auto *attr = dynamic_cast<Zy::Attribute *>(changed);
    if (attr && Zy::classCast<Zy::RootObject>(attr->getLocation()) && attr->getNumber() == Zy::Object::AttrNotice &&
        Obs::valueToken(changed) == Zy::AttrStrings::CorrespondencesChanged) {
        // A notice from the wrong thread is handed to the UI queue with this observer as its
        // target, and nothing more is done with it here.
        if (Zy::needsUiThreadHandOff()) {
            Obs::repostToUiQueue(changed, this, source, __LINE__);
            return Done;
        }
        // With false as argument the view just files a request for a rebuild, so a series of
        // notices does not rebuild the lines one by one.
        Zy::ReleaseAllocMain released(lock);
        // The link's own lock decides: a view whose window went is not used.
        if (SmartPtr<CAppCorrespondenceView> view = m_view ? m_view->lock() : nullptr)
            view->updateConntectionLines(false);
    }
    lock.release();
    return Observer::changedNotify(changed, source);
}

// ---- CorrespondenceViewCloseObserver

const char16_t *const CorrespondenceViewCloseObserver::askUser = u"askUser";

// A set m_folder means the question is still open. The observer waits for the root's Closing
// notice, and the destructor asks if that notice has not come first.
CorrespondenceViewCloseObserver::CorrespondenceViewCloseObserver(const SmartPtr<Zy::Object> &folder)
{
    Zy::AllocMain lock(true);
    m_folder = folder;
    m_root = rootOf(folder.get());
    if (m_root)
        if (Zy::StringAttr *notice = m_root->noticeAttr())
            notice->addObserver(this, Priority, 0, true);
}

CorrespondenceViewCloseObserver::~CorrespondenceViewCloseObserver()
{
    stopObserving();
    if (isArmed())
        askForceCorrespondences();
}

bool CorrespondenceViewCloseObserver::isArmed() const
{
    Zy::AllocMain lock(true);
    return bool(m_folder);
}

// On closing, the question is put while the model lock is held, then the observer leaves the
// notice list. An observer that has already asked passes the notice on unchanged.
int CorrespondenceViewCloseObserver::changedNotify(Zy::Observer *changed, Zy::Observer *source)
{
    Zy::AllocMain lock(true);
    auto *attr = dynamic_cast<Zy::Attribute *>(changed);
    if (attr && Zy::classCast<Zy::RootObject>(attr->getLocation()) && attr->getNumber() == Zy::Object::AttrNotice &&
        Obs::valueToken(changed) == Zy::AttrStrings::Closing && m_folder) {
        askForceCorrespondences();
        changed->rmObserver(this);
    }
    lock.release();
    return Observer::changedNotify(changed, source);
}

// The folder is taken out of the member before the action value is set, so a notice caused by that
// value finds this observer disarmed and cannot ask again.
void CorrespondenceViewCloseObserver::askForceCorrespondences()
{
    Zy::AllocMain lock(true);
    SmartPtr<Zy::Object> folder = std::exchange(m_folder, nullptr); // asked at most once
    Zy::StringAttr *action = folder ? folder->actionAttr() : nullptr;
    if (!action)
        return;
    SmartPtr<Zy::ObserverInfo> info(new Zy::InfoString(Zy::String(askUser)));
    // The info must be on the attribute before setValue(), so that observers of the action can
    // find askUser while they are notified. It is removed when this method ends.
    ScopedNotifyInfo scoped(info.get(), action);
    action->setValue(Zy::AttrStrings::key(Zy::AttrStrings::ForceCurrentCorrespondences));
}
