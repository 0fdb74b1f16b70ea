#include <flash/bridge/FlashWindowTable.h>

#include <flash/FlashControl.h>
#include <flash/bridge/BridgeDiagnostics.h>
#include <flash/bridge/BridgeWorkers.h>
#include <flash/bridge/BridgeRegistry.h>
#include <flash/bridge/ExternalInterface.h>

#include <zylib/model/MainThreadIdContainer.h>

#include <QCoreApplication>
#include <QPointer>

#include <deque>
#include <functional>
#include <mutex>

namespace {

struct Table {
    std::mutex mutex;
    std::deque<FlashControl *> controls;
    DownloadChunkHandler downloads;
    bool keepAliveRunning = false; // user-interface thread only
};

Table &table()
{
    static Table t;
    return t;
}

// Calls handed to the user-interface thread, in order. Like a window
// message they also run inside nested event loops (a modal box). The
// work travels through this mutex; Qt only carries the wake-up.
struct UiCalls {
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
};

UiCalls &uiCalls()
{
    static UiCalls u;
    return u;
}

void runUiCalls()
{
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(uiCalls().mutex);
            if (uiCalls().calls.empty())
                return;
            call = std::move(uiCalls().calls.front());
            uiCalls().calls.pop_front();
        }
        call();
    }
}

// Lives on the user-interface thread and drains the calls there. It is
// woken by name, so nothing of ours crosses threads outside the mutex above.
class UiCallPump : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void drain() { runUiCalls(); }
};

QPointer<UiCallPump> &pump()
{
    static QPointer<UiCallPump> p;
    return p;
}

void dropPump()
{
    delete pump().data();
}

// Runs in the application object's constructor, on the user-interface thread.
void createPump()
{
    if (!pump())
        pump() = new UiCallPump;
    qAddPostRoutine(dropPump);
}

// Runs `work` on the user-interface thread: at once when called there (or
// when there is no application, as in a tool without an event loop),
// otherwise queued.
void onUiThread(std::function<void()> work)
{
    UiCallPump *p = pump().data();
    if (!p || !QCoreApplication::instance() || Zyv4m8p0i23502t0::MainThreadIdContainer::isMainThread()) {
        work();
        return;
    }
    {
        std::lock_guard lock(uiCalls().mutex);
        uiCalls().calls.push_back(std::move(work));
    }
    QMetaObject::invokeMethod(p, "drain", Qt::QueuedConnection);
}

std::optional<QString> callControl(int controlIndex, const std::string &request)
{
    FlashControl *control = flashControlAt(controlIndex);
    if (!control)
        return std::nullopt;
    std::optional<QString> answer;
    try {
        answer = control->callFunction(QString::fromUtf8(request.data(), qsizetype(request.size())));
    } catch (...) {
        answer.reset();
    }
    if (!answer)
        bridgeDiagnostic("m_Shockwave.CallFunction threw exception!");
    return answer;
}

} // namespace
Q_COREAPP_STARTUP_FUNCTION(createPump)

int addFlashControl(FlashControl *control)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    t.controls.push_back(control);
    return int(t.controls.size()) - 1;
}

void removeFlashControl(FlashControl *control)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    for (auto it = t.controls.rbegin(); it != t.controls.rend(); ++it)
        if (*it == control) {
            *it = nullptr;
            return;
        }
}

FlashControl *flashControlAt(int index)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    if (index < 0 || size_t(index) >= t.controls.size())
        return nullptr;
    return t.controls[size_t(index)];
}

int flashControlIndex(const FlashControl *control)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    for (size_t i = 0; i < t.controls.size(); ++i)
        if (t.controls[i] == control)
            return int(i);
    return -1;
}

bool hasFlashControl(int index)
{
    return flashControlAt(index) != nullptr;
}

int flashControlCount()
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    return int(t.controls.size());
}

void postFlashCallResult(int controlIndex, std::string request, int responseId)
{
    onUiThread([controlIndex, request = std::move(request), responseId] {
        if (!isResponsePending(responseId))
            return; // the caller is gone (the bridge is stopping)
        std::string answer;
        if (std::optional<QString> text = callControl(controlIndex, request))
            answer = wrapCallAnswer(text->toStdString());
        // Also a failed call is answered, so the caller goes on.
        deliverResponse(responseId, std::move(answer));
    });
}

void postFlashCallback(int controlIndex, std::string request)
{
    onUiThread([controlIndex, request = std::move(request)] { callControl(controlIndex, request); });
}

int connectFlashControl(FlashControl *control)
{
    const int index = addFlashControl(control);
    QObject::connect(control, &FlashControl::flashCall, control,
                     [index](const QString &request) { handleFlashCall(index, request); });
    QObject::connect(control, &QObject::destroyed, [control] { removeFlashControl(control); });
    return index;
}

void setDownloadChunkHandler(DownloadChunkHandler handler)
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    t.downloads = std::move(handler);
}

void handleFlashCall(int controlIndex, const QString &request)
{
    Table &t = table();
    if (request.startsWith(QLatin1String("<invoke name=\"FABridge__download"))) {
        DownloadChunk chunk;
        if (!readDownloadRequest(request.toStdString(), chunk))
            return; // no length or no data: nothing to write
        DownloadChunkHandler handler;
        {
            std::lock_guard lock(t.mutex);
            handler = t.downloads;
        }
        if (handler)
            handler(chunk, bridgeOfControl(controlIndex));
        else
            bridgeDiagnostic("Download chunk dropped: nobody receives downloads");
        return;
    }
    if (request.startsWith(QLatin1String("<invoke name=\"FABridge__keepAlive"))) {
        if (t.keepAliveRunning)
            return;
        t.keepAliveRunning = true;
        QCoreApplication::processEvents();
        t.keepAliveRunning = false;
        return;
    }
    if (request.startsWith(QLatin1String("<invoke name=\"FABridge__bridgeInitialized"))) {
        BridgeRequest parsed;
        parseInvokeRequest(request.toStdString(), parsed);
        try {
            dispatchRequest(parsed, uint32_t(controlIndex));
        } catch (const std::exception &e) {
            bridgeDiagnostic(std::string("Bridge Exception Caught: \"") + e.what() + "\"");
        }
        return;
    }
    queueRequest(request.toStdString(), uint32_t(controlIndex));
}

#include "FlashWindowTable.moc"
