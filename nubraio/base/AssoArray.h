// Association arrays: key/value entries in insertion order, linear lookup.
#pragma once

#include "base/List.h"

#include <memory>

namespace HarvoBase {

template <class K, class V> class HAssoEintrag
{
public:
    HAssoEintrag(const K &k, const V &v) : key(k), value(v) {}
    virtual ~HAssoEintrag() = default;
    virtual HAssoEintrag *clone() const { return new HAssoEintrag(*this); }

    K key;
    V value;
};

template <class K, class V> class AssoArray : public HSubject
{
public:
    using Entry = HAssoEintrag<K, V>;

    AssoArray() = default;
    ~AssoArray() override { clear(); }

    // Tells the observers, then removes every entry from the front.
    void clear()
    {
        notify();
        m_cursor.reset();
        Manip<Entry> guard(m_entries);
        while (m_entries.head())
            m_entries.removeAt(m_entries.head());
    }

    // Replaces the value of the first entry with this key, or appends one.
    V &set(const K &key, const V &value)
    {
        for (auto *n = m_entries.head(); n; n = n->next) {
            if (!n->element)
                throw nullPointerError();
            if (n->element->key == key) {
                n->element->value = value;
                return n->element->value;
            }
        }
        return add(key, value);
    }

    // Appends without looking for the key.
    V &add(const K &key, const V &value) { return m_entries.append(new Entry(key, value))->value; }

    Entry *find(const K &key) const
    {
        for (auto *n = m_entries.head(); n; n = n->next) {
            if (!n->element)
                throw nullPointerError();
            if (n->element->key == key)
                return n->element;
        }
        return nullptr;
    }

    int64_t count() const { return m_entries.count(); }
    const List<Entry> &entries() const { return m_entries; }
    List<Entry> &entries() { return m_entries; }

    // Walk: start, read the entry under the cursor, advance.
    void startWalk() { m_cursor = std::make_unique<Iter<Entry>>(m_entries); }
    Entry *walkEntry() const { return m_cursor ? m_cursor->current() : nullptr; }
    void walkNext()
    {
        if (m_cursor)
            m_cursor->next();
    }
    bool walkFinished() const { return !m_cursor || m_cursor->finished(); }

private:
    List<Entry> m_entries;
    std::unique_ptr<Iter<Entry>> m_cursor;
};

} // namespace HarvoBase
