#pragma once
// Attribute templates: Attr<T> holds a value of T; CustAttr<T> also names
// the container it reports as its owner. What depends on T comes from
// AttrTraits<T> (AttrTraits.h); the framework's instances are listed at the
// end.
#include <zylib/model/AttrTraits.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/ThreadLocalStorage.h>

namespace Zyv4m8p0i23502t0 {


template <typename T>
class Attr : public Attribute {
public:
    using ValueType = T;
    using Traits = AttrTraits<T>;
    static ZyClass *Class()
    {
        static ZyClass s_record(Traits::className, Attribute::Class(), getResourceModule());
        return &s_record;
    }
    ZyClass *getClassType() const override { return Class(); }

    explicit Attr(int createType = 0, const Attribute *templ = nullptr)
        : Attribute(createType, templ), m_val(new AttrVal<T>(Traits::defaultValue()))
    {
        if (templ)
            copyValue(templ);
    }
    ~Attr() override { delete m_val; }

    AttrValBase *valueHolder() const override { return m_val; }
    // The current value (a pending cached attribute's when there is one).
    const T &getValue() const { return static_cast<AttrVal<T> *>(currentAttrVal())->value; }
    const T &value() const { return getValue(); }
    operator const T &() const { return getValue(); }

    Attribute *duplicate(int createType, bool plain) const override;

    void copyValue(const Observer *other) override
    {
        if (!other)
            return;
        if (auto *same = classCast<const Attr<T>>(other)) {
            current() = same->getValue();
            return;
        }
        if (auto *attr = classCast<const Attribute>(other)) {
            T v = Traits::defaultValue();
            if (Traits::fromText(attr->getValueString(), v))
                current() = v;
        }
    }
    bool isEqualValue(const Observer *other) const override
    {
        auto *same = classCast<const Attr<T>>(other);
        return same && Traits::equal(getValue(), same->getValue());
    }
    String getValueString() const override { return Traits::toText(getValue()); }

    // Announces, stores and touches. False when an observer vetoed.
    virtual bool setValue(const T &v, Observer *originator = nullptr, void *ptr = nullptr)
    {
        ThreadData &tls = ThreadLocalStorage::the().getData();
        // While notifications are blocked nothing is announced; the touch
        // is deferred until the block ends.
        if (tls.notificationWord != 0) {
            clearPendingCache();
            noteWrite(!Traits::equal(m_val->value, v));
            m_val->value = v;
            deferUpdate(originator);
            return true;
        }
        if (announce(v, originator, ptr))
            return false;
        noteWrite(!Traits::equal(m_val->value, v));
        m_val->value = v;
        touch(originator, ptr);
        return true;
    }
    // Stores without announcement or veto, then touches.
    virtual void storeValue(const T &v, Observer *originator = nullptr, void *ptr = nullptr)
    {
        preTouch(originator, ptr);
        noteWrite(!Traits::equal(current(), v));
        current() = v;
        touch(originator, ptr);
    }
    // Stores without announcement or notification: for readers that fill a
    // record before anybody may look at it, and writers that tell the
    // observers themselves later (touch) outside their own locks.
    void storeQuietly(const T &v)
    {
        clearPendingCache();
        noteWrite(!Traits::equal(m_val->value, v));
        m_val->value = v;
    }
    int assignQuietly(const String &text) override
    {
        T v = Traits::defaultValue();
        if (!Traits::fromText(text, v))
            return RC_WRONG_FORMAT;
        storeQuietly(v);
        return 0;
    }
    Attr &operator=(const T &v)
    {
        setValue(v);
        return *this;
    }

    void touch(Observer *originator = nullptr, void *ptr = nullptr) override
    {
        ThreadData &tls = ThreadLocalStorage::the().getData();
        if (tls.notificationWord != 0) {
            if (isCachedAttributePending()) {
                if (auto *info = lookupNotifyInfo<CachedAttributeInfo>()) {
                    if (auto *cached = classCast<Attr<T>>(info->getCachedAttribute())) {
                        noteWrite(!Traits::equal(m_val->value, cached->m_val->value));
                        m_val->value = cached->m_val->value;
                    }
                    setIsCachedAttributePending(false);
                    removeNotifyInfo(info, true);
                }
            }
            deferUpdate(originator);
            return;
        }
        Attribute::touch(originator, ptr);
    }

    int assignFrom(const String &text, Observer *originator = nullptr, void *ptr = nullptr) override
    {
        if (hasFlag(ReadOnly))
            return RC_MISSING_ARGUMENT;
        T v = Traits::defaultValue();
        if (!Traits::fromText(text, v))
            return RC_WRONG_FORMAT;
        preTouch(originator, ptr);
        clearPendingCache();
        noteWrite(!Traits::equal(m_val->value, v));
        m_val->value = v;
        touch(originator, ptr);
        return 0;
    }

    int readValueFrom(std::istream &in, ReadContextBase *) override
    {
        T v = Traits::defaultValue();
        if (!Traits::read(in, v))
            return RC_WRONG_FORMAT;
        current() = v;
        return 0;
    }

