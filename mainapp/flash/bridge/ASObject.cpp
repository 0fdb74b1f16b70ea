/*
 * Looks up, calls and prints the values exchanged with the Flash movie. The call() forms go
 * through callMember, which finds the bridge by the instance's index and has it run the member;
 * the text functions turn values, numbers and ids into strings, with debugText descending into
 * arrays and objects.
 */
#include <flash/bridge/ASObject.h>

#include <flash/bridge/BridgeRegistry.h>
#include <flash/bridge/FlexBridge.h>

#include <charconv>
#include <cmath>

const CASObject *CASObject::find(const std::string &key) const
{
    if (m_type != AS_OBJECT)
        return nullptr;
    // The pointer handed out leads into this object's own entries, so it lives no longer than they
    // do.
    const Object &entries = object();
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

namespace {

CASObject callMember(const CASObject &self, const std::string &member, const std::vector<CASObject> *args)
{
    if (self.type() != CASObject::AS_INSTANCE)
        throw CBridgeException("ASObject not an AS instance to call method");
    CASObject result;
    // With no bridge at that index nothing is called and the answer is a default-made value; a
    // wrong type throws instead.
    if (CFlexBridge *bridge = bridgeAt(self.instance().bridgeIndex))
        bridge->callASMember(self, member, args, result);
    return result;
}

} // namespace

CASObject CASObject::call(const std::string &member) const
{
    return callMember(*this, member, nullptr);
}

CASObject CASObject::call(const std::string &member, CASObject arg) const
{
    const std::vector<CASObject> args{std::move(arg)};
    return callMember(*this, member, &args);
}

CASObject CASObject::call(const std::string &member, CASObject arg1, CASObject arg2) const
{
    const std::vector<CASObject> args{std::move(arg1), std::move(arg2)};
    return callMember(*this, member, &args);
}

std::string CASObject::debugText() const
{
    switch (m_type) {
    case AS_NONE: return "none";
    case AS_STRING: return "s\"" + string() + "\"";
    case AS_INT: return "i" + std::to_string(intValue());
    case AS_NUMBER: return "n" + bridgeNumberText(number());
    case AS_BOOL: return boolean() ? "true" : "false";
    case AS_NULL: return "null";
    case AS_INSTANCE: return "instance#" + instance().id;
    case CPP_INSTANCE: return "function#" + cppInstance().id;
    case AS_ARRAY: {
        std::string s = "[";
        // The opening bracket counts as one character, so the comma starts with the second item.
        for (const CASObject &item : array())
            s += (s.size() > 1 ? ", " : "") + item.debugText();
        return s + "]";
    }
    case AS_OBJECT: {
        std::string s = "{";
        for (const auto &[key, value] : object())
            s += (s.size() > 1 ? ", " : "") + key + ": " + value.debugText();
        return s + "}";
    }
    }
    return "?";
}

std::string bridgeNumberText(double value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// to_chars picks the shortest form, so 100000 would print as 1e+05; whole values go through long
// long and give 100000. The bound 9.2e18 lies below 2^63, about 9.223e18, so the cast cannot
// overflow.
std::string bridgeIdText(double value)
{
    // Ids are integers; any size FABridge can count to prints exactly.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18)
        return std::to_string(static_cast<long long>(value));
    return bridgeNumberText(value);
}
