/*
 * Implements a string of UTF-16 code units, kept in m_wide, with an 8-bit copy that narrow() makes
 * on first request and stores in m_narrow. Assigning, appending, replacing and the writable
 * operator[] drop that copy, so the next narrow() rebuilds it; a new mutating method must do the
 * same. Number parsing goes through toStdString(), a separate 8-bit string, and leaves the stored
 * copy alone.
 */
#include "base/Text.h"

#include "base/Error.h"
#include "base/List.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace HarvoBase {

namespace {

// Number conversion must not follow the process locale (a comma as decimal
// separator would break the notation), so it uses a fixed C locale object.
locale_t cLocale()
{
    // A function-local static: created once on first use and kept for the life of the process.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

} // namespace

Text::Text() = default;

// The 8-bit copy stays behind; the new text makes its own when narrow() asks for it.
Text::Text(const Text &other) : m_wide(other.m_wide) {}

Text::Text(Text &&other) noexcept : m_wide(std::move(other.m_wide)), m_narrow(std::move(other.m_narrow)) {}

Text::Text(const char16_t *wide)
{
    if (wide)
        m_wide = wide;
}

Text::Text(std::u16string_view wide) : m_wide(wide) {}

Text::Text(char16_t c) : m_wide(1, c) {}

Text::Text(double value, int precision)
{
    // With the precision capped at 1000, even a sign, leading zeros and 1000 digits fit the
    // buffer. For example, 1234567.0 with precision 6 gives 1.23457e+06.
    precision = std::clamp(precision, 0, 1000);
    char buf[2048];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
    if (res.ec != std::errc())
        return;
    m_wide.assign(buf, res.ptr);
}

Text::Text(uint64_t value)
{
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    m_wide.assign(buf, res.ptr);
}

Text::Text(const List<Text> &parts)
{
    for (Iter<Text> it(parts); !it.finished(); it.next()) {
        const Text *t = it.current();
        if (!t)
            throw nullPointerError();
        m_wide += t->m_wide;
    }
}

Text::~Text() = default;

Text Text::fromNarrow(const char *narrow)
{
    Text t;
    // Going through unsigned char prevents sign extension: byte 0xE4 becomes 0x00E4, not 0xFFE4.
    if (narrow)
        for (const char *p = narrow; *p; ++p)
            t.m_wide.push_back(char16_t(static_cast<unsigned char>(*p)));
    return t;
}

Text Text::fromBytes(const char *bytes, size_t count)
{
    Text t;
    t.m_wide.resize(count);
    for (size_t i = 0; i < count; ++i)
        t.m_wide[i] = char16_t(static_cast<unsigned char>(bytes[i]));
    return t;
}

Text &Text::operator=(const Text &other)
{
    dropNarrow();
    if (this != &other)
        m_wide = other.m_wide;
    return *this;
}

Text &Text::operator=(Text &&other) noexcept
{
    dropNarrow();
    if (this != &other)
        m_wide = std::move(other.m_wide);
    return *this;
}

Text &Text::operator=(const char16_t *wide)
{
    dropNarrow();
    // The new string is complete before the old one is replaced, so wide may point into this text.
    m_wide = wide ? std::u16string(wide) : std::u16string();
    return *this;
}

Text &Text::operator=(const char *narrow)
{
    *this = fromNarrow(narrow);
    return *this;
}

// A reference kept across a narrow() call would change m_wide without dropping the new copy, so
// fetch it again for each write.
char16_t &Text::operator[](uint64_t index)
{
    dropNarrow(); // the caller may write through the reference
    return m_wide.data()[index];
}

const char *Text::narrow() const
{
    if (!m_narrow) {
        const size_t n = m_wide.size();
        m_narrow = std::make_unique<char[]>(2 * n + 1);
        for (size_t i = 0; i < n; ++i)
            m_narrow[i] = m_wide[i] <= 0xff ? char(m_wide[i]) : '?';
        m_narrow[n] = '\0';
        // A second terminator at the very end: for three code units the buffer has 7 bytes, with
        // zeros at 3 and 6.
        m_narrow[2 * n] = '\0';
    }
    return m_narrow.get();
}

std::string Text::toStdString() const
{
    std::string s(m_wide.size(), '\0');
    for (size_t i = 0; i < m_wide.size(); ++i)
        s[i] = m_wide[i] <= 0xff ? char(m_wide[i]) : '?';
    return s;
}

double Text::toDouble() const
{
    const std::string s = toStdString();
    return strtod_l(s.c_str(), nullptr, cLocale());
}

uint64_t Text::toUInt64() const
{
    const std::string s = toStdString();
    // strtoull saturates at the largest value on overflow and accepts a minus sign, so -1 yields
    // 18446744073709551615.
    return strtoull_l(s.c_str(), nullptr, 10, cLocale());
}

Text Text::toUpper() const
{
    Text t(*this);
    for (auto &c : t.m_wide)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return t;
}

Text &Text::operator+=(const Text &other)
{
    dropNarrow();
    m_wide += other.m_wide;
    return *this;
}

Text operator+(const Text &a, const Text &b)
{
    Text t(a);
    t += b;
    return t;
}

void Text::replace(char16_t oldChar, char16_t newChar)
{
    bool changed = false;
    for (auto &c : m_wide)
        if (c == oldChar) {
            c = newChar;
            changed = true;
        }
    if (changed)
        dropNarrow();
}

Text Text::remove(char16_t c) const
{
    Text t;
    t.m_wide.reserve(m_wide.size());
    for (char16_t x : m_wide)
        if (x != c)
            t.m_wide.push_back(x);
    return t;
}

Text Text::mid(uint64_t from) const
{
    if (from >= m_wide.size())
        return Text();
    return Text(std::u16string_view(m_wide).substr(from));
}

Text Text::mid(uint64_t from, uint64_t count) const
{
    // The sum is capped so that from + count cannot wrap. For a 6-unit text, mid(4, 5) gets limit
    // min(6, 9) = 6 and returns two units; a count of UINT64_MAX means up to the end.
    const uint64_t limit = std::min<uint64_t>(m_wide.size(), count > UINT64_MAX - from ? UINT64_MAX : from + count);
    if (from >= limit)
        return Text();
    return Text(std::u16string_view(m_wide).substr(from, limit - from));
}

Text Text::cutRight(uint64_t n) const
{
    if (n >= m_wide.size())
        return Text();
    return Text(std::u16string_view(m_wide).substr(0, m_wide.size() - n));
}

} // namespace HarvoBase
