#pragma once
// Listens to one task of the task manager: its state, progress and status
// text change on the task's worker thread; the listener hears of it on the
// user-interface thread (onTaskChanged), once per burst of changes. A
// listener that is gone by then is not called. The task views (property
// sheets showing a task) derive from it.
#include <zybase/BaseNode.h>

#include <atomic>
#include <memory>

namespace Zyv4m8p0i23502t0 {

class Observer;
class TaskBase;

class TaskEventListener {
public:
    TaskEventListener();
    virtual ~TaskEventListener();
    TaskEventListener(const TaskEventListener &) = delete;
    TaskEventListener &operator=(const TaskEventListener &) = delete;

    // Listens to `task` from now on (instead of the one before); false,
    // and no task, for null.
    virtual bool initialize(const SmartPtr<TaskBase> &task);
    TaskBase *getTask() const;
    void stopListening();

protected:
    // On the user-interface thread, after the task changed.
    virtual void onTaskChanged(TaskBase *task) { (void)task; }

private:
    class TaskObserver;
    struct Alive {
        std::atomic<TaskEventListener *> listener{nullptr};
        std::atomic<bool> pending{false};
    };
    SmartPtr<BaseNode> m_task;
    SmartPtr<Observer> m_observer;
    std::shared_ptr<Alive> m_alive;
};

} // namespace Zyv4m8p0i23502t0
