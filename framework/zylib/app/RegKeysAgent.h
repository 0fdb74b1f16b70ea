#pragma once
// Keeps attributes in the registry. The agent of a settings path carries the
// keys to read from (per machine first, then per user, so the user's value
// wins) and the key to write to (per user). The two passes walk an attribute
// container and read or write every persistent attribute under its name in the
// value folder "Attributes" below those keys.

#include <zybase/RegKeys.h>
#include <zylib/model/AttrContainer.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

using RegKeysArray = std::vector<RegKeys>;

class RegKeysAgent : public BaseNode
{
public:
    // `path` such as "Software\Dorv\PLOVA\Settings".
    explicit RegKeysAgent(const String &path, bool flag = false);
    const RegKeysArray &readList() const { return m_read; }
    const RegKeysArray &writeList() const { return m_write; }

private:
    RegKeysArray m_read;
    RegKeysArray m_write;
};

// Reads each attribute (by its name) from the keys of `keys`, later keys
// overriding earlier ones; attributes without a value keep theirs. Only
// attributes whose number lies in [first, last] are read.
class AttrReadRegistry
{
public:
    AttrReadRegistry(const RegKeysArray &keys, bool flag = false, unsigned first = 0, unsigned last = 0xFFFFFFFF);
    // Answers the number of attributes read.
    int run(AttrContainer &container) const;

private:
    const RegKeysArray &m_keys;
    unsigned m_first, m_last;
};

// Writes each persistent named attribute's text form to the first key of `keys`.
class AttrWriteRegistry
{
public:
    AttrWriteRegistry(const RegKeysArray &keys, unsigned first = 0, unsigned last = 0xFFFFFFFF);
    // Answers the number of attributes written.
    int run(const AttrContainer &container) const;

private:
    const RegKeysArray &m_keys;
    unsigned m_first, m_last;
};

} // namespace Zyv4m8p0i23502t0
