/*
 * Implements a text type whose copies share one reference-counted UTF-16 buffer until one of them
 * is changed. A `String` holds a pointer to a `StringVal`, or null; a heap buffer is one malloc
 * block of header and characters that `allocate` lays out and `unref` frees with the last share.
 * Appending and writing either own the buffer alone or build a new one first and then release the
 * old. The length is cached in the buffer, marked unknown when a caller gets a writable character
 * and counted again on the next `length()`. Parsing and printf-style formatting build on these.
 */
#include <zybase/String.h>

#include <zybase/Module.h>

#include <QDebug>
#include <QLocale>
#include <QStringView>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>

namespace Zyv4m8p0i23502t0 {

namespace {
// Constant buffers of the library: never freed, shared by every copy.
struct StaticVal
{
    StringVal val;
    char16_t text[2];
};
// The arguments give one share, length 0, capacity 0 and the static mark. Both buffers are
// constant-initialised, so a global `String` in another file can use them before this file's
// initialisers run.
constinit StaticVal s_emptyVal{StringVal(1, 0, 0, 1), {0, 0}};
constinit StaticVal s_nilVal{StringVal(1, 0, 0, 1), {0, 0}};

// Two lengths up to this limit add up to at most 2147483518, which still fits an int, so `append`
// can work with int sums.
constexpr int kMaxLength = std::numeric_limits<int32_t>::max() / 2 - 64;

StringVal *allocate(int length, int capacity)
{
    if (length < 0)
        length = 0;
    if (capacity < length)
        capacity = length;
    if (capacity > kMaxLength)
        throw std::bad_alloc();
    // Capacity counts characters without the terminator, hence the extra one. Only the position at
    // `length` is set to zero; the characters before it are left for the caller to fill.
    void *mem = std::malloc(sizeof(StringVal) + (size_t(capacity) + 1) * sizeof(char16_t));
    if (!mem)
        throw std::bad_alloc();
    auto *v = new (mem) StringVal(1, length, capacity, 0);
    v->data()[length] = 0;
    return v;
}

int u16len(const char16_t *t)
{
    int n = 0;
    while (t[n])
        ++n;
    return n;
}

// A text is zero-terminated: characters after an embedded zero are not part
// of it.
int lengthWithin(const char16_t *t, int count)
{
    int n = 0;
    while (n < count && t[n])
        ++n;
    return n;
}

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0xA0 ||
           (c > 0x7f && QChar(c).isSpace());
}

std::u16string_view sv(const String &s)
{
    return s.view();
}
} // namespace

constinit const String String::EMPTY(&s_emptyVal.val, 0);
constinit const String String::NIL(&s_nilVal.val, 0);
constinit char16_t String::outOfRange = 0;

// ---------------------------------------------------------------- StringVal

StringVal *StringVal::construct(const char16_t *text, int count, int capacity)
{
    // Null gives an empty buffer, and a negative count means up to the terminator. A given count
    // is an upper bound: five characters of which the third is zero give length 2.
    if (!text)
        count = 0;
    else if (count < 0)
        count = u16len(text);
    else
        count = lengthWithin(text, count);
    StringVal *v = allocate(count, capacity);
    if (count)
        std::memcpy(v->data(), text, size_t(count) * sizeof(char16_t));
    return v;
}

StringVal *StringVal::construct(const char *text, int count, int capacity)
{
    if (!text)
        count = 0;
    else if (count < 0)
        count = int(std::strlen(text));
    // The count is in bytes here and in UTF-16 units after decoding, so the length comes from the
    // decoded text: the two bytes of "é" become one unit.
    const QString q = QString::fromUtf8(text, count);
    return construct(reinterpret_cast<const char16_t *>(q.utf16()), int(q.size()), capacity);
}

void StringVal::unref() noexcept
{
    // The constant buffers start with one share of their own: never freed.
    if (m_shares.fetch_sub(1, std::memory_order_acq_rel) == 1 && !m_static) {
        // The block came from malloc with the header built in place, so it is destroyed and freed
        // by hand. `fetch_sub` returned 1, the count before the call, so no share is left.
        this->~StringVal();
        std::free(this);
    }
}

int StringVal::length() const noexcept
{
    int32_t n = m_cached.load(std::memory_order_relaxed);
    if (n >= 0)
        return n;
    // The text was written through: it ends at the first zero.
    const char16_t *t = stringValue();
    // The scan is bounded by the capacity. Threads that get here together on unchanged text store
    // the same number, so relaxed order is enough.
    n = 0;
    while (n < m_capacity && t[n])
        ++n;
    m_cached.store(n, std::memory_order_relaxed);
    return n;
}

