/*
 * Looks a setting up in the current user's keys first and then in the machine's, and writes to the
 * current user's keys alone. The constructor builds both lists from one key path, and the text
 * functions take the same route as the typed ones.
 */
#include <zybase/RegKeysAgent.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(RegKeysAgent, BaseNode, u"RegKeysAgent")

RegKeysAgent::RegKeysAgent(const String &keyPath, bool) : m_keyPath(keyPath)
{
    m_read = {RegKeys(keyPath, HKEY_CURRENT_USER), RegKeys(keyPath, HKEY_LOCAL_MACHINE)};
    m_write = {RegKeys(keyPath, HKEY_CURRENT_USER)};
}

RegValue RegKeysAgent::queryValue(const String &valueName) const
{
    for (const RegKeys &k : m_read) {
        RegValue v = k.queryValue(valueName);
        if (v.isValid())
            return v;
    }
    return RegValue();
}

String RegKeysAgent::queryKey(const String &valueName) const
{
    return RegKeys::valueText(queryValue(valueName));
}

bool RegKeysAgent::setValue(const String &valueName, const RegValue &v) const
{
    bool ok = true;
    // The write stands left of `&& ok`, so an earlier failure doesn't skip the remaining keys.
    for (const RegKeys &k : m_write)
        ok = k.setValue(valueName, v) && ok;
    return ok;
}

bool RegKeysAgent::setKey(const String &valueName, const String &text) const
{
    bool ok = true;
    for (const RegKeys &k : m_write)
        ok = k.setKey(valueName, text) && ok;
    return ok;
}

} // namespace Zyv4m8p0i23502t0
