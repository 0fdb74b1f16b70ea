#pragma once
// The window table: every Flash control the program made, by position (the
// control index that bridges and queued requests carry). Entries are never
// removed, so positions stay valid; a destroyed control's entry becomes null.
//
// Calls into a movie are carried out on the user-interface thread (the
// thread of the Qt application object): from that thread at once, from any
// other as a queued call. Workers never touch a control themselves, so a
// control destroyed meanwhile is simply not found.

#include <cstdint>
#include <functional>
#include <string>

class CFlexBridge;
class FlashControl;
class QString;
struct DownloadChunk;

// Appends a control (user-interface thread); answers its index.
int addFlashControl(FlashControl *control);
// Appends a control and routes its calls (flashCall) to handleFlashCall;
// its entry is nulled when it is destroyed. Answers its index.
int connectFlashControl(FlashControl *control);
// Nulls the last entry holding `control`.
void removeFlashControl(FlashControl *control);
// The control at `index` (user-interface thread), or null.
FlashControl *flashControlAt(int index);
// Index of `control`, -1 when absent.
int flashControlIndex(const FlashControl *control);
// Whether `index` holds a control; any thread.
bool hasFlashControl(int index);
int flashControlCount();

// Calls the movie at `controlIndex` with `request` and delivers the wrapped
// answer to the listed response `responseId`. A call that fails, or finds no
// control, delivers an empty answer so the caller is released. A response no
// longer listed (its caller gave up) is not called at all.
void postFlashCallResult(int controlIndex, std::string request, int responseId);
// Hands `request` to the movie at `controlIndex`; the answer is dropped.
void postFlashCallback(int controlIndex, std::string request);

// The entry of every call from a movie, on the user-interface thread:
// - a download chunk ("FABridge__download") goes to the download handler
//   with the bridge of the control (none allowed);
// - a keep-alive ("FABridge__keepAlive") runs pending events once, unless
//   a keep-alive is already doing so;
// - an announcement ("FABridge__bridgeInitialized") is dispatched at once:
//   its bridge is registered and the work waiting for it has run when this
//   returns;
// - anything else is queued for the bridge workers.
void handleFlashCall(int controlIndex, const QString &request);

// Receives the download chunks the movies stream (the web-publishing side).
using DownloadChunkHandler = std::function<void(const DownloadChunk &chunk, CFlexBridge *bridge)>;
void setDownloadChunkHandler(DownloadChunkHandler handler);