// ---------------------------------------------------------------- String

String::String(const char16_t *text, int count) : m_val(text ? StringVal::construct(text, count) : nullptr) {}

String::String(const char *utf8, int count) : m_val(utf8 ? StringVal::construct(utf8, count) : nullptr) {}

String::String(const wchar_t *text, int count) : m_val(nullptr)
{
    if (!text)
        return;
    if (count < 0)
        count = int(std::wcslen(text));
    const QString q = QString::fromWCharArray(text, count);
    m_val = StringVal::construct(reinterpret_cast<const char16_t *>(q.utf16()), int(q.size()));
}

String::String(std::u16string_view text) : m_val(StringVal::construct(text.data(), int(text.size()))) {}

String::String(const std::string &utf8) : m_val(StringVal::construct(utf8.data(), int(utf8.size()))) {}

String::String(const QString &text)
    : m_val(StringVal::construct(reinterpret_cast<const char16_t *>(text.utf16()), int(text.size())))
{
}

String &String::operator=(String &&other) noexcept
{
    if (this != &other) {
        StringVal *old = m_val;
        m_val = other.m_val;
        other.m_val = nullptr;
        if (old)
            old->unref();
    }
    return *this;
}

void String::assignText(const char16_t *text)
{
    // The new buffer is built before the old share is dropped, because `text` may point into the
    // old one.
    StringVal *old = m_val;
    m_val = text ? StringVal::construct(text, -1) : nullptr;
    if (old)
        old->unref();
}

void String::unshare()
{
    if (!m_val)
        return;
    // A sole owner of a heap buffer may write to it as it is. The constant buffers are copied even
    // when the count is 1, since other strings rely on them staying empty.
    if (!m_val->isStatic() && m_val->shareCount() == 1)
        return;
    StringVal *copy = StringVal::construct(m_val->stringValue(), m_val->length(), m_val->capacity());
    StringVal *old = m_val;
    m_val = copy;
    old->unref();
}

char16_t &String::writableAt(int i)
{
    if (!m_val || i < 0 || i >= m_val->length())
        return outOfRange;
    unshare();
    // Comes after `unshare`, so the cached length of other holders stays. The length becomes
    // unknown because the caller may write a zero through the reference and thereby shorten the
    // text.
    m_val->invalidate();
    return m_val->data()[i];
}

// ---- comparison

