/*
 * Links observers to the observables they watch and delivers change notifications across threads.
 * Each link is held on both sides, as an entry in the observable's lists and as the observable in
 * the observer's m_subjects, and one process-wide lock guards both. Notifications work on copies
 * of the lists and call observers with that lock released, so an observer may add or remove links
 * meanwhile. A CallScope records each running call in its target, which lets removal and
 * destruction wait for calls on other threads. BlockUpdateObservers collects updates per thread
 * and delivers them when the outermost block ends.
 */
#include <zylib/model/Observer.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/ThreadLocalStorage.h>

#include <zylib/model/AllocMain.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(Observer, BaseNode, u"Observer")

namespace {
// Guards every observer list, subject list and call record. Never
// destroyed: static observers may unlink after static destruction began.
std::mutex &linkMutex()
{
    static auto *m = new std::mutex;
    return *m;
}
std::condition_variable &callEnded()
{
    // One condition serves all observers, so each waiter checks its own calls again after waking.
    static auto *cv = new std::condition_variable;
    return *cv;
}

void insertByPriority(std::vector<ObserverEntry> &l, const ObserverEntry &e)
{
    // Stable by priority: after every entry of the same or a lower number.
    auto pos = std::upper_bound(l.begin(), l.end(), e.priority,
                                [](int p, const ObserverEntry &x) { return p < x.priority; });
    // With priorities 1, 5, 5, 9 a new 5 goes in before the 9. The search needs a sorted list,
    // which holds because entries are inserted only here.
    l.insert(pos, e);
}
} // namespace

// Records a call into `target` by `subject` on this thread for its duration.
// The constructor runs with the link lock held.
class Observer::CallScope {
public:
    CallScope(Observer *target, const Observer *subject) : m_target(target), m_subject(subject)
    {
        // The record holds the address of m_targetGone, so a scope must stay where it was built;
        // hence it cannot be copied.
        m_target->m_calls.push_back(Call{subject, std::this_thread::get_id(), &m_targetGone});
    }
    // Takes the link lock itself, so a scope that holds a call must not end while its thread has
    // that lock: the mutex is not recursive.
    ~CallScope()
    {
        {
            std::lock_guard<std::mutex> g(linkMutex());
            // The target was destroyed during the call and its call list went with it, so there is
            // nothing left to take out.
            if (m_targetGone)
                return;
            auto &calls = m_target->m_calls;
            const auto me = std::this_thread::get_id();
            // Searched from the back, because nested calls from the same subject on this thread
            // leave equal records and the innermost ends first.
            for (auto it = calls.rbegin(); it != calls.rend(); ++it)
                if (it->subject == m_subject && it->thread == me) {
                    // The base of a reverse iterator lies one element further on; stepping once
                    // more first makes it point at the record found.
                    calls.erase(std::next(it).base());
                    break;
                }
        }
        callEnded().notify_all();
    }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

private:
    Observer *m_target;
    const Observer *m_subject;
    bool m_targetGone = false;
};

Observer::Observer() = default;

// Unlinking comes first so that no new call can begin, and calls on other threads are waited for.
// The calls still recorded at the end are those further up this thread's own stack.
Observer::~Observer()
{
    stopObserving();
    rmAllObservers();
    // An observer may let go of its last reference inside its own
    // changedNotify: the calls still open on this thread must not touch it.
    std::lock_guard<std::mutex> g(linkMutex());
    for (const Call &c : m_calls)
        *c.targetGone = true;
}

void Observer::stopObserving()
{
    {
        // Observables we watch forget us.
        std::lock_guard<std::mutex> g(linkMutex());
        for (Observer *subject : m_subjects) {
            // Drops the entries under every token. dropLocked does not touch m_subjects, so the
            // loop may run over it.
            subject->dropLocked(this, -1);
            ++subject->m_generation;
        }
        m_subjects.clear();
    }
    // Waits for calls from any subject, after the block above has released the lock that the wait
    // takes itself.
    waitForCallsElsewhere(nullptr);
}

bool Observer::isCalledElsewhereLocked(const Observer *subject) const
{
    const auto me = std::this_thread::get_id();
    // Calls on the calling thread do not count: they cannot end before this function returns, so
    // waiting for them would block forever.
    return std::any_of(m_calls.begin(), m_calls.end(), [&](const Call &c) {
        return c.thread != me && (!subject || c.subject == subject);
    });
}

