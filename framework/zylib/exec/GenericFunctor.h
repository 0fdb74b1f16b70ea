#pragma once
// A reference-counted unit of work, run once by a queue (the user-interface
// queue or a FunctorThread). Waiters can wait for it with a bound.
#include <zybase/BaseNode.h>
#include <zylib/model/ClassDecl.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

class GenericFunctor : public BaseNode {
    ZYLIB_CLASS(GenericFunctor)
public:
    explicit GenericFunctor(bool flag = false);
    ~GenericFunctor() override;

    // The work. Runs on the queue's thread.
    virtual void work() = 0;

    // Runs work() once: exceptions are collected and reported, never passed
    // to the queue. Waiters wake when no queued run is left.
    void run();
    // Called by a queue when it takes the functor in.
    void markQueued();
    // Ran at least once and is not queued again.
    bool isDone() const;
    int runCount() const;
    // Waits until done, at most `timeout`; true when done. Waiting threads
    // must hold no model lock (see SyncAll, which releases them).
    bool waitDone(std::chrono::milliseconds timeout) const;
    bool getFlag() const { return m_flag; }

private:
    bool m_flag;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    int m_pending = 0;
    int m_runs = 0;
};

// A functor from a function object.
class FunctionFunctor : public GenericFunctor {
public:
    explicit FunctionFunctor(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void work() override
    {
        if (m_fn)
            m_fn();
    }

private:
    std::function<void()> m_fn;
};

inline SmartPtr<GenericFunctor> makeFunctor(std::function<void()> fn)
{
    return SmartPtr<GenericFunctor>(new FunctionFunctor(std::move(fn)));
}

} // namespace Zyv4m8p0i23502t0
