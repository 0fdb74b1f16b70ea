#pragma once
// Shared UTF-16 text. A String is one pointer to a StringVal buffer that value
// copies share; the share count changes only atomically, and writable access
// always gives the String a private buffer first.

#include <zybase/ZyBaseConfig.h>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <QString>

class QDebug;

namespace Zyv4m8p0i23502t0 {

class Module;

// Header of a text buffer; the zero-terminated UTF-16 text follows it.
class ZYBASE_EXPORT StringVal
{
public:
    // A new buffer holding `count` characters of `text` (-1: up to the
    // terminating zero). `capacity` reserves room (-1: just the text).
    static StringVal *construct(const char16_t *text, int count = -1, int capacity = -1);
    // Narrow text is UTF-8.
    static StringVal *construct(const char *text, int count = -1, int capacity = -1);

    void ref() noexcept { m_shares.fetch_add(1, std::memory_order_relaxed); }
    // Drops one share; frees the buffer when the last share goes.
    void unref() noexcept;

    const char16_t *stringValue() const noexcept { return reinterpret_cast<const char16_t *>(this + 1); }
    char16_t *data() noexcept { return reinterpret_cast<char16_t *>(this + 1); }
    // Number of characters before the terminating zero.
    int length() const noexcept;
    int capacity() const noexcept { return m_capacity; }
    int shareCount() const noexcept { return m_shares.load(std::memory_order_relaxed); }
    bool isStatic() const noexcept { return m_static != 0; }
    // Forget the cached length (the text may have been written through).
    void invalidate() noexcept { m_cached.store(-1, std::memory_order_relaxed); }

    constexpr StringVal(int32_t shares, int32_t cached, int32_t capacity, int32_t isStatic) noexcept
        : m_shares(shares), m_cached(cached), m_capacity(capacity), m_static(isStatic) {}

private:
    friend class String;
    std::atomic<int32_t> m_shares;
    // Cached length, -1 when no longer valid.
    mutable std::atomic<int32_t> m_cached;
    int32_t m_capacity; // characters that fit before the terminating zero
    int32_t m_static;   // 1 for the library's constant buffers: never freed
};
static_assert(sizeof(StringVal) == 16, "text must follow the header directly");

class ZYBASE_EXPORT String
{
public:
    static const String EMPTY; // the empty text
    static const String NIL;   // passed where an optional text is not given
    static char16_t outOfRange; // target of writable access out of range

    enum TrimMode { TrimBoth = 3, TrimStart = 1, TrimEnd = 2 };

    String() noexcept : m_val(nullptr) {}
    String(const String &other) noexcept : m_val(other.m_val)
    {
        if (m_val)
            m_val->ref();
    }
    String(String &&other) noexcept : m_val(other.m_val) { other.m_val = nullptr; }
    // count -1: up to the terminating zero. A null text gives a null String.
    String(const char16_t *text, int count = -1);
    String(const char *utf8, int count = -1);
    String(const wchar_t *text, int count = -1);
    String(std::u16string_view text);
    String(const std::string &utf8);
    String(const QString &text);
    ~String()
    {
        if (m_val)
            m_val->unref();
    }

    String &operator=(const String &other) noexcept
    {
        assign(other);
        return *this;
    }
    String &operator=(String &&other) noexcept;
    String &operator=(const char16_t *text)
    {
        assignText(text);
        return *this;
    }

    // Share the other's buffer (no change when both share one already).
    void assign(const String &other) noexcept
    {
        if (m_val == other.m_val)
            return;
        StringVal *old = m_val;
        m_val = other.m_val;
        if (m_val)
            m_val->ref();
        if (old)
            old->unref();
    }
    // A new buffer with the text; a null text gives a null String.
    void assignText(const char16_t *text);
    // A String sharing the buffer of EMPTY.
    static String copyEmpty() noexcept { return EMPTY; }

    // ---- read access
    const char16_t *stringValue() const noexcept { return m_val ? m_val->stringValue() : u""; }
    const char16_t *c_str() const noexcept { return stringValue(); }
    int length() const noexcept { return m_val ? m_val->length() : 0; }
    bool isEmpty() const noexcept { return stringValue()[0] == 0; }
    // No buffer at all (reads as the empty text).
    bool isNull() const noexcept { return m_val == nullptr; }
    // Shares NIL's buffer: an optional text that was not given.
    bool isNil() const noexcept { return m_val == NIL.m_val; }
    // Character at i, 0 out of range.
    char16_t operator[](int i) const noexcept { return (i >= 0 && i < length()) ? stringValue()[i] : u'\0'; }
    char16_t charAt(int i) const noexcept { return (*this)[i]; }
    std::u16string_view view() const noexcept { return std::u16string_view(stringValue(), size_t(length())); }
    const StringVal *buffer() const noexcept { return m_val; }

    // ---- writable access: private buffer first, then the character
    // A null String or an index outside the text yields String::outOfRange.
    char16_t &writableAt(int i);
    // Gives this String a private buffer when the buffer is shared.
    void unshare();