void Observer::waitForCallsElsewhere(const Observer *subject)
{
    std::unique_lock<std::mutex> g(linkMutex());
    // Without such a call the model locks stay held; they are given up only for a real wait.
    if (!isCalledElsewhereLocked(subject))
        return;
    // The call may need a model lock this thread holds: give them all up
    // while waiting (taken back in the order they were held).
    g.unlock();
    ReleaseAllocMain release;
    g.lock();
    // The condition is tested before sleeping, so a call that ended while the lock was released is
    // not missed.
    callEnded().wait(g, [&] { return !isCalledElsewhereLocked(subject); });
}

// The same observer may be entered several times, for instance under different tokens, and is then
// called once per entry.
void Observer::addObserver(Observer *obs, int priority, int token, bool announce)
{
    if (!obs)
        return;
    std::lock_guard<std::mutex> g(linkMutex());
    if (!m_relations)
        m_relations = std::make_unique<ObserverRelations>();
    insertByPriority(m_relations->observers, ObserverEntry{obs, priority, token, announce});
    if (announce)
        m_relations->flags |= ObserverRelations::WantsAnnouncements;
    // The observable is noted once however many entries exist, so unlinking has a single place to
    // clear.
    if (std::find(obs->m_subjects.begin(), obs->m_subjects.end(), this) == obs->m_subjects.end())
        obs->m_subjects.push_back(this);
}

void Observer::addObserverToList(bool second, Observer *obs, int priority, int token)
{
    if (!obs)
        return;
    std::lock_guard<std::mutex> g(linkMutex());
    if (!m_parEx)
        m_parEx = std::make_unique<ObserverParEx>();
    insertByPriority(second ? m_parEx->secondList : m_parEx->firstList, ObserverEntry{obs, priority, token, false});
    if (std::find(obs->m_subjects.begin(), obs->m_subjects.end(), this) == obs->m_subjects.end())
        obs->m_subjects.push_back(this);
}

// Needs the link lock held. It clears this side only; the caller takes this observable out of
// obs->m_subjects once no entry is left.
bool Observer::dropLocked(Observer *obs, int token)
{
    bool removed = false;
    auto drop = [&](std::vector<ObserverEntry> &l) {
        const auto before = l.size();
        l.erase(std::remove_if(l.begin(), l.end(),
                               [&](const ObserverEntry &e) {
                                   // Token -1 stands for all entries of the observer; any other
                                   // value drops just the entries made with it.
                                   return e.observer == obs && (token == -1 || e.token == token);
                               }),
                l.end());
        removed |= l.size() != before;
    };
    if (m_relations) {
        drop(m_relations->observers);
        // Recomputed from what remains, as another observer, or another entry of the same one, may
        // still want announcements.
        const bool anyAnnounce = std::any_of(m_relations->observers.begin(), m_relations->observers.end(),
                                             [](const ObserverEntry &e) { return e.announce; });
        if (!anyAnnounce)
            m_relations->flags &= ~ObserverRelations::WantsAnnouncements;
    }
    if (m_parEx) {
        drop(m_parEx->firstList);
        drop(m_parEx->secondList);
    }
    return removed;
}

// While entries under other tokens remain, the link stays and nothing is waited for. After the
// last one is gone, no other thread is inside obs on behalf of this observable when the function
// returns.
bool Observer::rmObserver(Observer *obs, int token)
{
    bool gone = false;
    {
        std::lock_guard<std::mutex> g(linkMutex());
        if (!dropLocked(obs, token))
            return false;
        // Tells a running announceChange that its copy of the list may name observers that have
        // left.
        ++m_generation;
        if (!hasObserverLocked(obs)) {
            obs->unlinkSubject(this);
            gone = true;
        }
    }
    // A notification another thread has begun may still be inside obs.
    if (gone)
        obs->waitForCallsElsewhere(this);
    return true;
}

void Observer::unlinkSubject(Observer *subject)
{
    m_subjects.erase(std::remove(m_subjects.begin(), m_subjects.end(), subject), m_subjects.end());
}

void Observer::rmAllObservers()
{
    std::vector<Observer *> all;
    std::vector<std::unique_ptr<CallScope>> calls;
    {
        std::lock_guard<std::mutex> g(linkMutex());
        auto collect = [&](std::vector<ObserverEntry> &l) {
            for (const auto &e : l)
                all.push_back(e.observer);
            l.clear();
        };
        if (m_relations)
            collect(m_relations->observers);
        if (m_parEx) {
            collect(m_parEx->firstList);
            collect(m_parEx->secondList);
        }
        ++m_generation;
        // An observer may stand in several lists or several times in one. Sorting by address puts
        // equal pointers side by side so that each is informed once; priorities play no part here.
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        for (Observer *o : all) {
            o->unlinkSubject(this);
            // informDelete below is a call into o: o's destructor waits for it.
            calls.push_back(std::make_unique<CallScope>(o, this));
        }
    }
    // Runs without the link lock, so informDelete may itself add or remove links.
    for (size_t i = 0; i < all.size(); ++i) {
        all[i]->informDelete(this);
        // Ends this record at once, so a thread waiting to destroy the observer need not wait for
        // the rest of the loop.
        calls[i].reset();
    }
}

