#pragma once
// The attribute registry passes: they walk an attribute container and read
// or write every named, persistent attribute under its name through the keys
// of a settings agent (RegKeysAgent: read list and write list).

#include <zybase/RegKeysAgent.h>
#include <zylib/model/AttrContainer.h>

namespace Zyv4m8p0i23502t0 {

// Reads each attribute (by its name) from the first key of `keys` that holds
// a value; attributes without a value keep theirs. Only
// attributes whose number lies in [first, last] are read. Values are stored
// without announcing or notifying: observers are not told of a read.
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

// Writes each persistent named attribute to the first key of `keys`: ints
// and bools as 32-bit numbers, 64-bit values as 64-bit numbers, text lists
// as lists of texts, everything else as its text form.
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
