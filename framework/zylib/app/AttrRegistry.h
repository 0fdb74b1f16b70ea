#pragma once
// The attribute registry passes: they walk an attribute container and read
// or write every named, persistent attribute under its name through the keys
// of a settings agent (RegKeysAgent: read list and write list).

#include <zybase/RegKeysAgent.h>
#include <zylib/model/AttrContainer.h>

namespace Zyv4m8p0i23502t0 {

// Reads each attribute (by its name) from the first key of `keys` that holds
// a value; attributes without a value keep theirs. Only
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