int String::compare(const String &other) const noexcept
{
    const int c = sv(*this).compare(sv(other));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int String::compareIgnoreCase(const String &other) const noexcept
{
    const QStringView a(stringValue(), length()), b(other.stringValue(), other.length());
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool String::compareEquality(const String &other) const noexcept
{
    return m_val == other.m_val || sv(*this) == sv(other);
}

bool String::startsWith(const String &prefix, bool ignoreCase) const noexcept
{
    return QStringView(stringValue(), length())
        .startsWith(QStringView(prefix.stringValue(), prefix.length()),
                    ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

bool String::endsWith(const String &suffix, bool ignoreCase) const noexcept
{
    return QStringView(stringValue(), length())
        .endsWith(QStringView(suffix.stringValue(), suffix.length()),
                  ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

// ---- pieces and search

String String::substr(int start, int end) const
{
    const int n = length();
    // `end` is exclusive, and a negative one means the end of the text: (2, 4) on "abcdef" gives
    // "cd". Bounds outside the text are pulled in, and an empty range gives `EMPTY`.
    if (end < 0 || end > n)
        end = n;
    if (start < 0)
        start = 0;
    if (start >= end)
        return EMPTY;
    if (start == 0 && end == n)
        return *this;
    return String(stringValue() + start, end - start);
}

String String::right(int count) const
{
    const int n = length();
    if (count <= 0)
        return EMPTY;
    return count >= n ? *this : substr(n - count);
}

String String::trim(TrimMode mode) const
{
    const char16_t *t = stringValue();
    int b = 0, e = length();
    if (mode & TrimStart)
        while (b < e && isSpace(t[b]))
            ++b;
    if (mode & TrimEnd)
        while (e > b && isSpace(t[e - 1]))
            --e;
    // On blank text both ends meet, and `substr` then gives `EMPTY`. `e` can't be negative here,
    // so it isn't taken for "to the end".
    return substr(b, e);
}

int String::find(const String &what, int from) const noexcept
{
    if (from < 0)
        from = 0;
    // A start equal to the length is allowed, so an empty `what` is found at the end. The
    // character search below refuses it, as no character stands there.
    if (from > length())
        return -1;
    const size_t p = sv(*this).find(sv(what), size_t(from));
    return p == std::u16string_view::npos ? -1 : int(p);
}

int String::find(char16_t c, int from) const noexcept
{
    if (from < 0)
        from = 0;
    if (from >= length())
        return -1;
    const size_t p = sv(*this).find(c, size_t(from));
    return p == std::u16string_view::npos ? -1 : int(p);
}

int String::findIgnoreCase(const String &what, int from) const noexcept
{
    if (from < 0)
        from = 0;
    if (from > length())
        return -1;
    const qsizetype p = QStringView(stringValue(), length())
                            .indexOf(QStringView(what.stringValue(), what.length()), from, Qt::CaseInsensitive);
    return int(p);
}

int String::findLast(char16_t c) const noexcept
{
    const size_t p = sv(*this).rfind(c);
    return p == std::u16string_view::npos ? -1 : int(p);
}

int String::findLast(const String &what) const noexcept
{
    const size_t p = sv(*this).rfind(sv(what));
    return p == std::u16string_view::npos ? -1 : int(p);
}

String String::toUpper() const
{
    return String(toQString().toUpper());
}

String String::toLower() const
{
    return String(toQString().toLower());
}

String String::replace(const String &what, const String &with) const
{
    // An empty pattern would match between all characters, so the text is returned as it is.
    if (what.isEmpty())
        return *this;
    return String(toQString().replace(what.toQString(), with.toQString()));
}

// ---- building

String &String::append(const char16_t *text, int count)
{
    if (!text)
        return *this;
    if (count < 0)
        count = u16len(text);
    else
        count = lengthWithin(text, count);
    if (count == 0) {
        // Appending empty text turns a null string into an empty one.
        if (!m_val)
            assign(EMPTY);
        return *this;
    }
    const int n = length();
    // Written as a subtraction so the sum can't overflow before it is checked.
    if (n > kMaxLength - count)
        throw std::bad_alloc();
    // Writes in place when this string is the sole owner, the room suffices and `text` lies
    // outside the buffer. Text from the own buffer goes through the copy below, which reads it
    // before the old buffer is released.
    if (m_val && !m_val->isStatic() && m_val->shareCount() == 1 && m_val->capacity() >= n + count &&
        (text < m_val->stringValue() || text > m_val->stringValue() + m_val->capacity())) {
        std::memcpy(m_val->data() + n, text, size_t(count) * sizeof(char16_t));
        m_val->data()[n + count] = 0;
        m_val->m_cached.store(n + count, std::memory_order_relaxed);
        return *this;
    }
    // Grow geometrically, so repeated insertion stays linear.
    const int cap = std::max(n + count, n < kMaxLength / 2 ? n * 2 : n + count);
    // With 20 characters and one more the capacity becomes 40; short texts start at 16. The new
    // length is stored by hand, because `construct` cached the old one.
    StringVal *v = StringVal::construct(stringValue(), n, std::max(cap, 16));
    std::memcpy(v->data() + n, text, size_t(count) * sizeof(char16_t));
    v->data()[n + count] = 0;
    v->m_cached.store(n + count, std::memory_order_relaxed);
    StringVal *old = m_val;
    m_val = v;
    if (old)
        old->unref();
    return *this;
}

String &String::append(const String &other)
{
    if (!m_val && !other.isEmpty() && other.m_val) {
        assign(other);
        return *this;
    }
    const String keep(other); // the text may be our own buffer
    return append(keep.stringValue(), keep.length());
}

String &String::append(char16_t c)
{
    return append(&c, 1);
}

String String::number(int64_t v)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    return String(buf, n);
}

String String::number(uint64_t v)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
    return String(buf, n);
}

String String::hexNumber(uint64_t v, int minDigits)
{
    // The limit of 16 is the digit count of a 64-bit value: 255 with 4 digits gives "00ff". A
    // value needing more digits than asked is not cut.
    if (minDigits < 0)
        minDigits = 0;
    if (minDigits > 16)
        minDigits = 16;
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%0*llx", minDigits, static_cast<unsigned long long>(v));
    return String(buf, n);
}

String String::number(double v, int precision)
{
    if (precision > 30)
        precision = 30;
    // A negative precision picks the shortest form that reads back as the same double; otherwise
    // it is the number of decimals, 30 at most.
    return String(precision >= 0 ? QString::number(v, 'f', precision)
                                  : QString::number(v, 'g', QLocale::FloatingPointShortest));
}

int32_t String::toLeadingInt() const
{
    const char16_t *t = stringValue();
    const int n = length();
    int i = 0;
    while (i < n && (t[i] == u' ' || (t[i] >= u'\t' && t[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < n && (t[i] == u'-' || t[i] == u'+'))
        negative = t[i++] == u'-';
    int64_t v = 0;
    // The cap of 2^32 is applied at each digit, so `v * 10` stays far inside 64 bits however long
    // the number is. "9999999999" stops at 4294967296 and is clamped to 2147483647 below.
    for (; i < n && t[i] >= u'0' && t[i] <= u'9'; ++i)
        v = std::min<int64_t>(v * 10 + (t[i] - u'0'), int64_t(1) << 32);
    v = negative ? -v : v;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int64_t String::toInt(bool *ok, int base) const
{
    bool good = false;
    // The whole trimmed text must be a number: "12abc" gives 0 with `ok` false, where
    // `toLeadingInt` gives 12.
    const qlonglong v = QStringView(stringValue(), length()).trimmed().toLongLong(&good, base);
    if (ok)
        *ok = good;
    return good ? v : 0;
}

double String::toDouble(bool *ok) const
{
    bool good = false;
    const double v = QStringView(stringValue(), length()).trimmed().toDouble(&good);
    if (ok)
        *ok = good;
    return good ? v : 0.0;
}

String String::incrementIndex() const
{
    const char16_t *t = stringValue();
    const int n = length();
    int b = n;
    while (b > 0 && t[b - 1] >= u'0' && t[b - 1] <= u'9')
        --b;
    // Without a trailing number the count starts at 1: "Item" becomes "Item 1".
    if (b == n) {
        String r(*this);
        r.append(u" 1");
        return r;
    }
    // Add one to the decimal digits in place, carrying; a carry out of the
    // first digit adds a new leading "1".
    std::u16string digits(t + b, size_t(n - b));
    int i = int(digits.size()) - 1;
    for (; i >= 0; --i) {
        if (digits[size_t(i)] == u'9') {
            digits[size_t(i)] = u'0';
        } else {
            ++digits[size_t(i)];
            break;
        }
    }
    // `i` is below zero when all digits were nines: those of "Item99" are now "00" and get a 1 in
    // front, giving "Item100". Otherwise the width stays, so "a09" gives "a10".
    if (i < 0)
        digits.insert(digits.begin(), u'1');
    String r(t, b);
    r.append(digits.data(), int(digits.size()));
    return r;
}

String String::escToControls(bool all) const
{
    const char16_t *t = stringValue();
    const int n = length();
    if (find(u'\\') < 0)
        return *this;
    std::u16string out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const char16_t c = t[i];
        if (c != u'\\' || i + 1 >= n) {
            out.push_back(c);
            continue;
        }
        const char16_t e = t[i + 1];
        char16_t r = 0;
        // `handled` tells whether the escape is replaced. With `all` false just \n and \t are;
        // another escape keeps its backslash, and the character after it is looked at again in the
        // next round.
        bool handled = true;
        switch (e) {
        case u'n': r = u'\n'; break;
        case u't': r = u'\t'; break;
        case u'r': handled = all; r = u'\r'; break;
        case u'\\': handled = all; r = u'\\'; break;
        case u'"': handled = all; r = u'"'; break;
        case u'\'': handled = all; r = u'\''; break;
        case u'a': handled = all; r = 0x07; break;
        case u'b': handled = all; r = 0x08; break;
        case u'f': handled = all; r = 0x0c; break;
        case u'v': handled = all; r = 0x0b; break;
        case u'x': {
            handled = false;
            if (!all)
                break;
            // Takes up to four hex digits: \x41 gives 65, the letter A, and a hex digit right
            // after it would be read as part of the number.
            int v = 0, k = i + 2, digits = 0;
            while (k < n && digits < 4) {
                const char16_t h = t[k];
                int d = -1;
                if (h >= u'0' && h <= u'9')
                    d = h - u'0';
                else if (h >= u'a' && h <= u'f')
                    d = h - u'a' + 10;
                else if (h >= u'A' && h <= u'F')
                    d = h - u'A' + 10;
                if (d < 0)
                    break;
                v = v * 16 + d;
                ++k;
                ++digits;
            }
            // A zero would end the text, so such an escape is left as written. `i` is set to the
            // last digit, because the loop adds one.
            if (digits > 0 && v != 0) {
                out.push_back(char16_t(v));
                i = k - 1;
                continue;
            }
            break;
        }
        default: handled = false; break;
        }
        if (handled) {
            out.push_back(r);
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return String(std::u16string_view(out));
}

String String::shortenString(int maxLength, int tailLength) const
{
    const int n = length();
    if (maxLength < 0)
        maxLength = 0;
    if (n <= maxLength)
        return *this;
    if (maxLength <= 3)
        return substr(0, maxLength);
    if (tailLength < 0)
        tailLength = 0;
    if (tailLength > maxLength - 3)
        tailLength = maxLength - 3;
    // Room is kept for the three dots: "abcdefghijklmno" with a maximum of 10 and a tail of 3
    // leaves a head of 4, giving "abcd...mno".
    const int head = maxLength - 3 - tailLength;
    String r = substr(0, head);
    r.append(u"...");
    r.append(substr(n - tailLength));
    return r;
}

bool String::loadFromResource(unsigned id, const Module *module)
{
    // A given module is asked alone; without one the module list is walked and the first that has
    // the id wins. When the search fails the text stays as it was.
    if (module) {
        if (auto s = module->loadString(id)) {
            *this = String(*s);
            return true;
        }
        return false;
    }
    for (Module *m = Module::head(); m; m = m->next()) {
        if (auto s = m->loadString(id)) {
            *this = String(*s);
            return true;
        }
    }
    return false;
}

String String::fromResource(unsigned id, const Module *module)
{
    // Starting from `EMPTY` makes a missing id give an empty string and not a null one.
    String s = EMPTY;
    s.loadFromResource(id, module);
    return s;
}

std::string String::toUtf8() const
{
    const QByteArray b = QStringView(stringValue(), length()).toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

std::wstring String::toWString() const
{
    return toQString().toStdWString();
}

size_t String::hash() const noexcept
{
    // FNV-1a over the code units.
    uint64_t h = 1469598103934665603ull;
    for (char16_t c : view()) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return size_t(h);
}

size_t qHash(const String &s, size_t seed) noexcept
{
    return s.hash() ^ seed;
}

std::ostream &operator<<(std::ostream &os, const String &s)
{
    return os << s.toUtf8();
}

QDebug operator<<(QDebug dbg, const String &s)
{
    return dbg << s.toQString();
}

void PrintTo(const String &s, std::ostream *os)
{
    *os << '"' << s.toUtf8() << '"';
}

std::vector<String>::iterator splitString(const String &text, std::vector<String> &output, char16_t separator)
{
    const char16_t *t = text.stringValue();
    const int n = text.length();
    int start = 0;
    // `i` runs up to `n` itself, so the last piece is closed without a separator after it. Empty
    // pieces are dropped: "a;;b;" split at ';' adds "a" and "b". What `output` already holds
    // stays.
    for (int i = 0; i <= n; ++i) {
        if (i == n || t[i] == separator) {
            if (i > start)
                output.emplace_back(t + start, i - start);
            start = i + 1;
        }
    }
    return output.end();
}

// ---------------------------------------------------------------- format

namespace detail {

String formatImpl(const String &fmtString, const FormatArg *args, int count)
{
    // Copies the format text and rebuilds each directive as a spec for `snprintf`. `next` is the
    // index of the argument the following conversion takes; a directive that can't be carried out
    // is put out as written.
    const std::u16string_view f = fmtString.view();
    std::u16string out;
    out.reserve(f.size() + 16);
    int next = 0;
    size_t i = 0;
    while (i < f.size()) {
        const char16_t c = f[i];
        if (c != u'%') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == u'%') {
            out.push_back(u'%');
            i += 2;
            continue;
        }
        // %[flags][width][.precision][length]conv
        size_t j = i + 1;
        std::string spec = "%";
        while (j < f.size() && (f[j] == u'-' || f[j] == u'+' || f[j] == u' ' || f[j] == u'#' || f[j] == u'0'))
            spec.push_back(char(f[j++]));
        int width = 0;
        while (j < f.size() && f[j] >= u'0' && f[j] <= u'9' && width < 1000)
            width = width * 10 + (f[j++] - u'0');
        int precision = -1;
        if (j < f.size() && f[j] == u'.') {
            ++j;
            precision = 0;
            while (j < f.size() && f[j] >= u'0' && f[j] <= u'9' && precision < 1000)
                precision = precision * 10 + (f[j++] - u'0');
        }
        // Length modifiers are skipped and not passed on: integers are printed with `ll`, so
        // "%-8ld" becomes the spec "%-8" and is printed with "%-8lld".
        while (j < f.size() && (f[j] == u'l' || f[j] == u'h' || f[j] == u'I' || f[j] == u'q' || f[j] == u'z' ||
                                f[j] == u'L' || f[j] == u'j' || f[j] == u't' || f[j] == u'6' || f[j] == u'4' ||
                                f[j] == u'3' || f[j] == u'2'))
            ++j;
        if (j >= f.size()) {
            out.append(f.substr(i));
            break;
        }
        const char16_t conv = f[j];
        const std::u16string_view directive = f.substr(i, j + 1 - i);
        i = j + 1;
        // These limits keep the output within `buf`: the largest double printed with %f has 309
        // digits before the point, so with a sign, the point and 60 decimals it takes 371 of the
        // 512 bytes.
        if (width > 200)
            width = 200;
        if (precision > 60)
            precision = 60;
        if (width)
            spec += std::to_string(width);
        if (precision >= 0)
            spec += "." + std::to_string(precision);
        // Only a real conversion takes an argument: "50%, file %s" must still print the file.
        if (std::u16string_view(u"sSdiuxXocfFgGeEp").find(conv) == std::u16string_view::npos || next >= count) {
            out.append(directive);
            continue;
        }
        const FormatArg &a = args[next];
        char buf[512];
        int n = -1;
        switch (conv) {
        case u's':
        case u'S':
            // Text goes straight to `out`, so its length isn't bound to `buf`; `n` = 0 then
            // reports success with nothing left to copy. Precision cuts before the width pads:
            // "%5.2s" with "abc" gives three spaces and "ab".
            if (a.kind == FormatArg::Text) {
                std::u16string_view t = a.text.view();
                if (precision >= 0 && size_t(precision) < t.size())
                    t = t.substr(0, size_t(precision));
                const bool leftAlign = spec.find('-') != std::string::npos;
                const size_t pad = size_t(width) > t.size() ? size_t(width) - t.size() : 0;
                if (!leftAlign)
                    out.append(pad, u' ');
                out.append(t);
                if (leftAlign)
                    out.append(pad, u' ');
                n = 0;
            }
            break;
        case u'd':
        case u'i':
            if (a.kind == FormatArg::Signed || a.kind == FormatArg::Unsigned)
                n = std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), static_cast<long long>(a.i));
            break;
        case u'u':
        case u'x':
        case u'X':
        case u'o':
            if (a.kind == FormatArg::Signed || a.kind == FormatArg::Unsigned)
                n = std::snprintf(buf, sizeof buf, (spec + "ll" + char(conv)).c_str(),
                                  static_cast<unsigned long long>(a.u));
            break;
        case u'c':
            if (a.kind == FormatArg::Signed || a.kind == FormatArg::Unsigned) {
                out.push_back(char16_t(a.u));
                n = 0;
            }
            break;
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'e':
        case u'E':
            if (a.kind != FormatArg::Text && a.kind != FormatArg::Pointer)
                n = std::snprintf(buf, sizeof buf, (spec + char(conv)).c_str(), a.d);
            break;
        case u'p':
            if (a.kind == FormatArg::Pointer)
                n = std::snprintf(buf, sizeof buf, "%p", a.p);
            break;
        default:
            break;
        }
        // A negative `n` here means the argument's kind didn't fit the conversion or `snprintf`
        // failed. The directive is printed as written, yet its argument counts as used, so the
        // later ones stay in step: "%d %s" with the texts "a" and "b" gives "%d b".
        if (n < 0) {
            out.append(directive);
        } else {
            for (int k = 0; k < n && k < int(sizeof buf) - 1; ++k)
                out.push_back(char16_t(static_cast<unsigned char>(buf[k])));
        }
        ++next;
    }
    return String(std::u16string_view(out));
}

} // namespace detail

} // namespace Zyv4m8p0i23502t0
