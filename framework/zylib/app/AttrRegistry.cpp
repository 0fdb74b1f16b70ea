#include "AttrRegistry.h"

namespace Zyv4m8p0i23502t0 {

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
            if (!key.hasValue(name))
                continue;
            if (a->assignFrom(key.queryKey(name)) == 0)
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
        if (key.setKey(name, a->getValueString()))
            ++written;
    }
    return written;
}

} // namespace Zyv4m8p0i23502t0
