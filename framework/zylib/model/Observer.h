#pragma once
// Observables and observers. An Observer is both: others register with it
// (addObserver) and are told about its changes in priority order
// (changedNotify), and before a change when they asked for announcements
// (toChangeNotify). Links are two-way, so destroying either side unlinks it.
// Model observers run on the thread that changes the model, under the
// model-context lock.
//
// Threads: the registrations of all observers are guarded by one
// process-wide lock, held only while lists are read or changed, never while
// an observer runs. Any thread may add or remove observers while another
// notifies. Once rmObserver (or the observer's destructor) has returned, the
// observer is not called any more: it waits, with this thread's model locks
// given up, for a call into the observer that another thread has already
// begun. An observer that another thread may be calling should therefore
// unregister before the members its changedNotify uses are destroyed
// (stopObserving in the derived destructor).
#include <zybase/BaseNode.h>
#include <zybase/String.h>
#include <zylib/model/ClassDecl.h>
#include <zylib/model/ObserverInfo.h>

#include <memory>
#include <thread>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class Observer;
class AttrContainer;

// One registration of an observer with an observable.
struct ObserverEntry {
    Observer *observer = nullptr;
    int priority = 50; // lower runs first; equal priorities in registration order
    int token = 0;     // the observer's own tag for this registration
    bool announce = false; // also told before changes (toChangeNotify)
};

// The observable side: flag word and the observer list.
struct ObserverRelations {
    enum Flags { WantsAnnouncements = 4 };
    int flags = 0;
    std::vector<ObserverEntry> observers;
};

// Extended parameter block: two further lists told after the main one.
struct ObserverParEx {
    std::vector<ObserverEntry> firstList;
    std::vector<ObserverEntry> secondList;
};

class Observer : public BaseNode {
    ZYLIB_CLASS(Observer)
public:
    // Results of changedNotify (Action::ExecReturn).
    enum ExecReturn { Done = 0, NoContainer = 1, NotDone = 2 };

    Observer();
    Observer(const Observer &) = delete;
    Observer &operator=(const Observer &) = delete;
    ~Observer() override;

    // ---- the observable side
    void addObserver(Observer *obs, int priority = 50, int token = 0, bool announce = false);
    // Removes the registrations of `obs` (token -1: all of them).
    bool rmObserver(Observer *obs, int token = -1);
    void rmAllObservers();
    bool hasObserver(const Observer *obs) const;
    int numObservers() const;
    int numAllObservers() const;
    // The relation block itself (no lock: for the thread that owns both sides).
    ObserverRelations *relations() const { return m_relations.get(); }
    // A copy of the main list, and whether an entry asked for announcements.
    std::vector<ObserverEntry> observerSnapshot() const;
    bool wantsAnnouncements() const;
    // The extended block, made on first use.
    ObserverParEx *parEx();
    bool hasParEx() const { return m_parEx != nullptr; }
    void addObserverToList(bool second, Observer *obs, int priority = 50, int token = 0);

    // Tells every observer: main list, then the first and second lists.
    virtual void updateObservers(Observer *source);
    virtual void notifySecondList(Observer *source);
    virtual void notifyFirstList(Observer *source);
    // Tells the observers of `list` that `this` changed, in priority order.
    // An observer removed during the sequence is not called any more. Returns
    // the number of observers called.
    int notifySequence(Observer *source, const std::vector<ObserverEntry> &list);
    // The same with another observable named as the changed one (a container
    // passing on a change of one of its attributes).
    int notifySequenceAs(Observer *changed, Observer *source, const std::vector<ObserverEntry> &list);
    // Announces a change to the observers that asked for it.
    void announceChange(Observer *source);

    // ---- the observer side
    // `changed` has changed; `source` is the originator (may be null).
    virtual int changedNotify(Observer *changed, Observer *source);
    // `changed` is about to change; attach InfoFailed to it to refuse.
    virtual void toChangeNotify(Observer *changed, Observer *source);
    // The observable is going away: the observer must forget it.
    virtual void informDelete(Observer *dying);

    // ---- notify infos
    void addNotifyInfo(ObserverInfo *info);
    // The first attached info whose class derives from `cls`, or null.
    ObserverInfo *lookupNotifyInfo(const ZyClass *cls) const;
    template <typename T>
    T *lookupNotifyInfo() const { return static_cast<T *>(lookupNotifyInfo(T::Class())); }
    bool removeNotifyInfo(ObserverInfo *info, bool release = true);
    // Removes every info (with `keepCached` the CachedAttributeInfo stays).
    void removeNotifyInfos(bool keepCached);
    void copyNotifyInfos(const Observer &from);
    const ObserverInfoList &notifyInfos() const { return m_infos; }

    // ---- identity
    virtual String getName() const;
    virtual String inqObjPath() const;
    virtual Observer *inqObserver() { return this; }
    // The container this observable belongs to (attributes: their object).
    virtual AttrContainer *getLocation(int token = -1) const;

    // Copies the other's observer registrations (not its infos).
    virtual void copyFrom(const Observer &other);

    // Leaves every observable this one is registered with and waits for
    // calls other threads have begun into it. Derived destructors of
    // observers that other threads notify call it first.
    void stopObserving();

private:
    struct Call {
        const Observer *subject;
        std::thread::id thread;
        bool *targetGone; // set when the observer is destroyed inside the call
    };
    class CallScope;
    bool dropLocked(Observer *obs, int token);
    void notifyExtraList(Observer *source, std::vector<ObserverEntry> ObserverParEx::*list);
    bool hasObserverLocked(const Observer *obs) const;
    bool isCalledElsewhereLocked(const Observer *subject) const;
    void waitForCallsElsewhere(const Observer *subject);
    void unlinkSubject(Observer *subject);
    std::unique_ptr<ObserverRelations> m_relations;
    std::unique_ptr<ObserverParEx> m_parEx;
    std::vector<Observer *> m_subjects; // observables this one is registered with
    ObserverInfoList m_infos;
    unsigned m_generation = 0; // changes whenever a registration goes away
    std::vector<Call> m_calls;  // calls into this observer in progress
};

// Collects observer updates on this thread: attributes touched inside the
// scope notify once, at the end of the outermost scope.
class BlockUpdateObservers {
public:
    BlockUpdateObservers();
    ~BlockUpdateObservers();
    BlockUpdateObservers(const BlockUpdateObservers &) = delete;
    BlockUpdateObservers &operator=(const BlockUpdateObservers &) = delete;
    static bool isActive();
    // Records an observable whose update is due at the end.
    static void defer(Observer *changed, Observer *source);
};

} // namespace Zyv4m8p0i23502t0
