/*
 * Keeps the program-wide list of reactions and picks the one to run for an action on an object.
 * Registrations of both kinds end up in one list under a mutex, each with an id by which it can be
 * removed. execute() walks the object's class chain against that list, copies the matching
 * reaction and calls it after the mutex is released.
 */
#include <zylib/model/Action.h>
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

ActionContainer &ActionContainer::the()
{
    // Never destroyed: static registrations may leave after it otherwise.
    static ActionContainer *c = new ActionContainer;
    return *c;
}

int ActionContainer::addReaction(int key, const ZyClass *cls, Action::Reaction reaction)
{
    return add(key, cls, std::move(reaction), false);
}

int ActionContainer::addFallbackReaction(int key, const ZyClass *cls, Action::Reaction reaction)
{
    return add(key, cls, std::move(reaction), true);
}

int ActionContainer::add(int key, const ZyClass *cls, Action::Reaction reaction, bool fallback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int id = m_nextId++;
    m_entries.push_back(Entry{id, key, cls, std::move(reaction), fallback});
    return id;
}

// An id that is not in the list, such as one already removed, is ignored.
void ActionContainer::removeReaction(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->id == id) {
            m_entries.erase(it);
            return;
        }
}

// Looks at exactly this class, not at its parents, and counts fallbacks too.
bool ActionContainer::hasReaction(int key, const ZyClass *cls) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &e : m_entries)
        if (e.key == key && e.cls == cls)
            return true;
    return false;
}

int ActionContainer::execute(int key, Object &obj, Attribute &attr, Observer *source)
{
    Action::Reaction chosen;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto chain = obj.getClassType()->parentChain();
        // Ordinary reactions anywhere in the chain come before fallbacks.
        for (bool fallback : {false, true}) {
            for (const ZyClass *cls : chain) {
                // The latest registration wins.
                for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
                    if (it->key == key && it->cls == cls && it->fallback == fallback) {
                        // A copy, so the reaction stays callable even if its entry is removed or
                        // the vector reallocates once the mutex is released.
                        chosen = it->reaction;
                        break;
                    }
                // An entry holding an empty function leaves chosen empty, so the search goes on
                // with the next class.
                if (chosen)
                    break;
            }
            if (chosen)
                break;
        }
    }
    // Run outside the registry lock: reactions may register others.
    return chosen ? chosen(obj, attr, source) : int(Action::NotDone);
}

} // namespace Zyv4m8p0i23502t0
