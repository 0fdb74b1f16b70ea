/*
 * Keeps two maps in step under one mutex: token to text as written, and upper-cased text to token.
 * Text lookups upper-case first, which makes them ignore case.
 */
#include <zylib/model/KeyTable.h>

namespace Zyv4m8p0i23502t0 {

KeyTable::KeyTable(std::initializer_list<std::pair<int, const char16_t *>> entries)
{
    // The result is dropped: an entry whose text already belongs to another token is skipped.
    for (const auto &e : entries)
        addEntry(e.first, String(e.second));
}

bool KeyTable::addEntry(int token, const String &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const String upper = key.toUpper();
    auto it = m_byKey.find(upper);
    if (it != m_byKey.end() && it->second != token)
        return false;
    // When token 5 changes from "Open" to "Load", "OPEN" must go or it would still give 5.
    auto old = m_byToken.find(token);
    if (old != m_byToken.end())
        m_byKey.erase(old->second.toUpper());
    m_byToken[token] = key;
    m_byKey[upper] = token;
    return true;
}

String KeyTable::tokenToKey(int token) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_byToken.find(token);
    return it == m_byToken.end() ? String() : it->second;
}

int KeyTable::keyToToken(const String &key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_byKey.find(key.toUpper());
    return it == m_byKey.end() ? -1 : it->second;
}

int KeyTable::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_byToken.size());
}

} // namespace Zyv4m8p0i23502t0
