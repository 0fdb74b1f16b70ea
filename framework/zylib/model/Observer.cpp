#include <zylib/model/Observer.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/ThreadLocalStorage.h>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(Observer, BaseNode, u"Observer")

Observer::Observer() = default;

Observer::~Observer()
{
    // Observables we watch forget us; observers watching us are told.
    for (Observer *subject : std::vector<Observer *>(m_subjects))
        subject->rmObserver(this);
    m_subjects.clear();
    rmAllObservers();
}

void Observer::addObserver(Observer *obs, int priority, int token, bool announce)
{
    if (!obs)
        return;
    if (!m_relations)
        m_relations = std::make_unique<ObserverRelations>();
    auto &l = m_relations->observers;
    // Stable by priority: after every entry of the same or a lower number.
    auto pos = std::upper_bound(l.begin(), l.end(), priority,
                                [](int p, const ObserverEntry &e) { return p < e.priority; });
    l.insert(pos, ObserverEntry{obs, priority, token, announce});
    if (announce)
        m_relations->flags |= ObserverRelations::WantsAnnouncements;
    if (std::find(obs->m_subjects.begin(), obs->m_subjects.end(), this) == obs->m_subjects.end())
        obs->m_subjects.push_back(this);
}

void Observer::addObserverToList(bool second, Observer *obs, int priority, int token)
{
    if (!obs)
        return;
    auto &l = second ? parEx()->secondList : parEx()->firstList;
    auto pos = std::upper_bound(l.begin(), l.end(), priority,
                                [](int p, const ObserverEntry &e) { return p < e.priority; });
    l.insert(pos, ObserverEntry{obs, priority, token, false});
    if (std::find(obs->m_subjects.begin(), obs->m_subjects.end(), this) == obs->m_subjects.end())
        obs->m_subjects.push_back(this);
}

bool Observer::rmObserver(Observer *obs, int token)
{
    bool removed = false;
    auto drop = [&](std::vector<ObserverEntry> &l) {
        const auto before = l.size();
        l.erase(std::remove_if(l.begin(), l.end(),
                               [&](const ObserverEntry &e) {
                                   return e.observer == obs && (token == -1 || e.token == token);
                               }),
                l.end());
        removed |= l.size() != before;
    };
    if (m_relations) {
        drop(m_relations->observers);
        const bool anyAnnounce = std::any_of(m_relations->observers.begin(), m_relations->observers.end(),
                                             [](const ObserverEntry &e) { return e.announce; });
        if (!anyAnnounce)
            m_relations->flags &= ~ObserverRelations::WantsAnnouncements;
    }
    if (m_parEx) {
        drop(m_parEx->firstList);
        drop(m_parEx->secondList);
    }
    if (removed) {
        ++m_generation;
        if (!hasObserver(obs))
            obs->unlinkSubject(this);
    }
    return removed;
}

void Observer::unlinkSubject(Observer *subject)
{
    m_subjects.erase(std::remove(m_subjects.begin(), m_subjects.end(), subject), m_subjects.end());
}

void Observer::rmAllObservers()
{
    std::vector<Observer *> all;
    auto collect = [&](const std::vector<ObserverEntry> &l) {
        for (const auto &e : l)
            all.push_back(e.observer);
    };
    if (m_relations)
        collect(m_relations->observers);
    if (m_parEx) {
        collect(m_parEx->firstList);
        collect(m_parEx->secondList);
    }
    if (m_relations)
        m_relations->observers.clear();
    if (m_parEx) {
        m_parEx->firstList.clear();
        m_parEx->secondList.clear();
    }
    ++m_generation;
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (Observer *o : all) {
        o->unlinkSubject(this);
        o->informDelete(this);
    }
}

bool Observer::hasObserver(const Observer *obs) const
{
    auto in = [obs](const std::vector<ObserverEntry> &l) {
        return std::any_of(l.begin(), l.end(), [obs](const ObserverEntry &e) { return e.observer == obs; });
    };
    return (m_relations && in(m_relations->observers)) ||
           (m_parEx && (in(m_parEx->firstList) || in(m_parEx->secondList)));
}

int Observer::numObservers() const
{
    return m_relations ? int(m_relations->observers.size()) : 0;
}

int Observer::numAllObservers() const
{
    int n = numObservers();
    if (m_parEx)
        n += int(m_parEx->firstList.size() + m_parEx->secondList.size());
    return n;
}

ObserverParEx *Observer::parEx()
{
    if (!m_parEx)
        m_parEx = std::make_unique<ObserverParEx>();
    return m_parEx.get();
}

void Observer::updateObservers(Observer *source)
{
    // Keep ourselves alive while observers run: one of them may drop the
    // last other reference.
    SmartPtr<Observer> keep(refCount() > 0 ? this : nullptr);
    if (m_relations && !m_relations->observers.empty()) {
        const std::vector<ObserverEntry> snapshot = m_relations->observers;
        notifySequence(source, snapshot);
    }
    notifyFirstList(source);
    notifySecondList(source);
}

void Observer::notifySecondList(Observer *source)
{
    if (m_parEx && !m_parEx->secondList.empty()) {
        const auto snapshot = m_parEx->secondList;
        notifySequence(source, snapshot);
    }
}

void Observer::notifyFirstList(Observer *source)
{
    if (m_parEx && !m_parEx->firstList.empty()) {
        const auto snapshot = m_parEx->firstList;
        notifySequence(source, snapshot);
    }
}

int Observer::notifySequence(Observer *source, const std::vector<ObserverEntry> &list)
{
    int called = 0;
    const unsigned gen = m_generation;
    for (const ObserverEntry &e : list) {
        // An observer removed by an earlier one is not called any more.
        if (m_generation != gen && !hasObserver(e.observer))
            continue;
        e.observer->changedNotify(this, source);
        ++called;
    }
    return called;
}

void Observer::announceChange(Observer *source)
{
    if (!m_relations || !(m_relations->flags & ObserverRelations::WantsAnnouncements))
        return;
    const std::vector<ObserverEntry> snapshot = m_relations->observers;
    const unsigned gen = m_generation;
    for (const ObserverEntry &e : snapshot) {
        if (!e.announce)
            continue;
        if (m_generation != gen && !hasObserver(e.observer))
            continue;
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
    if (other.m_relations)
        for (const auto &e : other.m_relations->observers)
            addObserver(e.observer, e.priority, e.token, e.announce);
}

// ---- BlockUpdateObservers

namespace {
struct Deferred {
    SmartPtr<Observer> keep; // only for reference-counted observables
    Observer *changed;
    Observer *source;
};
thread_local std::vector<Deferred> t_deferred;
} // namespace

BlockUpdateObservers::BlockUpdateObservers()
{
    ++ThreadLocalStorage::the().getData().notificationWord;
}

BlockUpdateObservers::~BlockUpdateObservers()
{
    ThreadData &tls = ThreadLocalStorage::the().getData();
    if (--tls.notificationWord != 0)
        return;
    // Outermost end: each deferred observable is updated once.
    std::vector<Deferred> due;
    due.swap(t_deferred);
    for (auto &d : due) {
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

void BlockUpdateObservers::defer(Observer *changed, Observer *source)
{
    if (!changed || !isActive())
        return;
    for (auto &d : t_deferred)
        if (d.changed == changed)
            return;
    t_deferred.push_back(Deferred{SmartPtr<Observer>(changed->refCount() > 0 ? changed : nullptr), changed, source});
}

} // namespace Zyv4m8p0i23502t0
