/*
 * Moves two flows through one static Workers object. Requests go from queueRequest to a worker,
 * which parses them and dispatches to a handler by name; a non-empty reply goes back through
 * postFlashCallback. A caller into a movie lists its record with addPendingResponse and sleeps in
 * waitForResponse until deliverResponse fills the record in. Queue, threads, responses and
 * handlers each have their own mutex, and the quit flag ends both flows.
 */
#include <flash/bridge/BridgeWorkers.h>

#include <flash/bridge/BridgeDiagnostics.h>
#include <flash/bridge/BridgeRegistry.h>
#include <flash/bridge/FlashWindowTable.h>
#include <flash/bridge/FlexBridge.h>

#include <zylib/model/MainThreadIdContainer.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Workers {
    // Requests. The queue counts itself: no limit on how many wait. The
    // lock is only ever held for a push or a pop, so taking it needs no
    // time limit (a worker never ends for want of it).
    std::mutex requestMutex;
    std::condition_variable requestReady;
    std::deque<QueuedRequest> queue;
    uint64_t taken = 0;

    // Threads.
    std::mutex threadsMutex;
    std::vector<std::thread> threads;
    // Counts threads from just before their creation until they leave the loop; stopBridgeWorkers
    // waits for it to reach 0.
    std::atomic<int> running{0};
    std::mutex endedMutex;
    std::condition_variable ended;
    std::atomic<bool> quit{false};
    std::atomic<int64_t> sliceMs{5000};

    // Responses. One condition for all waiters; each finds its own record.
    std::mutex responseMutex;
    std::condition_variable responseReady;
    // Points at records on the callers' stacks, so each must leave the list before its caller
    // returns; waitForResponse sees to that.
    std::list<PendingResponse *> responses;
    int nextResponseId = 0;

    std::mutex handlersMutex;
    std::map<std::string, RequestHandler> handlers;
};

Workers &workers()
{
    static Workers w;
    return w;
}

thread_local uint64_t t_requestNumber = 0;

std::chrono::milliseconds slice()
{
    return std::chrono::milliseconds(workers().sliceMs.load());
}

void workerThread()
{
    Workers &w = workers();
    while (!w.quit) {
        std::unique_lock lock(w.requestMutex);
        // WaitForWork: a slice at a time, so the quit flag is seen.
        while (w.queue.empty() && !w.quit)
            w.requestReady.wait_for(lock, slice());
        if (w.quit) {
            bridgeDiagnostic("WaitForWork() says to quit");
            break;
        }
        QueuedRequest request = std::move(w.queue.front());
        w.queue.pop_front();
        // Counted under the queue's lock, so the numbers follow the order of taking even with
        // several workers.
        t_requestNumber = ++w.taken;
        lock.unlock();

        BridgeRequest parsed;
        parseInvokeRequest(request.xml, parsed);
        // A failing handler ends its own request, never the worker.
        try {
            dispatchRequest(parsed, request.controlIndex);
        } catch (const CBridgeException &e) {
            bridgeDiagnostic("Bridge Exception Caught: \"" + e.message() + "\"");
        } catch (const std::exception &e) {
            bridgeDiagnostic(std::string("Exception in bridge request \"") + parsed.name + "\": " + e.what());
        } catch (...) {
            bridgeDiagnostic("Unknown exception in bridge request \"" + parsed.name + "\"");
        }
        t_requestNumber = 0;
    }
    {
        // The lock keeps this decrement from falling between the stopper's test of the count and
        // its sleep, where the wake-up would be lost.
        std::lock_guard lock(w.endedMutex);
        --w.running;
    }
    w.ended.notify_all();
}

} // namespace

bool startBridgeWorkers(int count)
{
    Workers &w = workers();
    std::lock_guard lock(w.threadsMutex);
    // A second start is refused until stopBridgeWorkers has emptied the list.
    if (!w.threads.empty())
        return false;
    w.quit = false;
    bool made = true;
    for (int i = 0; i < count; ++i) {
        try {
            // Counted before the thread exists, since a new thread may end and count itself down
            // before emplace_back returns. A failed start takes the count back.
            ++w.running;
            w.threads.emplace_back(workerThread);
        } catch (const std::system_error &e) {
            --w.running;
            bridgeDiagnostic(std::string("Cannot start a bridge worker: ") + e.what());
            made = false;
            break;
        }
    }
    return made;
}