bool Observer::hasObserverLocked(const Observer *obs) const
{
    auto in = [obs](const std::vector<ObserverEntry> &l) {
        return std::any_of(l.begin(), l.end(), [obs](const ObserverEntry &e) { return e.observer == obs; });
    };
    // Searches all three lists, since a link in any of them keeps the observer attached.
    return (m_relations && in(m_relations->observers)) ||
           (m_parEx && (in(m_parEx->firstList) || in(m_parEx->secondList)));
}

bool Observer::hasObserver(const Observer *obs) const
{
    std::lock_guard<std::mutex> g(linkMutex());
    return hasObserverLocked(obs);
}

int Observer::numObservers() const
{
    std::lock_guard<std::mutex> g(linkMutex());
    return m_relations ? int(m_relations->observers.size()) : 0;
}

int Observer::numAllObservers() const
{
    std::lock_guard<std::mutex> g(linkMutex());
    // Counts entries, not observers: one entered in the main list and in the first list counts
    // twice.
    int n = m_relations ? int(m_relations->observers.size()) : 0;
    if (m_parEx)
        n += int(m_parEx->firstList.size() + m_parEx->secondList.size());
    return n;
}

std::vector<ObserverEntry> Observer::observerSnapshot() const
{
    std::lock_guard<std::mutex> g(linkMutex());
    return m_relations ? m_relations->observers : std::vector<ObserverEntry>();
}

bool Observer::wantsAnnouncements() const
{
    std::lock_guard<std::mutex> g(linkMutex());
    return m_relations && (m_relations->flags & ObserverRelations::WantsAnnouncements) &&
           !m_relations->observers.empty();
}

ObserverParEx *Observer::parEx()
{
    std::lock_guard<std::mutex> g(linkMutex());
    if (!m_parEx)
        m_parEx = std::make_unique<ObserverParEx>();
    return m_parEx.get();
}

void Observer::updateObservers(Observer *source)
{
    // Keep ourselves alive while observers run: one of them may drop the
    // last other reference.
    SmartPtr<Observer> keep(refCount() > 0 ? this : nullptr);
    // Each list is copied just before its turn: main, then first, then second. An observer called
    // from the main list can therefore still change who is called from the other two.
    const std::vector<ObserverEntry> snapshot = observerSnapshot();
    if (!snapshot.empty())
        notifySequence(source, snapshot);
    notifyFirstList(source);
    notifySecondList(source);
}

void Observer::notifySecondList(Observer *source)
{
    notifyExtraList(source, &ObserverParEx::secondList);
}

void Observer::notifyFirstList(Observer *source)
{
    notifyExtraList(source, &ObserverParEx::firstList);
}

void Observer::notifyExtraList(Observer *source, std::vector<ObserverEntry> ObserverParEx::*list)
{
    std::vector<ObserverEntry> snapshot;
    {
        std::lock_guard<std::mutex> g(linkMutex());
        if (m_parEx)
            snapshot = (*m_parEx).*list;
    }
    if (!snapshot.empty())
        notifySequence(source, snapshot);
}

int Observer::notifySequence(Observer *source, const std::vector<ObserverEntry> &list)
{
    return notifySequenceAs(this, source, list);
}

// Observers are told that `changed` changed, while membership is tested and the call recorded for
// this observable. The result is the number of observers called, not their answers.
int Observer::notifySequenceAs(Observer *changed, Observer *source, const std::vector<ObserverEntry> &list)
{
    int called = 0;
    for (const ObserverEntry &e : list) {
        // Declared outside the locked block so that it ends after the lock is released; its
        // destructor locks again.
        std::optional<CallScope> call;
        {
            std::lock_guard<std::mutex> g(linkMutex());
            // An observer removed since the list was copied (by an earlier
            // one or by another thread) is not called any more.
            if (!hasObserverLocked(e.observer))
                continue;
            call.emplace(e.observer, this);
        }
        e.observer->changedNotify(changed, source);
        ++called;
    }
    return called;
}

