#pragma once
// The program's status-bar text. Anything (a channel thread, a command, a
// job) shows a short message here; the main window listens and puts it into
// its status bar on the user-interface thread. Without a window the text is
// only kept (and logged), so hidden starts and tests can still see it.
#include <zybase/String.h>

#include <functional>

namespace Zyv4m8p0i23502t0 {

class ZYBASE_EXPORT StatusText {
public:
    using Listener = std::function<void(const String &text)>;

    // Shows `text` (any thread). Listeners are called on the calling thread,
    // one at a time; they must be quick and must not show texts themselves.
    static void show(const String &text);
    // The text shown last (empty at start).
    static String current();
    // How many texts were shown so far; with current() a waiter can tell a
    // repeated text from the old one.
    static unsigned long long count();

    // Adds a listener; answers its id for removeListener. After
    // removeListener returns, the listener is not running and never called again.
    static int addListener(Listener listener);
    static void removeListener(int id);
};

// A status-bar text for the length of a scope ("Shutting down the scanner."):
// shown when made, and when the scope ends the text that stood before comes
// back unless something else was shown meanwhile. Any thread.
class ZYBASE_EXPORT StatusBar {
public:
    explicit StatusBar(const String &text);
    ~StatusBar();
    StatusBar(const StatusBar &) = delete;
    StatusBar &operator=(const StatusBar &) = delete;

private:
    String m_previous;
    unsigned long long m_shownAs = 0;
};

} // namespace Zyv4m8p0i23502t0
