#pragma once
// Loads the points that views show, one scan at a time, on a worker thread
// of its own: the user-interface thread only asks (request) and goes on.
// One handler per model context (ModelContext::getPointLoadHandler).
//
// What a request does is the requester's work function (read the scan,
// build its octree, hand it to the display); the handler orders the
// requests (the preferred owner's first, then visible before hidden, then
// first come), reports the state in attribute 3 and the progress of the
// current round in percent in attribute 4, and cancels:
//   state 0 idle, 1 loading visible points, 2 loading hidden points,
//   3 completing (the last request of a round builds what it hands over),
//   4 retrying (a work asked to be run again), 5 done.
// Attributes are set under the context's model lock, on the worker thread;
// observers are told there, as for every model change.
#include <zylib/model/AttrContainer.h>

#include <atomic>
#include <functional>
#include <memory>

namespace Zyv4m8p0i23502t0 {

class ModelContext;

class PointLoadHandler : public AttrContainer {
    ZYLIB_CLASS(PointLoadHandler)
public:
    enum AttrNumber { AttrState = 3, AttrProgress = 4 };
    enum State { Idle = 0, LoadingVisible = 1, LoadingInvisible = 2, Completing = 3, Retrying = 4, Done = 5 };
    // What a work function answers.
    enum WorkResult { WorkDone = 0, WorkRetry = 1, WorkFailed = 2 };
    // How often a work that asks to be retried is run in all.
    static constexpr int MaxAttempts = 3;

    // Handed to a work function: whether to stop, and its own progress
    // (0..1) within the request.
    class Control {
    public:
        virtual ~Control() = default;
        virtual bool cancelled() const = 0;
        virtual void progress(double fraction) = 0;
        // The work enters its last phase (building what it hands over);
        // the last request of a round then shows "completing".
        virtual void completing() = 0;
    };
    using Work = std::function<int(Control &)>;

    explicit PointLoadHandler(ModelContext *context = nullptr);
    ~PointLoadHandler() override;

    // Queues a work for `owner` (any key, e.g. the view); answers its id.
    // Any thread, no lock needed.
    uint64_t request(const void *owner, bool visible, Work work);
    // Drops the queued requests of `owner` and asks its running one to stop
    // (0: every owner). Does not wait.
    void cancel(const void *owner);
    // Requests of this owner go first (null: none preferred).
    void setPreferredOwner(const void *owner);
    // Whether requests of `owner` are queued or running.
    bool isBusy(const void *owner = nullptr) const;
    // Waits at most `ms` for no request to be queued or running; never call
    // it holding a model lock (the worker takes it to report).
    bool waitIdle(int ms) const;

    int getState() const;
    double getProgress() const;

    // Ends the worker: cancels everything and waits at most `ms`; a worker
    // that does not end in time is left to end on its own.
    void shutdown(int ms = 10000);

protected:
    void initAttributes() override;

private:
    struct Shared;
    void report(int state, double progress);
    std::shared_ptr<Shared> m_shared;
    ModelContext *m_context;
};

} // namespace Zyv4m8p0i23502t0
