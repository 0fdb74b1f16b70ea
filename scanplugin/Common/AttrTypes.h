#pragma once
// Attribute types the plug-in's records need beyond the framework's scalar
// ones: a list of integers, a list of texts and a vector of three reals.
// Text form: a list is its count followed by the values; a vector its three
// reals. A change runs the framework sequence: announce, store, touch.
#include <zybase/MathHelpers.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/ModelFormat.h>
#include <zylib/model/ResultCodes.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

using IntList = std::vector<int>;
using TextList = std::vector<String>;
using Vec3r = Vec3d<double>;

// Longest list a text form may announce; longer counts are refused.
inline constexpr int MaxAttrListCount = 1 << 20;

// Text forms of the values (false: the input does not hold one).
void putValue(std::ostream &os, const IntList &v);
void putValue(std::ostream &os, const TextList &v);
void putValue(std::ostream &os, const Vec3r &v);
bool getValue(std::istream &is, IntList &v);
bool getValue(std::istream &is, TextList &v);
bool getValue(std::istream &is, Vec3r &v);
String valueText(const IntList &v);
String valueText(const TextList &v);
String valueText(const Vec3r &v);
// The whole text must be one value.
bool parseText(const String &text, IntList &v);
bool parseText(const String &text, TextList &v);
bool parseText(const String &text, Vec3r &v);

template <typename T>
class RecordAttr : public Attribute {
public:
    using ValueType = T;
    static ZyClass *Class();
    ZyClass *getClassType() const override { return Class(); }

    explicit RecordAttr(int createType = 0, const Attribute *templ = nullptr)
        : Attribute(createType, templ), m_val(new AttrVal<T>())
    {
        if (templ)
            copyValue(templ);
    }
    ~RecordAttr() override { delete m_val; }

    AttrValBase *valueHolder() const override { return m_val; }
    const T &getValue() const { return static_cast<AttrVal<T> *>(currentAttrVal())->value; }

    Attribute *duplicate(int createType, bool) const override
    {
        return new RecordAttr<T>(createType, createType == 3 ? nullptr : this);
    }
    void copyValue(const Observer *other) override
    {
        if (auto *same = classCast<const RecordAttr<T>>(other)) {
            current() = same->getValue();
        } else if (auto *a = classCast<const Attribute>(other)) {
            T v {};
            if (parseText(a->getValueString(), v))
                current() = v;
        }
    }
    bool isEqualValue(const Observer *other) const override
    {
        auto *same = classCast<const RecordAttr<T>>(other);
        return same && getValue() == same->getValue();
    }
    String getValueString() const override { return valueText(getValue()); }

    // Announces, stores and tells the observers (also for an equal value).
    void storeValue(const T &v, Observer *originator = nullptr, void *ptr = nullptr)
    {
        preTouch(originator, ptr);
        current() = v;
        touch(originator, ptr);
    }
    void touch(Observer *originator = nullptr, void *ptr = nullptr) override
    {
        if (isObservingBlocked()) {
            deferUpdate(originator);
            return;
        }
        Attribute::touch(originator, ptr);
    }
    int assignFrom(const String &text, Observer *originator = nullptr, void *ptr = nullptr) override
    {
        if (hasFlag(ReadOnly))
            return RC_MISSING_ARGUMENT;
        T v {};
        if (!parseText(text, v))
            return RC_WRONG_FORMAT;
        storeValue(v, originator, ptr);
        return 0;
    }
    int readValueFrom(std::istream &in, ReadContextBase *) override
    {
        T v {};
        if (!Zyv4m8p0i23502t0::getValue(in, v))
            return RC_WRONG_FORMAT;
        current() = v;
        return 0;
    }
    int writeTo(std::ostream &out, WriteContextBase *ctx) const override
    {
        if (!ctx)
            return RC_MISSING_ARGUMENT;
        if (!(ModelOutFormat::getOutFormat(ctx) & ModelOutFormat::ValuesOnly))
            out << "\n" << keyTable().tokenToKey(KeyValue).toUtf8() << " ";
        putValue(out, getValue());
        if (!out)
            return RC_WRITE_FAILED;
        return Attribute::writeTo(out, ctx);
    }

private:
    T &current() const { return static_cast<AttrVal<T> *>(currentAttrVal())->value; }
    AttrVal<T> *m_val;
};

template <>
ZyClass *RecordAttr<IntList>::Class();
template <>
ZyClass *RecordAttr<TextList>::Class();
template <>
ZyClass *RecordAttr<Vec3r>::Class();

using IntListAttr = RecordAttr<IntList>;
using TextListAttr = RecordAttr<TextList>;
using Vec3Attr = RecordAttr<Vec3r>;

} // namespace Zyv4m8p0i23502t0
