#pragma once
// Closes a view when a text attribute of the object it shows takes one key
// (a scan's notice CloseView, a frame's action that it goes away): at once on
// the user-interface thread outside a model action, else later through the
// user-interface queue. The view detaches it before it goes, so a close
// queued for later finds nothing to do.
#include <zylib/model/Attr.h>
#include <zylib/model/Observer.h>

#include <functional>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

class BaseViewer;

class ViewCloseObserver : public Observer {
public:
    // Watches `watched` (null: nothing) for `key`; `close` runs once.
    // `source` names the view in the queue's log line.
    ViewCloseObserver(StringAttr *watched, int key, std::function<void()> close, const char *source);
    ~ViewCloseObserver() override;
    // User-interface thread: the view is going.
    void detach();
    int changedNotify(Observer *changed, Observer *origin) override;

    // Closes a viewer's frame (else its own window) with the model lock
    // given up: closing runs the other windows' handlers.
    static void closeViewer(BaseViewer &viewer);

private:
    void close();
    std::mutex m_mutex;
    std::function<void()> m_close;
    int m_key;
    const char *m_source;
};

} // namespace Zyv4m8p0i23502t0
