#pragma once
// Bidirectional table of key texts and tokens (case-insensitive texts).
#include <zybase/String.h>

#include <map>
#include <mutex>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class KeyTable {
public:
    KeyTable() = default;
    KeyTable(std::initializer_list<std::pair<int, const char16_t *>> entries);
    // Adds or replaces the text of `token`. False when the text is already
    // used by another token.
    bool addEntry(int token, const String &key);
    // The text of a token; empty when unknown.
    String tokenToKey(int token) const;
    // The token of a text; -1 when unknown.
    int keyToToken(const String &key) const;
    int size() const;

private:
    mutable std::mutex m_mutex;
    std::map<int, String> m_byToken;
    std::map<String, int> m_byKey; // upper-cased key
};

} // namespace Zyv4m8p0i23502t0
