#pragma once
// Requests from the movies and the workers that serve them, and the
// response list through which a caller into a movie waits for its answer.
//
// A movie's calls arrive on the user-interface thread; all but the few the
// host handles at once are queued (first in, first out, no size limit) and
// taken by the bridge workers, which parse each request and run its handler
// ("FABridge__bridgeInitialized", "FABridge__invokeJSFunction"). A handler
// that throws ends only its own request.
//
// A caller into a movie lists a PendingResponse, has the call carried out on
// the user-interface thread and waits until its own record is answered
// (records are matched by id, never by order). At exit the quit flag is set,
// every listed call is answered empty, every waiter is woken and the workers
// are joined with a bound while the user-interface queue keeps running; a
// worker that does not end in time is logged, never killed.
//
// Every wait of a worker is a slice (5000 ms unless set otherwise) after
// which it looks at the quit flag.

#include <flash/bridge/ExternalInterface.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct QueuedRequest {
    std::string xml;            // the request as UTF-8 text
    uint32_t controlIndex = 0;  // the calling Flash control's position in the window table
};

// One call into a movie; lives on the caller's stack for the call.
struct PendingResponse {
    std::string answer;    // the wrapped answer
    int controlIndex = -1;
    int id = -1;           // set when listed
    bool answered = false;
};

using RequestHandler = void (*)(const std::vector<CASObject> &args, uint32_t controlIndex, std::string &reply);

// Starts `count` workers; false when they already run or a thread could not
// be made (the ones made keep running).
bool startBridgeWorkers(int count);
// Sets the quit flag, answers every waiting call empty and joins the workers,
// waiting at most `limit` (running the user-interface queue meanwhile when
// called on that thread). Requests still queued are dropped. True when every
// worker ended.
bool stopBridgeWorkers(std::chrono::milliseconds limit = std::chrono::seconds(10));
int runningBridgeWorkers();
bool bridgeWorkersQuitting();

// The length of a worker's wait before it looks at the quit flag again.
void setBridgeWaitSlice(std::chrono::milliseconds slice);
std::chrono::milliseconds bridgeWaitSlice();

// Appends one request; false when the workers are stopping (it is dropped).
bool queueRequest(std::string xml, uint32_t controlIndex);
size_t queuedRequestCount();
// The running number (from 1, in queue order) of the request the calling
// worker thread serves; 0 off the workers.
uint64_t currentBridgeRequestNumber();

// Runs the handler of the request's name (none: dropped) and sends a
// non-empty reply back to the movie.
void dispatchRequest(const BridgeRequest &request, uint32_t controlIndex);
// Enters the two handlers; entering them again changes nothing.
void registerBuiltinHandlers();

// The response list. addPendingResponse gives the record its id; false when
// the workers are stopping (nothing is listed, the call is not made).
bool addPendingResponse(PendingResponse &record);
// Answers the listed record `id`; false ("Ignoring AS Response") when none.
bool deliverResponse(int id, std::string answer);
// Waits until the record is answered (true) or the bridge stops (false);
// either way the record leaves the list.
bool waitForResponse(PendingResponse &record);
bool isResponsePending(int id);
size_t pendingResponseCount();
