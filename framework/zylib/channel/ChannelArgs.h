#pragma once
// Reading a command's argument text and its payload. The argument text keeps
// its parentheses, "(4;"";)". Number and text extraction skip leading '(',
// blanks and ';'; character extraction takes the next character as it is.
// A failed extraction leaves the value unchanged and the reader failed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ArgReader {
public:
    // The reader refers to text, which must outlive it.
    ArgReader() = default;
    explicit ArgReader(std::string_view text) : m_text(text) {}
    explicit ArgReader(const char *text) : m_text(text) {}
    explicit ArgReader(const std::string &text) : m_text(text) {}
    ArgReader(std::string &&) = delete;

    bool readInt(int &value);
    bool readUInt(unsigned &value);
    bool readUInt64(uint64_t &value);
    bool readInt64(int64_t &value);
    bool readDouble(double &value);
    bool readBool(bool &value);
    // The next character (a whole UTF-8 sequence), nothing skipped.
    bool readChar(char32_t &value);
    // A text in double quotes (up to the next quote), or a bare word up to
    // ';', ')' or a blank.
    bool readString(std::string &value);

    ArgReader &operator>>(int &v) { readInt(v); return *this; }
    ArgReader &operator>>(unsigned &v) { readUInt(v); return *this; }
    ArgReader &operator>>(uint64_t &v) { readUInt64(v); return *this; }
    ArgReader &operator>>(int64_t &v) { readInt64(v); return *this; }
    ArgReader &operator>>(double &v) { readDouble(v); return *this; }
    ArgReader &operator>>(bool &v) { readBool(v); return *this; }
    ArgReader &operator>>(char32_t &v) { readChar(v); return *this; }
    ArgReader &operator>>(std::string &v) { readString(v); return *this; }

    bool failed() const { return m_failed; }
    explicit operator bool() const { return !m_failed; }
    size_t position() const { return m_pos; }
    std::string_view rest() const { return m_text.substr(m_pos); }

private:
    void skipSeparators();
    std::string_view numberToken();
    template <typename T> bool readInteger(T &value);
    bool fail() { m_failed = true; return false; }

    std::string_view m_text;
    size_t m_pos = 0;
    bool m_failed = false;
};

// The payload of the current command. Reads never go past its end: a read of
// more bytes than remain fails and consumes nothing.
class PayloadReader {
public:
    PayloadReader() = default;
    explicit PayloadReader(const std::vector<uint8_t> *bytes) : m_bytes(bytes) {}

    size_t size() const { return m_bytes ? m_bytes->size() : 0; }
    size_t remaining() const { return size() - m_pos; }
    bool read(void *dst, size_t n);
    // The next n bytes in place (valid while the command is handled), or null
    // when fewer remain; the reader moves past them.
    const uint8_t *take(size_t n);
    // Reads n bytes as text; false when fewer remain.
    bool readText(size_t n, std::string &text);
    bool bad() const { return m_bad; }

private:
    const std::vector<uint8_t> *m_bytes = nullptr;
    size_t m_pos = 0;
    bool m_bad = false;
};

} // namespace Zyv4m8p0i23502t0
