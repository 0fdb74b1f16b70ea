/*
 * Carries out what attributes share whatever their value type: reporting changes, redirecting to a
 * cached attribute, and storing flags as text. preTouch() announces a change and touch() reports
 * it, each to the observers first and then to the container. Infos attached to the attribute, the
 * cached link among them, last until the outermost touch() ends. The container set by attachTo()
 * also supplies the name and path.
 */
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>

#include <cstdlib>
#include <new>
#include <utility>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(Attribute, Observer, u"Attribute")

AttrValBase::~AttrValBase() = default;

KeyTable &Attribute::keyTable()
{
    // Never destroyed: attributes of static objects may be written late.
    static KeyTable *t = new KeyTable{{KeyName, u"name"}, {KeyType, u"type"}, {KeyValue, u"value"}, {KeyFlags, u"flags"}};
    return *t;
}

Attribute::Attribute(int createType, const Attribute *templ) : m_createType(createType)
{
    // Only the flags are taken over here, not the value, and Marked is left behind with the
    // template.
    if (templ)
        m_flags = templ->m_flags & ~unsigned(Marked);
}

Attribute::~Attribute() = default;

AttrValBase *Attribute::currentAttrVal() const
{
    // The flag merely saves the lookup in the common case. touch() can remove the info while the
    // flag stays set, so a failed lookup is normal and falls back to the own value.
    if (m_cachedPending) {
        if (auto *info = lookupNotifyInfo<CachedAttributeInfo>())
            if (Attribute *cached = info->getCachedAttribute(); cached && cached != this)
                return cached->valueHolder();
    }
    return valueHolder();
}

void Attribute::setCachedAttribute(Attribute *cache)
{
    // The old link goes first, so at most one is attached. Null or the attribute itself then
    // simply ends the redirection.
    if (auto *old = lookupNotifyInfo<CachedAttributeInfo>())
        removeNotifyInfo(old, true);
    if (!cache || cache == this) {
        m_cachedPending = false;
        return;
    }
    addNotifyInfo(new CachedAttributeInfo(cache));
    m_cachedPending = true;
}

bool Attribute::isObservingBlocked() const
{
    // The thread's word is tested first: while it is zero the answer is false, even with m_blocked
    // set.
    return ThreadLocalStorage::the().getData().notificationWord != 0 &&
           (m_blocked || BlockUpdateObservers::isActive());
}

void Attribute::deferUpdate(Observer *originator)
{
    if (!m_blocked)
        BlockUpdateObservers::defer(this, originator);
}

void Attribute::preTouch(Observer *originator, void *ptr)
{
    // Saved and put back because an observer may start another change on this attribute; the outer
    // call then finds its own pointer again.
    void *old = m_touchData;
    m_touchData = ptr;
    announceChange(originator);
    if (m_container)
        m_container->attributeToChange(this, originator);
    m_touchData = old;
}

void Attribute::touch(Observer *originator, void *ptr)
{
    // Holds the attribute while observers run, since one of them may release the last reference.
    // With a count of zero no reference is taken, because dropping it again could delete an object
    // that no SmartPtr owns.
    SmartPtr<Attribute> keep(refCount() > 0 ? this : nullptr);
    void *old = m_touchData;
    m_touchData = ptr;
    // Moves m_changedSinceTouch into m_touchChanged, clears it before any observer runs, and keeps
    // the previous m_touchChanged for restoring. With true and false before, they become false and
    // true.
    const bool oldChanged = std::exchange(m_touchChanged, std::exchange(m_changedSinceTouch, false));
    ++m_touchDepth;
    updateObservers(originator);
    if (m_container)
        m_container->attributeChanged(this, originator);
    --m_touchDepth;
    m_touchChanged = oldChanged;
    m_touchData = old;
    // The infos attached for this change are done with.
    if (m_touchDepth == 0)
        removeNotifyInfos(true);
}

AttrContainer *Attribute::getLocation(int) const
{
    return m_container;
}

bool Attribute::setLocation(AttrContainer *)
{
    return false;
}

void Attribute::attachTo(AttrContainer *container, int number)
{
    m_container = container;
    m_number = number;
}

String Attribute::getName() const
{
    if (m_container)
        return m_container->attributeName(m_number);
    return String();
}

String Attribute::inqObjPath() const
{
    String path;
    if (m_container)
        path = m_container->inqObjPath();
    // Gives "path.name"; without a container both parts are empty and only "." remains.
    path << u"." << getName();
    // (Object::inqObserver reads this form back.)
    return path;
}

int Attribute::writeTo(std::ostream &out, WriteContextBase *ctx) const
{
    // Marked is never stored. Flags of zero write no line at all, so a reader then keeps the flags
    // it already had.
    const unsigned persistentFlags = m_flags & ~unsigned(Marked);
    if (persistentFlags != 0 && !(ModelOutFormat::getOutFormat(ctx) & ModelOutFormat::ValuesOnly))
        out << "\n" << keyTable().tokenToKey(KeyFlags).toUtf8() << " " << persistentFlags;
    return out ? 0 : RC_WRITE_FAILED;
}

int Attribute::readFrom(std::istream &in, ReadContextBase *ctx)
{
    ModelInFormat *reader = ctx ? ctx->currentReader() : nullptr;
    // This also covers a null `ctx`, so the code below can use `ctx` unchecked.
    if (!reader)
        return RC_MISSING_ARGUMENT;
    if (keyTable().keyToToken(reader->keyword()) == KeyFlags) {
        int f = 0;
        if (!DataInFormat<int>::get(in, f))
            return RC_WRONG_FORMAT;
        // Replaces the whole set of flags, which also clears a Marked set earlier. After a failed
        // read the old flags remain.
        m_flags = unsigned(f) & ~unsigned(Marked);
        return 0;
    }
    // An unknown key (written by a newer program): skip its value.
    ctx->warnings.push_back(String(u"unknown key ") + reader->keyword());
    return reader->skipValue() ? RC_SKIPPED : RC_WRONG_FORMAT;
}

Observer *Attribute::lookupObject(const String &)
{
    return nullptr;
}

} // namespace Zyv4m8p0i23502t0
