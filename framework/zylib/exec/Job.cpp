/*
 * Takes a job from the queue to its final state. JobManager::accept() queues a waiting job, a
 * detached worker takes it out and calls execute(), which runs it, stores the result, sets the
 * final state and calls onComplete(). State, progress and status are attributes guarded by
 * m_attrMutex; the result and the wake-up of waitComplete() go through m_doneMutex. Manager and
 * workers share one State block, whose mutex guards the queue, the running list and the stop flag.
 */
#include <zylib/exec/Job.h>
#include <zylib/exec/JobManager.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ResultCodes.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Job, AttrContainer, u"Job")

Job::Job(const String &name) : m_name(name)
{
    define<IntAttr>(AttrState, u"state", NotifyContainer | NotPersistent);
    define<IntAttr>(AttrPercent, u"percent", NotifyContainer | NotPersistent);
    define<StringAttr>(AttrStatus, u"status", NotifyContainer | NotPersistent);
}

Job::~Job() = default;

void Job::cancel()
{
    m_cancel = true;
}

int Job::getState() const
{
    std::lock_guard<std::recursive_mutex> g(m_attrMutex);
    return attr<IntAttr>(AttrState)->getValue();
}

int Job::getPercent() const
{
    std::lock_guard<std::recursive_mutex> g(m_attrMutex);
    return attr<IntAttr>(AttrPercent)->getValue();
}

String Job::getStatusText() const
{
    std::lock_guard<std::recursive_mutex> g(m_attrMutex);
    return attr<StringAttr>(AttrStatus)->getValue();
}

int Job::getResult() const
{
    std::lock_guard<std::mutex> g(m_doneMutex);
    return m_result;
}

bool Job::isComplete() const
{
    const int s = getState();
    return s == Finished || s == Cancelled || s == Failed;
}

bool Job::waitComplete(std::chrono::milliseconds timeout) const
{
    // The predicate takes m_attrMutex while m_doneMutex is held, so the two must not be nested the
    // other way round; setState() gives back m_attrMutex before it takes m_doneMutex.
    std::unique_lock<std::mutex> g(m_doneMutex);
    return m_doneCv.wait_for(g, timeout, [this] { return isComplete(); });
}

namespace {
// Stores under the job's lock, then tells the observers after releasing it:
// an observer may take a model lock or read the job, and a thread holding
// that model lock may be waiting in a getter for the job's lock.
template <typename A, typename T>
void storeThenTell(std::recursive_mutex &mutex, A *attr, const T &value)
{
    attr->preTouch(nullptr, nullptr);
    {
        std::lock_guard<std::recursive_mutex> g(mutex);
        attr->storeQuietly(value);
    }
    attr->touch();
}
} // namespace

void Job::setProgress(int percent, const String &text)
{
    // 130 becomes 100 and -5 becomes 0. A percentage equal to the current one is not stored, so
    // observers hear nothing.
    percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    if (getPercent() != percent)
        storeThenTell(m_attrMutex, attr<IntAttr>(AttrPercent), percent);
    if (!text.isNil())
        storeThenTell(m_attrMutex, attr<StringAttr>(AttrStatus), text);
}

void Job::setStatusText(const String &text)
{
    storeThenTell(m_attrMutex, attr<StringAttr>(AttrStatus), text);
}

void Job::setState(int state)
{
    storeThenTell(m_attrMutex, attr<IntAttr>(AttrState), state);
    // A waiter tests the state with m_doneMutex held. Passing through that mutex after the store
    // means the waiter either sees the new state or is already asleep when notify_all() comes, so
    // the wake-up is not lost.
    if (state == Finished || state == Cancelled || state == Failed) {
        { std::lock_guard<std::mutex> g(m_doneMutex); }
        m_doneCv.notify_all();
    }
}

void Job::execute()
{
    // Keeps a counted job alive through onComplete(). A job without references, such as one on the
    // stack, is not wrapped, because dropping the last reference would destroy it.
    SmartPtr<Job> keep(refCount() > 0 ? this : nullptr);
    if (isCancelled()) {
        {
            std::lock_guard<std::mutex> g(m_doneMutex);
            m_result = RC_CANCELLED;
        }
        setState(Cancelled);
        onComplete();
        return;
    }
    setState(Running);
    int result = RC_REFUSED;
    {
        ExceptionHandler handler;
        handler.run([&] { result = run(); });
        if (handler.hasException())
            result = handler.getExceptions().front()->getCode();
    }
    {
        // Stored before the final state, so a caller woken in waitComplete() finds the result in
        // getResult().
        std::lock_guard<std::mutex> g(m_doneMutex);
        m_result = result;
    }
    // A cancel request wins over the outcome: if run() answers 0 after cancel() was called, the
    // state is Cancelled although getResult() gives 0.
    if (isCancelled() || result == RC_CANCELLED)
        setState(Cancelled);
    else
        setState(filterErrorCode(result) == 0 ? Finished : Failed);
    // Waiters were woken by setState() already, so waitComplete() can return while this is still
    // running.
    onComplete();
}