    // Writes "\n<value key> <value>" (the bare value with ValuesOnly); a
    // default value is left out unless WriteAll or ValuesOnly is set.
    int writeTo(std::ostream &out, WriteContextBase *ctx) const override
    {
        if (!ctx)
            return RC_MISSING_ARGUMENT;
        const int fmt = ModelOutFormat::getOutFormat(ctx);
        if ((fmt & (ModelOutFormat::WriteAll | ModelOutFormat::ValuesOnly)) ||
            !Traits::equal(getValue(), Traits::defaultValue())) {
            if (!(fmt & ModelOutFormat::ValuesOnly))
                out << "\n" << keyTable().tokenToKey(KeyValue).toUtf8() << " ";
            Traits::write(out, getValue());
        }
        if (!out)
            return RC_WRITE_FAILED;
        return Attribute::writeTo(out, ctx);
    }

    // Reads keywords up to the closing "}" (handed to the enclosing reader)
    // or the end of the input. Without a value key the value becomes the
    // default.
    int readFrom(std::istream &in, ReadContextBase *ctx) override
    {
        ReadContextBase local;
        ModelInFormat reader(in, ctx ? ctx : &local);
        int result = 0;
        bool gotValue = false;
        while (!reader.atEnd() && !reader.isBlockEnd()) {
            int r = 0;
            if (keyTable().keyToToken(reader.keyword()) == KeyValue) {
                r = readValueFrom(in, reader.context());
                gotValue = true;
            } else {
                r = Attribute::readFrom(in, reader.context());
            }
            if (filterErrorCode(r) != 0)
                return r;
            if (r != 0 && (result == 0 || result == RC_CANCELLED || result == RC_SKIPPED))
                result = r;
            reader.nextKeyword();
        }
        if (!gotValue)
            current() = Traits::defaultValue();
        if (reader.isBlockEnd())
            reader.setPropagateKeyword();
        return result;
    }

protected:
    // Runs the announcement; true when an observer vetoed.
    bool announce(const T &v, Observer *originator, void *ptr)
    {
        if (!wantsAnnouncements())
            return false;
        addNotifyInfo(new NewValueInfo<T>(v));
        preTouch(originator, ptr);
        if (lookupNotifyInfo(InfoFailed::Class())) {
            removeNotifyInfos(false);
            return true;
        }
        return false;
    }
    void clearPendingCache()
    {
        if (!isCachedAttributePending())
            return;
        if (auto *info = lookupNotifyInfo<CachedAttributeInfo>()) {
            setIsCachedAttributePending(false);
            removeNotifyInfo(info, true);
        }
    }
    T &current() const { return static_cast<AttrVal<T> *>(currentAttrVal())->value; }

    AttrVal<T> *m_val;
};

template <typename T>
class CustAttr : public Attr<T> {
public:
    explicit CustAttr(int createType = 0, const Attribute *templ = nullptr) : Attr<T>(createType, templ)
    {
        if (templ)
            m_location = templ->getLocation(-1);
    }
    AttrContainer *getLocation(int = -1) const override { return m_location; }
    bool setLocation(AttrContainer *container) override
    {
        m_location = container;
        return true;
    }
    Attribute *duplicate(int createType, bool plain) const override { return Attr<T>::duplicate(createType, plain); }

private:
    AttrContainer *m_location = nullptr;
};

template <typename T>
Attribute *Attr<T>::duplicate(int createType, bool plain) const
{
    const Attribute *templ = createType == 3 ? nullptr : this;
    if (plain)
        return new Attr<T>(createType, templ);
    return new CustAttr<T>(createType, templ);
}

// The framework's instances (compiled once, in AttrValueTypes.cpp).
#define ZYLIB_ATTR_EXTERN(T)                                                                                           \
    extern template class Attr<T>;                                                                                     \
    extern template class CustAttr<T>;
ZYLIB_ATTR_VALUE_TYPES(ZYLIB_ATTR_EXTERN)
#undef ZYLIB_ATTR_EXTERN

using IntAttr = Attr<int>;
using DoubleAttr = Attr<double>;
using BoolAttr = Attr<bool>;
using StringAttr = Attr<String>;
using Int64Attr = Attr<int64_t>;
using IntListAttr = Attr<IntList>;
using TextListAttr = Attr<TextList>;
using Vec3Attr = Attr<Vec3r>;
using ColorAttr = Attr<Color3d>;
using Mat4Attr = Attr<Mat4r>;

// The value types attribute-definition tables can name, by type code. A new
// value type that tables should create joins this list.
template <typename... Ts>
struct AttrTypeList {
    // A new attribute of the type with `code`; null for an unknown code.
    static Attribute *create(int code)
    {
        Attribute *made = nullptr;
        ((made || AttrTraits<Ts>::typeCode != code ? void() : void(made = new Attr<Ts>())), ...);
        return made;
    }
};
using AttrValueTypes = AttrTypeList<int, int64_t, double, bool, String, IntList, TextList, Vec3r, Color3d, Mat4r>;

} // namespace Zyv4m8p0i23502t0
