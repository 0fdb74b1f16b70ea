/*
 * Holds a model's root, paths, modified flag, selection modes, named members and services. Members
 * are read and changed under m_mutex, which is not recursive, so listener calls, root hand-over
 * and service shutdown happen after it is released. The execution thread, job manager and point
 * loader are made on first request and no longer once the context is terminating; shutdownServices
 * takes them out and stops them. Change markers have a mutex of their own, because setting them
 * runs observers.
 */
#include <zylib/model/ModelContext.h>
#include <zylib/model/ModifiedListener.h>
#include <zylib/model/PointLoadHandler.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Attr.h>
#include <zylib/command/StateContext.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/exec/JobManager.h>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(ModelContext, AttrContainer, u"ModelContext")

ModelContext::ModelContext() = default;

namespace {
// A tree its context lets go of has its selections emptied: a selected root
// holds itself through them and would never go.
void releaseSelections(RootObject &root)
{
    root.getCurrentSelection().removeAll();
    root.getCurrentSelection2d().removeAll();
}
} // namespace

ModelContext::ModelContext(int id, const String &name, ThreadId ownerThread)
    : m_id(id), m_name(name), m_ownerThread(ownerThread)
{
}

ModelContext::~ModelContext()
{
    // Comes first, while root and state context are still attached, since the point loader was
    // built with a pointer to this context.
    shutdownServices();
    // A queued command may still hold the state context; it must not reach
    // back into this context once it is gone.
    if (m_state)
        m_state->setModel(nullptr);
    if (m_root) {
        m_root->setContext(nullptr);
        releaseSelections(*m_root);
    }
}

String ModelContext::getFilePath() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_filePath;
}

void ModelContext::setFilePath(const String &path)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_filePath = path;
}

SmartPtr<Directory> ModelContext::getProjectPath() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_projectPath;
}

void ModelContext::setProjectPath(const SmartPtr<Directory> &dir)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_projectPath = dir;
}

bool ModelContext::isModified() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_modified;
}

namespace {
std::mutex g_modifiedListenerMutex;
// One listener serves all contexts; it is told which one changed by the pointer it receives.
ModifiedListener g_modifiedListener;
} // namespace

void setModifiedListener(ModifiedListener listener)
{
    std::lock_guard<std::mutex> g(g_modifiedListenerMutex);
    g_modifiedListener = std::move(listener);
}

void ModelContext::setModified(bool on)
{
    applyModified(on, nullptr);
}

void ModelContext::storedFormChanged(const Object *origin)
{
    applyModified(true, origin);
}

void ModelContext::applyModified(bool on, const Object *origin)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        changed = m_modified != on;
        m_modified = on;
        // Each watch counts marks made outside its own subtree, even when the flag itself stays
        // the same. With a folder as `apart`, a change in its child walks up to the folder and is
        // not counted; a change elsewhere adds one. A null origin belongs to no subtree and counts
        // for every watch.
        for (MarkWatch &w : m_markWatches) {
            bool apart = false;
            for (const Object *o = origin; o && !apart; o = o->getParent())
                apart = o == w.apart;
            if (!apart)
                ++w.counted;
        }
    }
    // A second setModified(true) in a row stops here and the listener is not called.
    if (!changed)
        return;
    // Whoever shows the flag (the window title) hears of the change.
    ModifiedListener listener;
    {
        std::lock_guard<std::mutex> g(g_modifiedListenerMutex);
        // Copied so that it runs with neither mutex held and can call back, for instance to
        // isModified or setModifiedListener.
        listener = g_modifiedListener;
    }
    if (listener)
        listener(this);
}

int ModelContext::watchMarksApart(const Object *apart)
{
    std::lock_guard<std::mutex> g(m_mutex);
    const int id = m_nextMarkWatch++;
    m_markWatches.push_back({id, apart, 0});
    return id;
}

std::uint64_t ModelContext::endMarkWatch(int watch)
{
    std::lock_guard<std::mutex> g(m_mutex);
    const auto it = std::find_if(m_markWatches.begin(), m_markWatches.end(),
                                 [watch](const MarkWatch &w) { return w.id == watch; });
    // An unknown or already ended watch reports one mark rather than none, so it does not read as
    // "nothing else changed".
    if (it == m_markWatches.end())
        return 1;
    const std::uint64_t counted = it->counted;
    m_markWatches.erase(it);
    return counted;
}

bool ModelContext::isTerminating() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_terminating;
}

void ModelContext::setTerminating(bool on)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_terminating = on;
}

RootObject *ModelContext::getRoot() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_root.get();
}

void ModelContext::setRoot(RootObject *root)
{
    // Keeps the former root alive after m_root is overwritten, until its context and selections
    // are cleared below. Setting the same root again skips that clearing.
    SmartPtr<RootObject> old;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        old = m_root;
        m_root = root;
    }
    if (old && old.get() != root) {
        old->setContext(nullptr);
        releaseSelections(*old);
    }
    if (root)
        root->setContext(this);
}

RootObject *ModelContext::createModel()
{
    // The local reference holds the new root until setRoot has stored it. The returned pointer
    // owns nothing and lasts only as long as something else keeps the root.
    SmartPtr<RootObject> root(new RootObject);
    setRoot(root.get());
    return root.get();
}

