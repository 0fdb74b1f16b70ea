#pragma once
// Background jobs: long work with progress and cancel, run by a JobManager
// on its worker threads. A job is an attribute container: attribute 2 is its
// state, 3 its progress in percent, 4 its status text; observers of these
// are told on the job's thread and must not wait for other threads (queue
// user-interface work with the UI queue). Derive and implement run().
#include <zylib/model/AttrContainer.h>
#include <zylib/model/Attr.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

class JobManager;

class Job : public AttrContainer {
    ZYLIB_CLASS(Job)
public:
    enum State { Waiting = 0, Running = 1, Finished = 2, Cancelled = 3, Failed = 4 };
    enum AttrNumber { AttrState = 2, AttrPercent = 3, AttrStatus = 4 };

    explicit Job(const String &name = String());
    ~Job() override;

    // The work; answers a result code (filterErrorCode 0: success). It
    // should look at isCancelled() often and answer 22 when it is set.
    virtual int run() { return 0; }

    // Asks the job to stop; a job not started yet never runs.
    void cancel();
    bool isCancelled() const { return m_cancel.load(); }
    int getState() const;
    int getPercent() const;
    String getStatusText() const;
    int getResult() const;
    String getName() const override { return m_name; }
    // Finished, cancelled or failed.
    bool isComplete() const;
    bool waitComplete(std::chrono::milliseconds timeout) const;

    // For run(): percent clamped to 0..100; a NIL text keeps the status.
    void setProgress(int percent, const String &text = String::NIL);
    void setStatusText(const String &text);

    // Runs the job on the calling thread (what a manager's worker does).
    void execute();

protected:
    // After run(), on the job's thread, with the final state set.
    virtual void onComplete() {}

private:
    friend class JobManager;
    void setState(int state);
    String m_name;
    std::atomic<bool> m_cancel{false};
    mutable std::recursive_mutex m_attrMutex; // guards the attributes across threads
    mutable std::mutex m_doneMutex;
    mutable std::condition_variable m_doneCv;
    int m_result = 0;
};

} // namespace Zyv4m8p0i23502t0
