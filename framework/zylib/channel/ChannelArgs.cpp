/*
 * Parses the argument text and the binary payload of a channel command from front to back.
 * ArgReader moves a position through the text: the number, bool and string reads skip separators,
 * convert what follows and step past what they used. PayloadReader does the same on raw bytes
 * after checking how many remain. Both remember a failure in a flag, so a caller can make several
 * reads and test once.
 */
#include "ChannelArgs.h"

#include <charconv>
#include <cstring>
#include <type_traits>

namespace Zyv4m8p0i23502t0 {

void ArgReader::skipSeparators()
{
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        if (c == '(' || c == ' ' || c == '\t' || c == ';')
            ++m_pos;
        else
            break;
    }
}

// Collects every character that could belong to a number without moving past it; from_chars then
// decides how much is really used.
std::string_view ArgReader::numberToken()
{
    skipSeparators();
    size_t end = m_pos;
    while (end < m_text.size()) {
        const char c = m_text[end];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')
            ++end;
        else
            break;
    }
    return m_text.substr(m_pos, end - m_pos);
}

// Moves only past the digits used: "3.5" read as an integer gives 3 and leaves ".5" for the next
// read.
template <typename T>
bool ArgReader::readInteger(T &value)
{
    auto tok = numberToken();
    if constexpr (std::is_unsigned_v<T>)
        if (!tok.empty() && tok[0] == '-')
            return fail();
    size_t used = 0;
    // from_chars accepts no leading '+'. It is cut off here and counted in used: for "(+12;" the
    // position goes from 1 by 1 + 2 to 4, the ';'.
    if (!tok.empty() && tok[0] == '+')
        tok.remove_prefix(1), ++used;
    T v {};
    const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
    if (r.ec != std::errc() || r.ptr == tok.data())
        return fail();
    m_pos += used + size_t(r.ptr - tok.data());
    value = v;
    return true;
}

bool ArgReader::readInt(int &value) { return readInteger(value); }
bool ArgReader::readUInt(unsigned &value) { return readInteger(value); }
bool ArgReader::readUInt64(uint64_t &value) { return readInteger(value); }
bool ArgReader::readInt64(int64_t &value) { return readInteger(value); }

bool ArgReader::readDouble(double &value)
{
    auto tok = numberToken();
    size_t skip = 0;
    if (!tok.empty() && tok[0] == '+')
        skip = 1;
    double v = 0;
    const auto r = std::from_chars(tok.data() + skip, tok.data() + tok.size(), v);
    if (r.ec != std::errc() || r.ptr == tok.data() + skip)
        return fail();
    // r.ptr is measured from the start of the token, so a skipped '+' is already included.
    m_pos += size_t(r.ptr - tok.data());
    value = v;
    return true;
}

// Accepts the words true and false, or an integer where everything but 0 is true.
bool ArgReader::readBool(bool &value)
{
    skipSeparators();
    const auto rest = m_text.substr(m_pos);
    auto word = [&](std::string_view w) {
        return rest.size() >= w.size() && rest.substr(0, w.size()) == w;
    };
    if (word("true")) {
        m_pos += 4, value = true;
        return true;
    }
    if (word("false")) {
        m_pos += 5, value = false;
        return true;
    }
    int n = 0;
    if (!readInt(n))
        return false;
    value = n != 0;
    return true;
}

bool ArgReader::readChar(char32_t &value)
{
    if (m_pos >= m_text.size())
        return fail();
    const auto c = uint8_t(m_text[m_pos]);
    // n is the number of continuation bytes announced by the lead byte; 4 marks a byte that cannot
    // start a sequence.
    size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    if (n == 4 || m_pos + n >= m_text.size() + (n ? 0 : 1))
        return fail();
    char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k <= n; ++k) {
        const auto d = uint8_t(m_text[m_pos + k]);
        if ((d & 0xC0) != 0x80)
            return fail();
        // Each continuation byte adds six bits. For C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 =
        // 0xE9.
        cp = (cp << 6) | (d & 0x3F);
    }
    m_pos += n + 1;
    value = cp;
    return true;
}

bool ArgReader::readString(std::string &value)
{
    skipSeparators();
    if (m_pos >= m_text.size())
        return fail();
    if (m_text[m_pos] == '"') {
        // There is no escape for a quote inside the text. "" is a valid empty text, while a bare
        // word needs at least one character.
        const size_t close = m_text.find('"', m_pos + 1);
        if (close == std::string_view::npos)
            return fail();
        value.assign(m_text.substr(m_pos + 1, close - m_pos - 1));
        m_pos = close + 1;
        return true;
    }
    size_t end = m_pos;
    while (end < m_text.size() && m_text[end] != ';' && m_text[end] != ')' && m_text[end] != ' ')
        ++end;
    if (end == m_pos)
        return fail();
    value.assign(m_text.substr(m_pos, end - m_pos));
    m_pos = end;
    return true;
}

bool PayloadReader::read(void *dst, size_t n)
{
    // Compared with what remains instead of adding n to the position, which could overflow for a
    // huge n.
    if (n > remaining()) {
        m_bad = true;
        return false;
    }
    if (n)
        std::memcpy(dst, m_bytes->data() + m_pos, n);
    m_pos += n;
    return true;
}

const uint8_t *PayloadReader::take(size_t n)
{
    if (n > remaining()) {
        m_bad = true;
        return nullptr;
    }
    // Null is also the answer for n = 0, which is no failure; bad() tells the two apart.
    const uint8_t *at = n ? m_bytes->data() + m_pos : nullptr;
    m_pos += n;
    return at;
}

bool PayloadReader::readText(size_t n, std::string &text)
{
    if (n > remaining()) {
        m_bad = true;
        return false;
    }
    text.assign(reinterpret_cast<const char *>(m_bytes->data()) + m_pos, n);
    m_pos += n;
    return true;
}

} // namespace Zyv4m8p0i23502t0
