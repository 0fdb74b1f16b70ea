#pragma once
// Timers. Timer fires on the user-interface thread (a QTimer there);
// ThreadSafeTimer fires on the framework's timer thread and may be
// scheduled and unscheduled from any thread. A scheduled timer keeps a
// reference to itself until it fired (one-shot) or is unscheduled, so a
// reference-counted timer is not destroyed while it is due.
#include <zybase/BaseNode.h>
#include <zylib/model/ClassDecl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;

namespace Zyv4m8p0i23502t0 {

class BaseTimer : public BaseNode {
    ZYLIB_CLASS(BaseTimer)
public:
    BaseTimer() = default;
    ~BaseTimer() override;
    // What runs when the timer fires; calls the callback by default.
    virtual void baseCall();
    void setCallback(std::function<void()> fn);
    void setInterval(int ms) { m_interval = ms < 0 ? 0 : ms; }
    int getInterval() const { return m_interval; }
    void setRepeating(bool on) { m_repeating = on; }
    bool isRepeating() const { return m_repeating; }
    virtual void schedule() = 0;
    virtual void unschedule() = 0;
    virtual bool isScheduled() const = 0;

protected:
    std::atomic<int> m_interval{0};
    std::atomic<bool> m_repeating{false};
    std::mutex m_cbMutex;
    std::function<void()> m_callback;
};

class Timer : public BaseTimer {
    ZYLIB_CLASS(Timer)
public:
    explicit Timer(int intervalMs = 0, bool repeating = false);
    ~Timer() override;
    // Starts (or restarts) the interval. From another thread the start is
    // handed to the user-interface thread.
    void schedule() override;
    void unschedule() override;
    bool isScheduled() const override { return m_scheduled.load(); }
    // Runs baseCall now (the fire path).
    void call();
    virtual void onTimer() {}
    void baseCall() override;

private:
    void startOnUiThread();
    void stopOnUiThread();
    QTimer *m_qtimer = nullptr; // lives on the user-interface thread
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // queued starts check it
    std::atomic<bool> m_scheduled{false};
    std::atomic<unsigned> m_generation{0};
    std::atomic<bool> m_selfRef{false};
};

class ThreadSafeTimer : public BaseTimer {
    ZYLIB_CLASS(ThreadSafeTimer)
public:
    explicit ThreadSafeTimer(int intervalMs = 0, bool repeating = false);
    ~ThreadSafeTimer() override;
    void schedule() override;
    // After it returns the timer does not fire any more; when expire() is
    // running on the timer thread it waits for it (unless called from it).
    void unschedule() override;
    bool isScheduled() const override;
    // Runs on the timer thread.
    virtual void expire() {}
    void baseCall() override;
};

} // namespace Zyv4m8p0i23502t0
