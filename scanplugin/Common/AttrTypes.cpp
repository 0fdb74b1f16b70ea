/*
 * Gives the list and vector attribute types their text form and their runtime class objects. Each
 * getValue overload reads what the matching putValue writes, and hands its result over only once
 * the whole value has been read. valueText and parseText put string versions on top of these
 * stream functions through two templates; parseText also refuses text left over after the value,
 * while getValue leaves the rest of the stream to its caller.
 */
#include "AttrTypes.h"

#include <sstream>

namespace Zyv4m8p0i23502t0 {

namespace {
// Checks the count before a loop relies on it: 0 to 1048576 pass, while -1 or 1048577 fail before
// any element is read.
bool readCount(std::istream &is, int &n)
{
    return DataInFormat<int>::get(is, n) && n >= 0 && n <= MaxAttrListCount;
}

template <typename T>
bool parseWhole(const String &text, T &v)
{
    std::istringstream in(text.toUtf8());
    T x {};
    if (!getValue(in, x))
        return false;
    String rest;
    // Finding one more word is the failure here: for an IntList "2 4 5" is accepted, but "2 4 5 6"
    // is refused and v stays as it was.
    if (ModelInFormat::readToken(in, rest))
        return false; // trailing words: not one value
    v = std::move(x);
    return true;
}

template <typename T>
String toText(const T &v)
{
    std::ostringstream out;
    putValue(out, v);
    return String(out.str());
}
} // namespace

void putValue(std::ostream &os, const IntList &v)
{
    // The count comes first because the reader has no end mark: {4, 5} becomes "2 4 5" and an
    // empty list "0".
    os << v.size();
    for (int x : v)
        os << ' ' << x;
}

bool getValue(std::istream &is, IntList &v)
{
    int n = 0;
    if (!readCount(is, n))
        return false;
    // Collected apart from v, so a list that breaks off, such as "3 7 8", returns false and leaves
    // the caller's old list whole.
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

void putValue(std::ostream &os, const TextList &v)
{
    os << v.size();
    for (const String &s : v) {
        os << ' ';
        DataOutFormat<String>::put(os, s);
    }
}

bool getValue(std::istream &is, TextList &v)
{
    int n = 0;
    if (!readCount(is, n))
        return false;
    TextList out;
    for (int i = 0; i < n; ++i) {
        String s;
        if (!DataInFormat<String>::get(is, s))
            return false;
        out.push_back(s);
    }
    v = std::move(out);
    return true;
}

void putValue(std::ostream &os, const Vec3r &v)
{
    DataOutFormat<double>::put(os, v.x);
    os << ' ';
    DataOutFormat<double>::put(os, v.y);
    os << ' ';
    DataOutFormat<double>::put(os, v.z);
}

bool getValue(std::istream &is, Vec3r &v)
{
    Vec3r x;
    if (!DataInFormat<double>::get(is, x.x) || !DataInFormat<double>::get(is, x.y) ||
        !DataInFormat<double>::get(is, x.z))
        return false;
    v = x;
    return true;
}

String valueText(const IntList &v) { return toText(v); }
String valueText(const TextList &v) { return toText(v); }
String valueText(const Vec3r &v) { return toText(v); }
bool parseText(const String &text, IntList &v) { return parseWhole(text, v); }
bool parseText(const String &text, TextList &v) { return parseWhole(text, v); }
bool parseText(const String &text, Vec3r &v) { return parseWhole(text, v); }

// Defines Class() for one value type. The function-local static is built on the first call, so
// Attribute::Class() is called then and not during static initialisation. Each specialisation has
// its own class object.
#define ZYSCAN_ATTR_CLASS(T, Name)                                                                                     \
    template <>                                                                                                        \
    ZyClass *RecordAttr<T>::Class()                                                                                    \
    {                                                                                                                  \
        static ZyClass s_record(Name, Attribute::Class(), getResourceModule());                                       \
        return &s_record;                                                                                              \
    }
ZYSCAN_ATTR_CLASS(IntList, u"RecordAttr<IntList>")
ZYSCAN_ATTR_CLASS(TextList, u"RecordAttr<TextList>")
ZYSCAN_ATTR_CLASS(Vec3r, u"RecordAttr<Vec3d>")

} // namespace Zyv4m8p0i23502t0
