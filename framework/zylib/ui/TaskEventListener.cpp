/*
 * Carries a task's change notices from its worker thread to the listener through the queue of
 * delayed operations. The observer, the queued calls and the listener share one Alive block, which
 * outlives each of them as long as another holds it. Its pointer tells a late call whether the
 * listener still exists, and its flag keeps a second call from being queued while one waits.
 */
#include "TaskEventListener.h"

#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/Task.h>
#include <zylib/model/Observer.h>

namespace Zyv4m8p0i23502t0 {

// Registered with the task; runs on the task's thread and only queues.
class TaskEventListener::TaskObserver : public Observer {
public:
    explicit TaskObserver(std::shared_ptr<Alive> alive) : m_alive(std::move(alive)) {}
    ~TaskObserver() override { stopObserving(); }
    int changedNotify(Observer *, Observer *) override
    {
        // One queued call covers every change made until it runs.
        if (m_alive->pending.exchange(true))
            return Done;
        std::shared_ptr<Alive> alive = m_alive;
        getDelayedOperations().delayOperation(makeFunctor([alive] {
            // Lowered before the callback, so a change made during onTaskChanged() queues a new
            // call and is not lost.
            alive->pending = false;
            // A call queued earlier may arrive after stopListening(); it then passes on whatever
            // getTask() answers, null included.
            if (TaskEventListener *l = alive->listener.load())
                l->onTaskChanged(l->getTask());
        }), false, "TaskEventListener", __LINE__);
        return Done;
    }

private:
    std::shared_ptr<Alive> m_alive;
};

TaskEventListener::TaskEventListener() : m_alive(std::make_shared<Alive>())
{
    m_alive->listener = this;
}

TaskEventListener::~TaskEventListener()
{
    // Cleared first, so that calls still in the queue find no listener.
    m_alive->listener = nullptr;
    stopListening();
}

bool TaskEventListener::initialize(const SmartPtr<TaskBase> &task)
{
    stopListening();
    if (!task)
        return false;
    m_task = task.get();
    m_observer = new TaskObserver(m_alive);
    task->addObserver(m_observer.get());
    return true;
}

TaskBase *TaskEventListener::getTask() const
{
    // Only initialize() sets a task here, and it takes a TaskBase, so the cast down holds.
    return static_cast<TaskBase *>(m_task.get());
}

void TaskEventListener::stopListening()
{
    // Without an observer this only clears the task, so repeated calls do no harm.
    if (m_observer) {
        if (TaskBase *t = getTask())
            t->rmObserver(m_observer.get());
        m_observer->stopObserving();
        m_observer = nullptr;
    }
    m_task = nullptr;
}

} // namespace Zyv4m8p0i23502t0
