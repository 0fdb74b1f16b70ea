#pragma once
// The settings agent of an application or plug-in: for one key path
// ("Software\Dorv\<name>\Settings") it holds the keys that settings are read
// from (per user first, then per machine) and the keys they are written to
// (per user). The attribute registry passes of the model walk these lists.

#include <zybase/BaseNode.h>
#include <zybase/RegKeys.h>
#include <zybase/ZyClass.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

using RegKeysArray = std::vector<RegKeys>;

class ZYBASE_EXPORT RegKeysAgent : public BaseNode
{
    ZY_DECLARE_CLASS(RegKeysAgent)
public:
    // `flag` is kept for callers; unused.
    explicit RegKeysAgent(const String &keyPath = String(), bool flag = false);

    const String &getKeyPath() const noexcept { return m_keyPath; }
    // Read in order: the first key that holds a value wins.
    const RegKeysArray &readList() const noexcept { return m_read; }
    const RegKeysArray &writeList() const noexcept { return m_write; }

    // A value through the read list; type None when no key holds it.
    RegValue queryValue(const String &valueName) const;
    // The text through the read list; empty when no key holds it.
    String queryKey(const String &valueName) const;
    // Writes to every key of the write list; false when one write failed.
    bool setValue(const String &valueName, const RegValue &v) const;
    bool setKey(const String &valueName, const String &text) const;

private:
    String m_keyPath;
    RegKeysArray m_read;
    RegKeysArray m_write;
};

} // namespace Zyv4m8p0i23502t0
