#pragma once
// The action protocol: the program asks the framework to act on an object by
// attaching the action's parameters as notify infos to the object's
// attribute 1 and setting that attribute to an AttrStrings key. Reactions
// are registered per key and class; the reaction of the nearest class in
// the object's class chain runs.
#include <zybase/ZyClass.h>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class Object;
class Attribute;
class Observer;

class Action {
public:
    // What a reaction (and changedNotify) answers.
    enum ExecReturn { Done = 0, NoContainer = 1, NotDone = 2 };
    // The reaction gets the object, its action attribute (with the infos
    // still attached) and the originator.
    using Reaction = std::function<int(Object &obj, Attribute &attr, Observer *source)>;
};

class ActionContainer {
public:
    static ActionContainer &the();
    // Returns an id for removeReaction. A later registration for the same key
    // and class replaces the earlier one while it exists.
    int addReaction(int key, const ZyClass *cls, Action::Reaction reaction);
    // The framework's reaction for a key: taken only when no ordinary
    // reaction answers for the object's class chain.
    int addFallbackReaction(int key, const ZyClass *cls, Action::Reaction reaction);
    void removeReaction(int id);
    bool hasReaction(int key, const ZyClass *cls) const;
    // Runs the ordinary reaction of the nearest class, else the fallback of
    // the nearest class; NotDone when there is none.
    int execute(int key, Object &obj, Attribute &attr, Observer *source);

private:
    struct Entry {
        int id;
        int key;
        const ZyClass *cls;
        Action::Reaction reaction;
        bool fallback = false;
    };
    int add(int key, const ZyClass *cls, Action::Reaction reaction, bool fallback);
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    int m_nextId = 1;
};

// Registers a reaction for the lifetime of a (static) object.
class ActionRegistration {
public:
    ActionRegistration(int key, const ZyClass *cls, Action::Reaction reaction)
        : m_id(ActionContainer::the().addReaction(key, cls, std::move(reaction))) {}
    // A fallback registration (the framework's own reaction).
    struct Fallback {};
    ActionRegistration(Fallback, int key, const ZyClass *cls, Action::Reaction reaction)
        : m_id(ActionContainer::the().addFallbackReaction(key, cls, std::move(reaction))) {}
    ~ActionRegistration() { ActionContainer::the().removeReaction(m_id); }
    ActionRegistration(const ActionRegistration &) = delete;
    ActionRegistration &operator=(const ActionRegistration &) = delete;

private:
    int m_id;
};

} // namespace Zyv4m8p0i23502t0
