// Text forms of the attribute value types and the framework's Attr instances.
#include <zylib/model/Attr.h>

#include <climits>
#include <limits>

namespace Zyv4m8p0i23502t0 {

namespace {
// A negative count must fail here, because the loops of the list readers would otherwise run zero
// times and report an empty list as read. 1048576 is still accepted, 1048577 is not. `n` may be
// changed on failure, so callers use it only on success.
bool readCount(std::istream &is, int &n)
{
    return DataInFormat<int>::get(is, n) && n >= 0 && n <= MaxAttrListCount;
}

// N is deduced from the array, so one function serves three components as well as the matrix's
// whole element array. The blank goes before each value but the first, leaving none at either end.
template <size_t N>
void writeReals(std::ostream &os, const double (&v)[N])
{
    for (size_t i = 0; i < N; ++i) {
        if (i)
            os << ' ';
        DataOutFormat<double>::put(os, v[i]);
    }
}

template <size_t N>
bool readReals(std::istream &is, double (&v)[N])
{
    // Values are collected aside and copied only when all N were read. If the third of three
    // fails, `v` still holds its old values; the matrix reader, which passes its target directly,
    // depends on this.
    double x[N];
    for (size_t i = 0; i < N; ++i)
        if (!DataInFormat<double>::get(is, x[i]))
            return false;
    for (size_t i = 0; i < N; ++i)
        v[i] = x[i];
    return true;
}
} // namespace

// ---- scalars

bool AttrTraits<int>::fromText(const String &text, int &v)
{
    bool ok = false;
    const int64_t x = text.trim().toInt(&ok);
    // The parse is done in 64 bits so that the range can be tested before narrowing: 2147483648 is
    // refused instead of wrapping to a negative int.
    if (!ok || x < INT32_MIN || x > INT32_MAX)
        return false;
    v = int(x);
    return true;
}

String AttrTraits<int64_t>::toText(int64_t v)
{
    return String(std::to_string(v));
}

bool AttrTraits<int64_t>::fromText(const String &text, int64_t &v)
{
    bool ok = false;
    const int64_t x = text.trim().toInt(&ok);
    if (!ok)
        return false;
    v = x;
    return true;
}

void AttrTraits<int64_t>::write(std::ostream &os, int64_t v)
{
    os << v;
}

bool AttrTraits<int64_t>::read(std::istream &is, int64_t &v)
{
    String tok;
    bool quoted = false;
    // A number in quotes is a text and is refused. Otherwise fromText() decides, and it assigns
    // `v` only on success.
    if (!ModelInFormat::readToken(is, tok, &quoted) || quoted)
        return false;
    return fromText(tok, v);
}

String AttrTraits<double>::toText(double v)
{
    String s;
    s << v;
    return s;
}

bool AttrTraits<double>::fromText(const String &text, double &v)
{
    bool ok = false;
    const double x = text.trim().toDouble(&ok);
    if (!ok)
        return false;
    v = x;
    return true;
}

bool AttrTraits<bool>::fromText(const String &text, bool &v)
{
    const String t = text.trim();
    if (t.equalsIgnoreCase(u"true")) {
        v = true;
        return true;
    }
    if (t.equalsIgnoreCase(u"false")) {
        v = false;
        return true;
    }
    // Any other text must be an integer, and non-zero means true: "-2" gives true, "0" gives
    // false. Going through the int parser also refuses 4294967296, which plain narrowing would
    // turn into 0 and so into false.
    int x = 0;
    if (!AttrTraits<int>::fromText(t, x))
        return false;
    v = x != 0;
    return true;
}

// ---- lists

void AttrTraits<IntList>::write(std::ostream &os, const IntList &v)
{
    // The count comes first because nothing marks the end of a list: {7, 8} becomes "2 7 8", and
    // an empty list becomes "0".
    os << v.size();
    for (int x : v)
        os << ' ' << x;
}

bool AttrTraits<IntList>::read(std::istream &is, IntList &v)
{
    int n = 0;
    if (!readCount(is, n))
        return false;
    // Grows value by value without reserving `n`, so a large count with few values behind it costs
    // little memory. `v` is replaced only after the whole list was read.
    IntList out;
    for (int i = 0; i < n; ++i) {
        int x = 0;
        if (!DataInFormat<int>::get(is, x))
            return false;
        out.push_back(x);
    }
    v = std::move(out);
    return true;
}

void AttrTraits<TextList>::write(std::ostream &os, const TextList &v)
{
    os << v.size();
    for (const String &s : v) {
        os << ' ';
        DataOutFormat<String>::put(os, s);
    }
}

bool AttrTraits<TextList>::read(std::istream &is, TextList &v)
{
    int n = 0;
    if (!readCount(is, n))
        return false;
    TextList out;
    // Fewer texts than the count announces make the read fail, and `v` keeps its old list.
    for (int i = 0; i < n; ++i) {
        String s;
        if (!DataInFormat<String>::get(is, s))
            return false;
        out.push_back(s);
    }
    v = std::move(out);
    return true;
}

// ---- vectors, colours, matrices

void AttrTraits<Vec3r>::write(std::ostream &os, const Vec3r &v)
{
    // The array fixes the order x, y, z in the output; read() must rebuild the vector in the same
    // order.
    const double x[3] = {v.x, v.y, v.z};
    writeReals(os, x);
}

bool AttrTraits<Vec3r>::read(std::istream &is, Vec3r &v)
{
    double x[3];
    if (!readReals(is, x))
        return false;
    v = Vec3r(x[0], x[1], x[2]);
    return true;
}

void AttrTraits<Color3d>::write(std::ostream &os, const Color3d &v)
{
    // Written as r, g, b, the order in which read() passes the values to the constructor.
    const double x[3] = {v.r, v.g, v.b};
    writeReals(os, x);
}

bool AttrTraits<Color3d>::read(std::istream &is, Color3d &v)
{
    double x[3];
    if (!readReals(is, x))
        return false;
    v = Color3d(x[0], x[1], x[2]);
    return true;
}

void AttrTraits<Mat4r>::write(std::ostream &os, const Mat4r &v)
{
    writeReals(os, v.m);
}

bool AttrTraits<Mat4r>::read(std::istream &is, Mat4r &v)
{
    // Reads straight into the matrix without a copy here, because readReals() leaves its target
    // alone on failure.
    return readReals(is, v.m);
}

// ---- instances

#define ZYLIB_ATTR_INSTANCE(T)                                                                                         \
    template class Attr<T>;                                                                                            \
    template class CustAttr<T>;
// Expands to explicit instantiations of Attr<T> and CustAttr<T> for the ten listed types. It
// stands after the definitions above, which the instantiated members use.
ZYLIB_ATTR_VALUE_TYPES(ZYLIB_ATTR_INSTANCE)
#undef ZYLIB_ATTR_INSTANCE

} // namespace Zyv4m8p0i23502t0
