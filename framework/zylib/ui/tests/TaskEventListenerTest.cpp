// A task view hears of its task's changes on the user-interface thread,
// once per burst, and not at all once it is gone.
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/Task.h>
#include <zylib/ui/TaskEventListener.h>

#include <gtest/gtest.h>

#include <thread>

using namespace Zy;

namespace {

int g_heardByGone = 0;

struct Listener : TaskEventListener {
    std::vector<std::thread::id> calls;
    TaskBase *heard = nullptr;
    bool countAsGone = false;
    void onTaskChanged(TaskBase *task) override
    {
        calls.push_back(std::this_thread::get_id());
        heard = task;
        if (countAsGone)
            ++g_heardByGone;
    }
};

SmartPtr<TaskBase> newTask()
{
    SmartPtr<TaskBase> t(new TaskBase);
    t->init(0, nullptr);
    return t;
}

void burst(TaskBase *task)
{
    std::thread worker([task] {
        task->setProgress(10, String(u"first"));
        task->setProgress(60, String(u"second"));
        task->setStatusText(String(u"third"));
    });
    worker.join();
}

} // namespace

TEST(TaskEventListener, HearsItsTaskOnTheUserInterfaceThreadOncePerBurst)
{
    auto &queue = getDelayedOperations();
    queue.processQueue();
    SmartPtr<TaskBase> task = newTask();
    Listener l;
    EXPECT_FALSE(l.initialize(SmartPtr<TaskBase>()));
    EXPECT_EQ(l.getTask(), nullptr);
    ASSERT_TRUE(l.initialize(task));
    EXPECT_EQ(l.getTask(), task.get());

    burst(task.get());
    EXPECT_TRUE(l.calls.empty()); // nothing on the task's thread
    queue.processQueue();
    ASSERT_EQ(l.calls.size(), 1u);
    EXPECT_EQ(l.calls[0], std::this_thread::get_id());
    EXPECT_EQ(l.heard, task.get());

    // A new task replaces the old one: changes of the old one go unheard.
    SmartPtr<TaskBase> other = newTask();
    ASSERT_TRUE(l.initialize(other));
    burst(task.get());
    queue.processQueue();
    EXPECT_EQ(l.calls.size(), 1u);
    burst(other.get());
    queue.processQueue();
    EXPECT_EQ(l.calls.size(), 2u);
    EXPECT_EQ(l.heard, other.get());
}

TEST(TaskEventListener, AListenerGoneBeforeItsCallIsNotCalled)
{
    auto &queue = getDelayedOperations();
    queue.processQueue();
    SmartPtr<TaskBase> task = newTask();
    g_heardByGone = 0;
    {
        Listener l;
        l.countAsGone = true;
        ASSERT_TRUE(l.initialize(task));
        burst(task.get());
    }
    queue.processQueue();
    EXPECT_EQ(g_heardByGone, 0);
    // The task lives on without its listener.
    burst(task.get());
    EXPECT_EQ(task->numObservers(), 0);
}
