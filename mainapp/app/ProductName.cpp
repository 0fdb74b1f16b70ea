/*
 * Cuts the application name out of a fixed-size field at the first zero byte or star.
 */
#include "ProductName.h"

#include <cstring>

namespace {
// 31 characters and a zero byte.
const char g_nameField[32] = "PLOVA**************************";
} // namespace

Zy::String productNameFrom(const char (&field)[32])
{
    // The search stops at 32 bytes, as a field may hold no zero.
    const void *end = std::memchr(field, '\0', sizeof field);
    const int length = end ? int(static_cast<const char *>(end) - field) : int(sizeof field);
    Zy::String name(field, length);
    const int star = name.find(u'*');
    return star >= 0 ? name.substr(0, star) : name;
}

const char16_t *productNameFromField()
{
    // Static, so the returned pointer stays valid after the call.
    static const Zy::String name = productNameFrom(g_nameField);
    return name.stringValue();
}
