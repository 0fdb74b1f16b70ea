#pragma once
// Typed observable values owned by an AttrContainer. Every change runs the
// same sequence: announce (observers may veto), store, touch (observers are
// told, then the container). Reads go through currentAttrVal, so a pending
// cached attribute (an uncommitted edit) is read instead of the own value.
#include <zylib/model/KeyTable.h>
#include <zylib/model/ModelFormat.h>
#include <zylib/model/Observer.h>
#include <zylib/model/ResultCodes.h>

namespace Zyv4m8p0i23502t0 {

class AttrContainer;

// Polymorphic value holder of an attribute.
class AttrValBase {
public:
    virtual ~AttrValBase();
};

template <typename T>
class AttrVal : public AttrValBase {
public:
    AttrVal() : value() {}
    explicit AttrVal(const T &v) : value(v) {}
    T value;
};

class Attribute : public Observer {
    ZYLIB_CLASS(Attribute)
public:
    // Keys of the text form; token 3 is the value key.
    enum KeyToken { KeyName = 1, KeyType = 2, KeyValue = 3, KeyFlags = 4 };
    static KeyTable &keyTable();

    // Flag bits of an attribute.
    enum Flags {
        Persistent = 0x1, // written to workspace files
        ReadOnly = 0x2,   // refused by assignFrom (user input)
        Hidden = 0x4,     // not shown in property lists
        Marked = 0x8,     // selected for writing (WriteContextBase::isWriteOnlyMarked)
    };

    explicit Attribute(int createType = 0, const Attribute *templ = nullptr);
    ~Attribute() override;

    // ---- values (type-independent forms)
    virtual AttrValBase *valueHolder() const = 0;
    AttrValBase *currentAttrVal() const;
    virtual Attribute *duplicate(int createType, bool plain) const = 0;
    virtual void copyValue(const Observer *other) = 0;
    virtual bool isEqualValue(const Observer *other) const = 0;
    virtual bool isDifferentValue(const Observer *other) const { return !isEqualValue(other); }
    virtual String getValueString() const = 0;
    // Sets the value from a text; 0 on success, 31 when it does not parse,
    // 26 for a read-only attribute.
    virtual int assignFrom(const String &text, Observer *originator = nullptr, void *ptr = nullptr) = 0;
    // Sets the value from a text without announcing or notifying (readers
    // that fill a record from stored settings); 0, or 31 when it does not
    // parse.
    virtual int assignQuietly(const String &text) = 0;
    virtual int readValueFrom(std::istream &in, ReadContextBase *ctx) = 0;

    // ---- change sequence
    // Announces a change to observers that asked for announcements.
    void preTouch(Observer *originator, void *ptr);
    // Tells the observers and the container that the value changed. Notify
    // infos attached for the change are dropped at the end.
    virtual void touch(Observer *originator = nullptr, void *ptr = nullptr);
    // The pointer passed to the touch being delivered (null outside).
    void *touchData() const { return m_touchData; }
    // Whether the touch being delivered follows a write that gave the
    // attribute a different value (false for a touch alone, or a write of
    // the value it had).
    bool touchChangedValue() const { return m_touchChanged; }

    // ---- cached attribute (uncommitted edit)
    bool isCachedAttributePending() const { return m_cachedPending; }
    void setIsCachedAttributePending(bool on) { m_cachedPending = on; }
    // Attaches `cache` as the value source until the next store.
    void setCachedAttribute(Attribute *cache);

    // ---- blocking
    // True when observer updates are held back on this thread: inside a
    // BlockUpdateObservers scope, or for this attribute while a scope runs
    // and its own block flag is set.
    bool isObservingBlocked() const;
    void setObservingBlocked(bool on) { m_blocked = on; }
    bool hasOwnBlock() const { return m_blocked; }

    // ---- place in the container
    AttrContainer *getLocation(int token = -1) const override;
    virtual bool setLocation(AttrContainer *container);
    int getNumber() const { return m_number; }
    String getName() const override;
    String inqObjPath() const override;
    int getCreateType() const { return m_createType; }
    unsigned getFlags() const { return m_flags; }
    void setFlags(unsigned f) { m_flags = f; }
    bool hasFlag(unsigned f) const { return (m_flags & f) != 0; }

    // ---- text form
    // Writes the keys after the value (flags when set); 0, or 17 when the
    // stream failed.
    virtual int writeTo(std::ostream &out, WriteContextBase *ctx) const;
    // Handles the current keyword of the context's reader: known keys are
    // read, unknown ones skipped with result 23 (skipped, not an error).
    virtual int readFrom(std::istream &in, ReadContextBase *ctx);
    virtual Observer *lookupObject(const String &path);

protected:
    // Stores the deferred update when a BlockUpdateObservers scope is active.
    void deferUpdate(Observer *originator);
    // A write is about to store a value; `differs` when it is not the one
    // held. The next touch tells its observers so (touchChangedValue).
    void noteWrite(bool differs) { m_changedSinceTouch = m_changedSinceTouch || differs; }
    int m_createType;

private:
    friend class AttrContainer;
    void attachTo(AttrContainer *container, int number);
    AttrContainer *m_container = nullptr;
    int m_number = -1;
    unsigned m_flags = 0;
    bool m_cachedPending = false;
    bool m_blocked = false;
    bool m_changedSinceTouch = false;
    bool m_touchChanged = false;
    int m_touchDepth = 0;
    void *m_touchData = nullptr;
};

} // namespace Zyv4m8p0i23502t0