    // ---- comparison (by UTF-16 code units; a null String is the empty text)
    int compare(const String &other) const noexcept;
    int compareIgnoreCase(const String &other) const noexcept;
    bool compareEquality(const String &other) const noexcept;
    bool equalsIgnoreCase(const String &other) const noexcept { return compareIgnoreCase(other) == 0; }
    bool startsWith(const String &prefix, bool ignoreCase = false) const noexcept;
    bool endsWith(const String &suffix, bool ignoreCase = false) const noexcept;

    friend bool operator==(const String &a, const String &b) noexcept { return a.compareEquality(b); }
    friend bool operator!=(const String &a, const String &b) noexcept { return !a.compareEquality(b); }
    friend bool operator<(const String &a, const String &b) noexcept { return a.compare(b) < 0; }
    friend bool operator>(const String &a, const String &b) noexcept { return a.compare(b) > 0; }
    friend bool operator<=(const String &a, const String &b) noexcept { return a.compare(b) <= 0; }
    friend bool operator>=(const String &a, const String &b) noexcept { return a.compare(b) >= 0; }
    friend bool operator==(const String &a, const char16_t *b) noexcept { return a.view() == std::u16string_view(b ? b : u""); }
    friend bool operator!=(const String &a, const char16_t *b) noexcept { return !(a == b); }

    // ---- pieces and search
    // Characters from `start` up to (not including) `end`; -1: to the end.
    String substr(int start, int end = -1) const;
    String left(int count) const { return substr(0, count < 0 ? 0 : count); }
    String right(int count) const;
    String trim(TrimMode mode = TrimBoth) const;
    // Index of the first occurrence at or after `from`, -1 when none.
    int find(const String &what, int from = 0) const noexcept;
    int find(char16_t c, int from = 0) const noexcept;
    int findIgnoreCase(const String &what, int from = 0) const noexcept;
    // Index of the last occurrence, -1 when none.
    int findLast(char16_t c) const noexcept;
    int findLast(const String &what) const noexcept;
    bool contains(const String &what) const noexcept { return find(what) >= 0; }
    String toUpper() const;
    String toLower() const;
    String replace(const String &what, const String &with) const;

    // ---- building
    String &append(const String &other);
    String &append(const char16_t *text, int count = -1);
    String &append(char16_t c);
    String &operator+=(const String &other) { return append(other); }
    String &operator+=(const char16_t *text) { return append(text); }
    String &operator+=(char16_t c) { return append(c); }
    friend String operator+(const String &a, const String &b)
    {
        String r(a);
        r.append(b);
        return r;
    }
    friend String operator+(const String &a, const char16_t *b)
    {
        String r(a);
        r.append(b);
        return r;
    }
    friend String operator+(const char16_t *a, const String &b)
    {
        String r(a);
        r.append(b);
        return r;
    }

    // Insertion of texts and numbers at the end.
    String &operator<<(const String &s) { return append(s); }
    String &operator<<(const char16_t *s) { return append(s); }
    String &operator<<(const char *utf8) { return append(String(utf8)); }
    String &operator<<(char16_t c) { return append(c); }
    // A narrow character is a character (Latin-1), not a number.
    String &operator<<(char c) { return append(char16_t(static_cast<unsigned char>(c))); }
    String &operator<<(int v) { return append(number(int64_t(v))); }
    String &operator<<(unsigned v) { return append(number(uint64_t(v))); }
    String &operator<<(long v) { return append(number(int64_t(v))); }
    String &operator<<(unsigned long v) { return append(number(uint64_t(v))); }
    String &operator<<(long long v) { return append(number(int64_t(v))); }
    String &operator<<(unsigned long long v) { return append(number(uint64_t(v))); }
    String &operator<<(double v) { return append(number(v)); }
    String &operator<<(float v) { return append(number(double(v))); }

    static String number(int64_t v);
    static String number(uint64_t v);
    static String number(int v) { return number(int64_t(v)); }
    static String number(unsigned v) { return number(uint64_t(v)); }
    static String hexNumber(uint64_t v, int minDigits = 0);
    // Shortest text that reads back as the same value; `precision` >= 0
    // gives that many digits after the point.
    static String number(double v, int precision = -1);

    // printf-style formatting that is safe with any format text: %s takes a
    // String or text, %d %i %u %x %X %c %f %g %e %p take numbers; flags, width
    // and precision are honoured; a directive without a matching argument, or
    // with an argument of the wrong kind, prints as written. "%%" is "%".
    template <typename... Args>
    static String format(const String &fmt, const Args &...args);

    // Numbers read from the text; `ok` false when the whole (trimmed) text
    // is not a number.
    int64_t toInt(bool *ok = nullptr, int base = 10) const;
    // The leading decimal integer, read as the C library reads one: leading
    // blanks and one sign, then digits up to the first other character; 0
    // when no digit comes first; clamped to the 32-bit range (" -12abc" is
    // -12).
    int32_t toLeadingInt() const;
    double toDouble(bool *ok = nullptr) const;