void Observer::announceChange(Observer *source)
{
    std::vector<ObserverEntry> snapshot;
    unsigned gen = 0;
    {
        std::lock_guard<std::mutex> g(linkMutex());
        if (!m_relations || !(m_relations->flags & ObserverRelations::WantsAnnouncements))
            return;
        snapshot = m_relations->observers;
        // Taken under the same lock as the copy, so an equal number later means that nobody has
        // been removed since.
        gen = m_generation;
    }
    for (const ObserverEntry &e : snapshot) {
        if (!e.announce)
            continue;
        std::optional<CallScope> call;
        {
            std::lock_guard<std::mutex> g(linkMutex());
            // The lists are searched only after a removal. A new observer does not raise the
            // number, as it is not in the copy anyway.
            if (m_generation != gen && !hasObserverLocked(e.observer))
                continue;
            call.emplace(e.observer, this);
        }
        e.observer->toChangeNotify(this, source);
    }
}

int Observer::changedNotify(Observer *, Observer *)
{
    return NotDone;
}

void Observer::toChangeNotify(Observer *, Observer *)
{
}

void Observer::informDelete(Observer *)
{
}

void Observer::addNotifyInfo(ObserverInfo *info)
{
    if (info)
        m_infos.emplace_back(info);
}

// Returns the first attached info of the class or one derived from it. The list keeps its
// reference, so the pointer may dangle once the infos are removed.
ObserverInfo *Observer::lookupNotifyInfo(const ZyClass *cls) const
{
    for (const auto &i : m_infos)
        if (i && i->isKindOf(cls))
            return i.get();
    return nullptr;
}

bool Observer::removeNotifyInfo(ObserverInfo *info, bool release)
{
    for (auto it = m_infos.begin(); it != m_infos.end(); ++it) {
        if (it->get() == info) {
            if (!release)
                info->addRef(); // the caller keeps it: hand over our reference
            m_infos.erase(it);
            return true;
        }
    }
    return false;
}

void Observer::removeNotifyInfos(bool keepCached)
{
    if (!keepCached) {
        m_infos.clear();
        return;
    }
    ObserverInfoList kept;
    // Goes through a new list, so the infos that stay keep their order.
    for (auto &i : m_infos)
        if (i && i->isKindOf(CachedAttributeInfo::Class()))
            kept.push_back(i);
    m_infos.swap(kept);
}

void Observer::copyNotifyInfos(const Observer &from)
{
    for (const auto &i : from.m_infos)
        m_infos.push_back(i);
}

String Observer::getName() const
{
    return String();
}

String Observer::inqObjPath() const
{
    return getName();
}

AttrContainer *Observer::getLocation(int) const
{
    return nullptr;
}

void Observer::copyFrom(const Observer &other)
{
    // Covers the main list only, not the first and second lists. The copy has released the link
    // lock by the time addObserver takes it.
    for (const auto &e : other.observerSnapshot())
        addObserver(e.observer, e.priority, e.token, e.announce);
}

// ---- BlockUpdateObservers

namespace {
struct Deferred {
    SmartPtr<Observer> keep; // only for reference-counted observables
    // Not owned: an observable without reference counting has to outlive the outermost block.
    Observer *changed;
    Observer *source;
};
thread_local std::vector<Deferred> t_deferred;
} // namespace

BlockUpdateObservers::BlockUpdateObservers()
{
    // Counts nested blocks of this thread: two nested ones give 1, 2, 1, 0, and only the step to 0
    // delivers the updates.
    ++ThreadLocalStorage::the().getData().notificationWord;
}

BlockUpdateObservers::~BlockUpdateObservers()
{
    ThreadData &tls = ThreadLocalStorage::the().getData();
    if (--tls.notificationWord != 0)
        return;
    // Outermost end: each deferred observable is updated once.
    std::vector<Deferred> due;
    // Emptied before delivery, because an observer may open a block of its own and defer again
    // while this loop runs.
    due.swap(t_deferred);
    for (auto &d : due) {
        // An attribute is brought up to date through touch; any other observable calls its
        // observers directly.
        if (auto *attr = classCast<Attribute>(d.changed))
            attr->touch(d.source, nullptr);
        else
            d.changed->updateObservers(d.source);
    }
}

bool BlockUpdateObservers::isActive()
{
    return ThreadLocalStorage::the().getData().notificationWord != 0;
}

// Outside a block nothing is recorded, so the caller has to update the observers itself.
void BlockUpdateObservers::defer(Observer *changed, Observer *source)
{
    if (!changed || !isActive())
        return;
    // A repeated change is dropped, so the first source is the one reported and delivery follows
    // the order of first changes.
    for (auto &d : t_deferred)
        if (d.changed == changed)
            return;
    t_deferred.push_back(Deferred{SmartPtr<Observer>(changed->refCount() > 0 ? changed : nullptr), changed, source});
}

} // namespace Zyv4m8p0i23502t0
