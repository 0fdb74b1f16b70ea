#pragma once
// Runs jobs on its own worker threads in acceptance order. Shutting down
// cancels what is left and waits a bounded time for the running jobs.
// A job accepted with ShowJob is also handed to the process's presenter
// (the application shows a task in a task view).
#include <zylib/exec/Job.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class JobManager {
public:
    explicit JobManager(const String &name, int workers = 1);
    ~JobManager();
    JobManager(const JobManager &) = delete;
    JobManager &operator=(const JobManager &) = delete;

    enum AcceptFlags { ShowJob = 1 };
    // Queues the job (the manager keeps a reference). False after shutdown
    // or for a job that is not waiting. With ShowJob the presenter gets the
    // job once it is queued.
    bool accept(Job *job, int flags = 0);

    // Shows jobs accepted with ShowJob; called on the accepting thread (the
    // presenter hands the work to the user-interface thread). Null: none.
    using Presenter = std::function<void(Job *)>;
    static void setPresenter(Presenter presenter);
    void cancelAll();
    // Waits until no job is queued or running; true when that happened.
    bool waitIdle(std::chrono::milliseconds timeout);
    // Cancels every job and waits at most `timeout` for the workers.
    bool shutdown(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    int numPending() const;
    int numRunning() const;
    const String &getName() const { return m_name; }

private:
    struct State;
    std::shared_ptr<State> m_state;
    String m_name;
};

// The job managers of a model context.
class JobManagerInterface {
public:
    JobManagerInterface();
    ~JobManagerInterface();
    JobManager *getHiPrioBgJobManager() { return &m_hi; }
    JobManager *getLoPrioBgJobManager() { return &m_lo; }
    JobManager *getTaskManager() { return &m_tasks; }
    bool shutdown(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    JobManager m_hi;
    JobManager m_lo;
    JobManager m_tasks;
};

} // namespace Zyv4m8p0i23502t0