    // The trailing number raised by one, keeping its zero padding
    // ("Plane 9" -> "Plane 10", "Scan007" -> "Scan008"); a text without a
    // trailing number gets " 1" appended ("Plane" -> "Plane 1").
    String incrementIndex() const;
    // Escape sequences (\n \r \t \\ \" \' \a \b \f \v \xHH) become control characters;
    // with `all` false only \n and \t are turned.
    String escToControls(bool all = true) const;
    // At most `maxLength` characters: the start, "...", and the last
    // `tailLength` characters.
    String shortenString(int maxLength, int tailLength = 10) const;

    // Text of string-table entry `id` of `module` (all modules in list order
    // when null). False, and the text unchanged, when no module has it.
    bool loadFromResource(unsigned id, const Module *module = nullptr);
    static String fromResource(unsigned id, const Module *module = nullptr);

    // ---- conversions
    QString toQString() const { return QString(reinterpret_cast<const QChar *>(stringValue()), length()); }
    operator QString() const { return toQString(); }
    std::string toUtf8() const;
    // Narrow text for system calls; UTF-8 on this platform.
    std::string stringAnsi() const { return toUtf8(); }
    std::u16string toU16String() const { return std::u16string(view()); }
    std::wstring toWString() const;
    static String fromUtf8(std::string_view utf8) { return String(utf8.data(), int(utf8.size())); }

    size_t hash() const noexcept;

private:
    constexpr explicit String(StringVal *val, int) noexcept : m_val(val) {}
    StringVal *m_val;
};

ZYBASE_EXPORT std::ostream &operator<<(std::ostream &os, const String &s);
ZYBASE_EXPORT QDebug operator<<(QDebug dbg, const String &s);
// For test frameworks that print values.
ZYBASE_EXPORT void PrintTo(const String &s, std::ostream *os);

// Appends the non-empty pieces of `text` between `separator` characters to
// `output`; returns the output position after the last appended piece.
ZYBASE_EXPORT std::vector<String>::iterator splitString(const String &text, std::vector<String> &output,
                                                        char16_t separator);

// ---- format implementation
namespace detail {
struct FormatArg
{
    enum Kind { Text, Signed, Unsigned, Float, Pointer } kind;
    String text;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    const void *p = nullptr;
};
template <typename T>
FormatArg makeFormatArg(const T &v)
{
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, String>)
        return FormatArg{FormatArg::Text, v};
    else if constexpr (std::is_same_v<D, QString>)
        return FormatArg{FormatArg::Text, String(v)};
    else if constexpr (std::is_same_v<D, std::string>)
        return FormatArg{FormatArg::Text, String(v)};
    else if constexpr (std::is_same_v<D, const char16_t *> || std::is_same_v<D, char16_t *>)
        return FormatArg{FormatArg::Text, String(v)};
    else if constexpr (std::is_same_v<D, const char *> || std::is_same_v<D, char *>)
        return FormatArg{FormatArg::Text, String(v)};
    else if constexpr (std::is_same_v<D, const wchar_t *> || std::is_same_v<D, wchar_t *>)
        return FormatArg{FormatArg::Text, String(v)};
    else if constexpr (std::is_same_v<D, bool>)
        return FormatArg{FormatArg::Signed, String(), v ? 1 : 0, v ? 1u : 0u, v ? 1.0 : 0.0};
    else if constexpr (std::is_same_v<D, char16_t>) {
        FormatArg a{FormatArg::Unsigned, String(), int64_t(v), uint64_t(v), double(v)};
        return a;
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>)
        return FormatArg{FormatArg::Signed, String(), int64_t(v), uint64_t(int64_t(v)), double(v)};
    else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>)
        return FormatArg{FormatArg::Unsigned, String(), int64_t(uint64_t(v)), uint64_t(v), double(uint64_t(v))};
    else if constexpr (std::is_floating_point_v<D>)
        return FormatArg{FormatArg::Float, String(), int64_t(v), uint64_t(int64_t(v)), double(v)};
    else if constexpr (std::is_pointer_v<D>) {
        FormatArg a{FormatArg::Pointer, String()};
        a.p = static_cast<const void *>(v);
        return a;
    } else
        static_assert(sizeof(T) == 0, "String::format: unsupported argument type");
}
ZYBASE_EXPORT String formatImpl(const String &fmt, const FormatArg *args, int count);
} // namespace detail

template <typename... Args>
String String::format(const String &fmt, const Args &...args)
{
    if constexpr (sizeof...(Args) == 0) {
        return detail::formatImpl(fmt, nullptr, 0);
    } else {
        const detail::FormatArg a[] = {detail::makeFormatArg(args)...};
        return detail::formatImpl(fmt, a, int(sizeof...(Args)));
    }
}

ZYBASE_EXPORT size_t qHash(const String &s, size_t seed = 0) noexcept;

} // namespace Zyv4m8p0i23502t0

template <>
struct std::hash<Zyv4m8p0i23502t0::String>
{
    size_t operator()(const Zyv4m8p0i23502t0::String &s) const noexcept { return s.hash(); }
};
