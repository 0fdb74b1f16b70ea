/*
 * Turns a constant array of attribute definitions into lookups by name and by number, and creates
 * a container's attributes from it. The lookups find nothing until build() has run, which
 * initContainer() sees to before it initialises a container. The mutex guards the instance count
 * and the two derived tables; walks over the array itself take no lock, because the pointer to it
 * is set once in the constructor.
 */
#include <zylib/model/AttrTable.h>

namespace Zyv4m8p0i23502t0 {

AttrTable::AttrTable(const AttrDefinition *defs) : m_defs(defs)
{
}

void AttrTable::addInstance()
{
    std::lock_guard g(m_mutex);
    ++m_instances;
}

void AttrTable::removeInstance()
{
    std::lock_guard g(m_mutex);
    // The test for a positive count keeps a surplus call from taking it below zero. Going from 2
    // to 1 keeps the tables, from 1 to 0 frees them.
    if (m_instances > 0 && --m_instances == 0) {
        m_names.reset();
        m_map.reset();
    }
}

void AttrTable::build()
{
    std::lock_guard g(m_mutex);
    // The closing entry counts as named (its name is the nil text).
    if (!m_names) {
        m_names = std::make_unique<KeyTable>();
        // The end test follows the insertion, so the closing entry goes in too, unlike in
        // createAttributes(). Two attributes plus the closing entry give three names but two
        // attributes.
        for (const AttrDefinition *d = m_defs;; ++d) {
            m_names->addEntry(d->token, d->name ? String(d->name) : String::NIL);
            if (d->type == AttrTypeEnd)
                break;
        }
    }
    if (!m_map) {
        m_map = std::make_unique<std::map<int, const AttrDefinition *>>();
        // Assignment through the map's index means that a token listed twice leads to its later
        // entry.
        for (const AttrDefinition *d = m_defs;; ++d) {
            (*m_map)[d->token] = d;
            if (d->type == AttrTypeEnd)
                break;
        }
    }
}

bool AttrTable::hasNames() const
{
    std::lock_guard g(m_mutex);
    return m_names != nullptr;
}

bool AttrTable::hasMap() const
{
    std::lock_guard g(m_mutex);
    return m_map != nullptr;
}

int AttrTable::token(const String &name) const
{
    std::lock_guard g(m_mutex);
    // Refusing an empty name keeps it from matching the closing entry, which is stored under the
    // nil text.
    if (!m_names || name.isEmpty())
        return -1;
    return m_names->keyToToken(name);
}

String AttrTable::name(int token) const
{
    std::lock_guard g(m_mutex);
    if (!m_names)
        return String();
    return m_names->tokenToKey(token);
}

const AttrDefinition *AttrTable::definition(int token) const
{
    std::lock_guard g(m_mutex);
    if (!m_map)
        return nullptr;
    auto it = m_map->find(token);
    // The pointer leads into the definition array, not into the map, so it stays valid after the
    // last instance has freed the map.
    return it == m_map->end() ? nullptr : it->second;
}

void AttrTable::createAttributes(AttrContainer &container) const
{
    for (const AttrDefinition *d = m_defs; d->type != AttrTypeEnd; ++d) {
        Attribute *a = AttrValueTypes::create(d->type);
        if (!a)
            continue;
        a->setFlags(unsigned(d->flag));
        container.defineAttribute(d->token, a, String(d->name));
    }
}

int AttrTable::lastToken() const
{
    int last = 0;
    // The last entry by position, not the highest number: tokens 5, 3 would give 3.
    for (const AttrDefinition *d = m_defs; d->type != AttrTypeEnd; ++d)
        last = d->token;
    return last;
}

int AttrTable::tokenIn(const AttrContainer &container, const String &name) const
{
    const int t = token(name);
    // The qualified call fixes the base class's lookup, since AttrRecord::getAttrToken() itself
    // comes back to this method.
    return t >= 0 ? t : container.AttrContainer::getAttrToken(name);
}

String AttrTable::nameIn(const AttrContainer &container, int token) const
{
    return definition(token) ? name(token) : container.attributeName(token);
}

bool AttrTable::initContainer(AttrContainer &container, int createType, const AttrContainer *source)
{
    build();
    {
        // The inner scope releases the observers before the caller goes on to set defaults. The
        // init call is qualified because AttrRecord::init() leads here, and a virtual call would
        // recurse without end.
        BlockUpdateObservers block;
        container.AttrContainer::init(createType, source);
    }
    return !source || createType == 3;
}

} // namespace Zyv4m8p0i23502t0