bool stopBridgeWorkers(std::chrono::milliseconds limit)
{
    Workers &w = workers();
    std::lock_guard threadsLock(w.threadsMutex);
    // Set before the two locks below are taken. queueRequest and addPendingResponse test the flag
    // under those same locks, so an entry is either listed in time to be cleared or answered here,
    // or refused.
    w.quit = true;
    {
        std::lock_guard lock(w.requestMutex);
        w.queue.clear(); // never served
    }
    w.requestReady.notify_all();
    {
        // Every caller into a movie is released with an empty answer.
        std::lock_guard lock(w.responseMutex);
        for (PendingResponse *record : w.responses) {
            record->answer.clear();
            record->answered = true;
        }
    }
    w.responseReady.notify_all();

    // A worker may wait for the user-interface thread: keep its queue
    // running while the workers end.
    const bool ui = QCoreApplication::instance() && Zyv4m8p0i23502t0::MainThreadIdContainer::isMainThread();
    const auto deadline = Clock::now() + limit;
    for (;;) {
        {
            std::unique_lock lock(w.endedMutex);
            // On the user-interface thread the wait is cut into 20 ms steps with events run in
            // between; another thread sleeps up to the whole limit.
            const auto step = ui ? std::chrono::milliseconds(20) : limit;
            w.ended.wait_until(lock, std::min(deadline, Clock::now() + step), [&] { return w.running == 0; });
            if (w.running == 0 || Clock::now() >= deadline)
                break;
        }
        // Runs with endedMutex released, so workers can count themselves down while events are
        // handled.
        if (ui)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    const bool all = w.running == 0;
    if (all) {
        for (std::thread &t : w.threads)
            t.join();
    } else {
        bridgeDiagnostic("A bridge worker did not stop in time; it is left to end on its own");
        // Destroying a std::thread that is still joinable ends the program, so the threads are
        // detached before the list is cleared.
        for (std::thread &t : w.threads)
            t.detach();
    }
    w.threads.clear();
    return all;
}

int runningBridgeWorkers()
{
    return workers().running.load();
}

bool bridgeWorkersQuitting()
{
    return workers().quit.load();
}

void setBridgeWaitSlice(std::chrono::milliseconds s)
{
    // At least 1 ms: a zero or negative slice would turn the waits into busy loops.
    workers().sliceMs = std::max<int64_t>(1, s.count());
}

std::chrono::milliseconds bridgeWaitSlice()
{
    return slice();
}

bool queueRequest(std::string xml, uint32_t controlIndex)
{
    Workers &w = workers();
    {
        std::lock_guard lock(w.requestMutex);
        if (w.quit)
            return false;
        w.queue.push_back(QueuedRequest{std::move(xml), controlIndex});
    }
    w.requestReady.notify_one();
    return true;
}

size_t queuedRequestCount()
{
    Workers &w = workers();
    std::lock_guard lock(w.requestMutex);
    return w.queue.size();
}

uint64_t currentBridgeRequestNumber()
{
    return t_requestNumber;
}

void dispatchRequest(const BridgeRequest &request, uint32_t controlIndex)
{
    // Copied out under the lock and called after it, so a slow handler does not hold up the other
    // workers' lookups.
    RequestHandler handler = nullptr;
    {
        Workers &w = workers();
        std::lock_guard lock(w.handlersMutex);
        if (const auto it = w.handlers.find(request.name); it != w.handlers.end())
            handler = it->second;
    }
    if (!handler)
        return;
    std::string reply;
    handler(request.args, controlIndex, reply);
    if (!reply.empty())
        postFlashCallback(int(controlIndex), std::move(reply));
}

void registerBuiltinHandlers()
{
    Workers &w = workers();
    std::lock_guard lock(w.handlersMutex);
    w.handlers["FABridge__bridgeInitialized"] = &onBridgeInitialized;
    w.handlers["FABridge__invokeJSFunction"] = &onInvokeJSFunction;
}

bool addPendingResponse(PendingResponse &record)
{
    Workers &w = workers();
    std::lock_guard lock(w.responseMutex);
    if (w.quit)
        return false;
    // Ids count up from 0. The record must be listed before the call goes to the movie, or a quick
    // answer would find no record.
    record.id = w.nextResponseId++;
    record.answered = false;
    w.responses.push_back(&record);
    return true;
}

bool deliverResponse(int id, std::string answer)
{
    Workers &w = workers();
    {
        std::lock_guard lock(w.responseMutex);
        const auto it = std::find_if(w.responses.begin(), w.responses.end(),
                                     [id](const PendingResponse *r) { return r->id == id; });
        // The first answer stands. A late one, for a call already answered empty by the stop, is
        // ignored even while its record is still listed.
        if (it != w.responses.end() && !(*it)->answered) {
            (*it)->answer = std::move(answer);
            (*it)->answered = true;
            // Wakes all waiters because they share one condition: a single wake-up could reach the
            // wrong caller and leave the right one asleep for the rest of its slice, 5000 ms by
            // default.
            w.responseReady.notify_all();
            return true;
        }
    }
    bridgeDiagnostic("Ignoring AS Response");
    return false;
}

bool waitForResponse(PendingResponse &record)
{
    Workers &w = workers();
    std::unique_lock lock(w.responseMutex);
    // An answer that came before this call is seen at once, without sleeping.
    while (!record.answered && !w.quit)
        w.responseReady.wait_for(lock, slice());
    // Removed under the lock deliverResponse searches with, so no other thread can reach the
    // record once the caller's stack frame goes.
    w.responses.remove(&record);
    return record.answered;
}

bool isResponsePending(int id)
{
    Workers &w = workers();
    std::lock_guard lock(w.responseMutex);
    // A record answered but not yet collected no longer counts as pending here, though
    // pendingResponseCount still includes it.
    return std::any_of(w.responses.begin(), w.responses.end(),
                       [id](const PendingResponse *r) { return r->id == id && !r->answered; });
}

size_t pendingResponseCount()
{
    Workers &w = workers();
    std::lock_guard lock(w.responseMutex);
    return w.responses.size();
}