Object *ModelContext::getActiveScan() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_activeScan.get();
}

void ModelContext::setActiveScan(Object *scan)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_activeScan = scan;
}

void ModelContext::setSelectionMode(int mode)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Repeating the current mode must not shift the history, or the earlier modes would be lost.
    // With 3, 2, 1 stored, mode 4 gives 4, 3, 2.
    if (mode == m_selMode[0])
        return;
    m_selMode[2] = m_selMode[1];
    m_selMode[1] = m_selMode[0];
    m_selMode[0] = mode;
}

void ModelContext::setSelectionMode(int mode, int beforeMod1, int beforeMod2)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Sets the three values as given, with no shift and no test for a repeat.
    m_selMode[0] = mode;
    m_selMode[1] = beforeMod1;
    m_selMode[2] = beforeMod2;
}

void ModelContext::setMemberObject(const String &name, BaseNode *obj)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // A null object removes the name, so no entry ever holds null.
    if (obj)
        m_members[name] = SmartPtr<BaseNode>(obj);
    else
        m_members.erase(name);
}

BaseNode *ModelContext::getMemberObject(const String &name) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_members.find(name);
    return it == m_members.end() ? nullptr : it->second.get();
}

StateContext *ModelContext::getStateContext()
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Made even while terminating, unlike the services below. It points back to this context,
    // which the destructor undoes with setModel(nullptr).
    if (!m_state)
        m_state = new StateContext(this);
    return m_state.get();
}

FunctorThread *ModelContext::getExecutionThread()
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Once terminating, an existing thread is still returned but no new one is made, so callers
    // must expect null. The other two service getters follow the same rule.
    if (!m_execThread && !m_terminating)
        m_execThread = std::make_unique<FunctorThread>(String(u"Model ") + String::number(m_id));
    return m_execThread.get();
}

JobManagerInterface *ModelContext::getJobManagerInterface()
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (!m_jobs && !m_terminating)
        m_jobs = std::make_unique<JobManagerInterface>();
    return m_jobs.get();
}

PointLoadHandler *ModelContext::getPointLoadHandler()
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (!m_pointLoader && !m_terminating)
        m_pointLoader = new PointLoadHandler(this);
    return m_pointLoader.get();
}

void ModelContext::shutdownServices()
{
    std::unique_ptr<FunctorThread> thread;
    std::unique_ptr<JobManagerInterface> jobs;
    SmartPtr<PointLoadHandler> loader;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Emptying the members under the mutex means a second call finds nothing to stop. A getter
        // called afterwards makes a new service unless the context is terminating.
        thread.swap(m_execThread);
        jobs.swap(m_jobs);
        loader = std::exchange(m_pointLoader, nullptr);
    }
    // Stopping waits for workers: never with the model lock held.
    int depth = m_lock.releaseAll();
    // m_mutex is free here too, so a worker that is finishing can still call this context's
    // getters without blocking the wait.
    if (loader)
        loader->shutdown();
    if (jobs)
        jobs->shutdown();
    if (thread)
        thread->stop();
    // Takes the model lock back as deeply as the caller held it: two nested holds are two again.
    m_lock.restore(depth);
}

std::shared_ptr<EventHandlerStack> ModelContext::getEventHandlerStack() const
{
    std::lock_guard g(m_mutex);
    return m_eventHandlers;
}

void ModelContext::setEventHandlerStack(std::shared_ptr<EventHandlerStack> stack)
{
    // Outlives the inner block, so if this was the last reference the former stack is destroyed
    // after m_mutex is released.
    std::shared_ptr<EventHandlerStack> old;
    {
        std::lock_guard g(m_mutex);
        old = std::exchange(m_eventHandlers, std::move(stack));
    }
}

} // namespace Zyv4m8p0i23502t0

namespace Zyv4m8p0i23502t0 {

void ModelContext::registerForModelChanges(Attr<int> *marker)
{
    if (!marker)
        return;
    std::lock_guard<std::mutex> g(m_markerMutex);
    // A marker is listed once however often it is registered, so a single unregister removes it.
    for (const auto &m : m_markers)
        if (m.get() == marker)
            return;
    m_markers.emplace_back(marker);
}

void ModelContext::unregisterForModelChanges(Attr<int> *marker)
{
    std::lock_guard<std::mutex> g(m_markerMutex);
    std::erase_if(m_markers, [marker](const SmartPtr<Attr<int>> &m) { return m.get() == marker; });
}

// A marker at 1 is set to 0, which its observers can hear; one already at 0 is left alone. Further
// changes therefore stay quiet until someone sets the marker to a non-zero value again.
void ModelContext::modelChanged()
{
    std::vector<SmartPtr<Attr<int>>> markers;
    {
        std::lock_guard<std::mutex> g(m_markerMutex);
        if (m_markers.empty())
            return;
        // The copy holds references, so a marker unregistered by an observer during the loop stays
        // valid and is still handled in this round.
        markers = m_markers;
    }
    // Observers run without the list's mutex: they may register markers.
    for (const auto &m : markers)
        if (m->getValue() != 0)
            m->setValue(0);
}

} // namespace Zyv4m8p0i23502t0
