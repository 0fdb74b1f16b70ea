/*
 * Keeps one status text for the whole process, with a count of the texts shown and a list of
 * listeners, all behind one mutex. show() stores the text and calls the listeners under that
 * mutex; StatusBar uses the count to see whether its text is still the latest.
 */
#include <zylib/ui/StatusText.h>

#include <zybase/Log.h>

#include <map>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

namespace {
struct State {
    std::mutex mutex;
    String text;
    unsigned long long count = 0;
    int nextId = 1;
    std::map<int, StatusText::Listener> listeners;
};
State &state()
{
    static State s;
    return s;
}
} // namespace

void StatusText::show(const String &text)
{
    Log::write(Log::Info, "StatusText", __LINE__, text.toQString());
    State &s = state();
    // Held while the listeners run: removeListener waits for a running call.
    std::lock_guard lock(s.mutex);
    s.text = text;
    ++s.count;
    // The mutex is not recursive, so a listener that calls any StatusText function would block
    // itself.
    for (auto &[id, listener] : s.listeners)
        listener(text);
}

String StatusText::current()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    return s.text;
}

unsigned long long StatusText::count()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    return s.count;
}

int StatusText::addListener(Listener listener)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    const int id = s.nextId++;
    s.listeners.emplace(id, std::move(listener));
    return id;
}

void StatusText::removeListener(int id)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.listeners.erase(id);
}

StatusBar::StatusBar(const String &text)
{
    State &s = state();
    {
        std::lock_guard lock(s.mutex);
        m_previous = s.text;
    }
    // The lock above is released first because show() takes the same mutex.
    StatusText::show(text);
    std::lock_guard lock(s.mutex);
    m_shownAs = s.count;
}

StatusBar::~StatusBar()
{
    State &s = state();
    {
        std::lock_guard lock(s.mutex);
        // If this text was number 5 and the count is now 6, another one has followed.
        if (s.count != m_shownAs)
            return; // a newer text stays
    }
    StatusText::show(m_previous);
}

} // namespace Zyv4m8p0i23502t0
