#include "AttrRegistry.h"

#include <zylib/model/Attr.h>

namespace Zyv4m8p0i23502t0 {

namespace {
// The text of a stored value for `a`: numbers keep their sign (an int is
// stored as a 32-bit word, a 64-bit value as a 64-bit one), a text list
// stored as a list of texts becomes the list's text form.
String valueTextFor(const Attribute *a, const RegValue &v)
{
    switch (v.type) {
    case RegType::Dword:
        return String::number(int32_t(uint32_t(v.number)));
    case RegType::Qword:
        return AttrTraits<int64_t>::toText(int64_t(v.number));
    case RegType::MultiString:
        if (classCast<const TextListAttr>(a)) {
            TextList list;
            for (const QString &s : v.list)
                list.push_back(String(s));
            return AttrTraits<TextList>::toText(list);
        }
        break;
    default:
        break;
    }
    return RegKeys::valueText(v);
}

// Numbers are stored typed, so other readers of the settings (and the
// registry editor) see numbers; everything else as its text form.
bool storeTyped(const RegKeys &key, const String &name, const Attribute *a)
{
    if (auto *i = classCast<const IntAttr>(a))
        return key.setDword(name, uint32_t(i->getValue()));
    if (auto *b = classCast<const BoolAttr>(a))
        return key.setDword(name, b->getValue() ? 1u : 0u);
    if (auto *l = classCast<const Int64Attr>(a))
        return key.setQword(name, uint64_t(l->getValue()));
    if (auto *t = classCast<const TextListAttr>(a)) {
        QStringList list;
        for (const String &s : t->getValue())
            list.push_back(s.toQString());
        return key.setMultiString(name, list);
    }
    return key.setKey(name, a->getValueString());
}
} // namespace

AttrReadRegistry::AttrReadRegistry(const RegKeysArray &keys, bool, unsigned first, unsigned last)
    : m_keys(keys), m_first(first), m_last(last)
{
}

int AttrReadRegistry::run(AttrContainer &container) const
{
    int read = 0;
    const int end = int(std::min<unsigned>(m_last, unsigned(container.attributeNumberEnd() - 1)));
    for (int number = int(m_first); number <= end; ++number) {
        Attribute *a = container.getAttribute(number);
        if (!a)
            continue;
        const String name = container.attributeName(number);
        if (name.isEmpty())
            continue;
        for (const RegKeys &key : m_keys) {
            const RegValue v = key.queryValue(name);
            if (!v.isValid())
                continue;
            // Filling the container from storage is not a change anybody
            // acts on: no announcement, no notification.
            if (a->assignQuietly(valueTextFor(a, v)) == 0)
                ++read;
            break;
        }
    }
    return read;
}

AttrWriteRegistry::AttrWriteRegistry(const RegKeysArray &keys, unsigned first, unsigned last)
    : m_keys(keys), m_first(first), m_last(last)
{
}

int AttrWriteRegistry::run(const AttrContainer &container) const
{
    if (m_keys.empty())
        return 0;
    const RegKeys &key = m_keys.front();
    int written = 0;
    const int end = int(std::min<unsigned>(m_last, unsigned(container.attributeNumberEnd() - 1)));
    for (int number = int(m_first); number <= end; ++number) {
        const Attribute *a = container.getAttribute(number);
        if (!a)
            continue;
        const String name = container.attributeName(number);
        if (name.isEmpty() || (container.relationFlags(number) & AttrContainer::NotPersistent))
            continue;
        if (storeTyped(key, name, a))
            ++written;
    }
    return written;
}

} // namespace Zyv4m8p0i23502t0
