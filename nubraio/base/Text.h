// The library's own text value: UTF-16 code units with a lazily made 8-bit
// copy. Plain value semantics, deep copies, no sharing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace HarvoBase {

template <class T> class List;

class Text
{
public:
    Text();
    Text(const Text &other);
    Text(Text &&other) noexcept;
    Text(const char16_t *wide);                // null gives the empty text
    explicit Text(std::u16string_view wide);
    explicit Text(char16_t c);
    Text(double value, int precision);         // printf's %.<precision>g
    explicit Text(uint64_t value);             // decimal digits
    explicit Text(const List<Text> &parts);    // concatenation in list order
    virtual ~Text();

    // 8-bit text: every byte becomes the code unit of the same value.
    static Text fromNarrow(const char *narrow); // null gives the empty text
    static Text fromBytes(const char *bytes, size_t count);

    Text &operator=(const Text &other);
    Text &operator=(Text &&other) noexcept;
    Text &operator=(const char16_t *wide);
    Text &operator=(const char *narrow);

    uint64_t length() const { return m_wide.size(); }
    bool isEmpty() const { return m_wide.empty(); }
    // No bounds check beyond the terminator, as for a C string.
    char16_t &operator[](uint64_t index);
    const char16_t &operator[](uint64_t index) const { return m_wide.c_str()[index]; }
    const char16_t *data() const { return m_wide.c_str(); }
    std::u16string_view view() const { return m_wide; }

    // The 8-bit copy, owned by the text and valid until the text changes.
    // Code units above 255 cannot be held in 8 bits and become '?'.
    const char *narrow() const;
    std::string toStdString() const;

    double toDouble() const;   // strtod in the C locale: leading blanks, stops at the first misfit
    uint64_t toUInt64() const; // strtoull in the C locale, base 10
    Text toUpper() const;      // C locale: only a-z change

    Text &operator+=(const Text &other);
    friend Text operator+(const Text &a, const Text &b);

    void replace(char16_t oldChar, char16_t newChar);
    Text remove(char16_t c) const;
    Text mid(uint64_t from) const;
    Text mid(uint64_t from, uint64_t count) const;
    Text cutRight(uint64_t n) const;

    friend bool operator==(const Text &a, const Text &b) { return a.m_wide == b.m_wide; }
    friend bool operator!=(const Text &a, const Text &b) { return !(a == b); }

    // Test aid: whether an 8-bit copy is currently held.
    bool hasNarrowCopy() const { return m_narrow != nullptr; }

private:
    void dropNarrow() const { m_narrow.reset(); }

    std::u16string m_wide;
    mutable std::unique_ptr<char[]> m_narrow;
};

} // namespace HarvoBase