// ---- JobManager

struct JobManager::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<SmartPtr<Job>> queue;
    std::vector<SmartPtr<Job>> running;
    bool stopping = false;
    // Workers that have not left their loop. The threads are detached, so shutdown() watches this
    // count instead of joining them.
    int liveWorkers = 0;
};

JobManager::JobManager(const String &name, int workers) : m_state(std::make_shared<State>()), m_name(name)
{
    if (workers < 1)
        workers = 1;
    // Set in full before the first thread starts, so shutdown() cannot see zero while a worker is
    // still coming up.
    m_state->liveWorkers = workers;
    for (int i = 0; i < workers; ++i) {
        // Workers hold the state and not the manager, since one busy with a long job may outlive a
        // shutdown() that timed out.
        std::shared_ptr<State> st = m_state;
        std::thread([st] {
            for (;;) {
                SmartPtr<Job> job;
                {
                    std::unique_lock<std::mutex> g(st->mutex);
                    st->wake.wait(g, [&] { return st->stopping || !st->queue.empty(); });
                    if (st->stopping && st->queue.empty())
                        break;
                    job = st->queue.front();
                    // Moved from queue to running list under one lock, so waitIdle() cannot find
                    // both empty while the job is between them.
                    st->queue.pop_front();
                    st->running.push_back(job);
                }
                job->execute();
                {
                    std::lock_guard<std::mutex> g(st->mutex);
                    for (auto it = st->running.begin(); it != st->running.end(); ++it)
                        if (it->get() == job.get()) {
                            st->running.erase(it);
                            break;
                        }
                }
                st->idle.notify_all();
            }
            {
                std::lock_guard<std::mutex> g(st->mutex);
                --st->liveWorkers;
            }
            st->idle.notify_all();
        }).detach();
    }
}

JobManager::~JobManager()
{
    shutdown();
}

namespace {
std::mutex &presenterMutex()
{
    static std::mutex m;
    return m;
}
JobManager::Presenter &presenter()
{
    static JobManager::Presenter p;
    return p;
}
} // namespace

void JobManager::setPresenter(Presenter p)
{
    std::lock_guard<std::mutex> g(presenterMutex());
    presenter() = std::move(p);
}

bool JobManager::accept(Job *job, int flags)
{
    if (!job || job->getState() != Job::Waiting)
        return false;
    SmartPtr<Job> keep;
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        // Tested under the lock that shutdown() sets it with, so no job enters the queue after the
        // last worker has left.
        if (m_state->stopping)
            return false;
        m_state->queue.emplace_back(job);
        // The presenter gets a job that is still alive, even when a worker
        // is quick to finish and drop it.
        if (flags & ShowJob)
            keep = job;
    }
    m_state->wake.notify_one();
    if (flags & ShowJob) {
        Presenter show;
        {
            std::lock_guard<std::mutex> g(presenterMutex());
            // Copied so that it is called without the lock and may itself use setPresenter() or
            // accept jobs.
            show = presenter();
        }
        if (show)
            show(job);
    }
    return true;
}

void JobManager::cancelAll()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    for (auto &j : m_state->queue)
        j->cancel();
    for (auto &j : m_state->running)
        j->cancel();
}

bool JobManager::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> g(m_state->mutex);
    return m_state->idle.wait_for(g, timeout, [&] { return m_state->queue.empty() && m_state->running.empty(); });
}

bool JobManager::shutdown(std::chrono::milliseconds timeout)
{
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        m_state->stopping = true;
    }
    // Queued jobs still pass through execute(), which sees the cancel and
    // marks them cancelled, so their waiters wake.
    cancelAll();
    m_state->wake.notify_all();
    std::unique_lock<std::mutex> g(m_state->mutex);
    return m_state->idle.wait_for(g, timeout, [&] { return m_state->liveWorkers == 0; });
}

int JobManager::numPending() const
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return int(m_state->queue.size());
}

int JobManager::numRunning() const
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return int(m_state->running.size());
}

JobManagerInterface::JobManagerInterface()
    : m_hi(u"HiPrioBg", 2), m_lo(u"LoPrioBg", 1), m_tasks(u"Tasks", 1)
{
}

JobManagerInterface::~JobManagerInterface()
{
    shutdown();
}

bool JobManagerInterface::shutdown(std::chrono::milliseconds timeout)
{
    // The managers are shut down in turn, each with the full timeout, so the default of 10 s can
    // add up to about 30 s. With &= the later ones are still shut down after one has failed.
    bool ok = m_tasks.shutdown(timeout);
    ok &= m_lo.shutdown(timeout);
    ok &= m_hi.shutdown(timeout);
    return ok;
}

} // namespace Zyv4m8p0i23502t0
