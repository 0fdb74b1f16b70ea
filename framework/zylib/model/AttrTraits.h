#pragma once
// The one customisation point of attribute value types. Attr<T> asks
// AttrTraits<T> for everything that depends on T:
//
//   className        name of the Attr<T> class record ("Attr<int>")
//   typeCode         the code of the type in attribute-definition tables
//   defaultValue()   the value of a new attribute (left out when writing)
//   equal(a, b)      value comparison (writes compare with the default)
//   toText(v)        the text form (getValueString, settings values)
//   fromText(t, v)   the whole text must be one value; false leaves v alone
//   write(os, v)     the value in the model text format
//   read(is, v)      reads what write wrote; false leaves v alone
//
// A new value type specialises AttrTraits, adds itself to AttrValueTypes
// (Attr.h: the list the definition tables create attributes from) and, when
// it is framework-wide, to ZYLIB_ATTR_VALUE_TYPES (its compiled instances).
#include <zybase/MathHelpers.h>
#include <zybase/String.h>
#include <zylib/model/ModelFormat.h>

#include <cstdint>
#include <sstream>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// Type codes of attribute definitions (AttrDefinition::type).
enum AttrTypeCode {
    AttrTypeInt = 0,
    AttrTypeBool = 1,
    AttrTypeInt64 = 2,
    AttrTypeReal = 9,
    AttrTypeText = 10,
    AttrTypeVec3 = 12,
    AttrTypeColor = 13,
    AttrTypeMat4 = 16,
    AttrTypeTextList = 20,
    AttrTypeIntList = 32,
    AttrTypeEnd = 48,
};

using IntList = std::vector<int>;
using TextList = std::vector<String>;
using Vec3r = Vec3d<double>;
using Mat4r = Mat4d<double>;

// Longest list a text form may announce; longer counts are refused before
// anything is allocated for them.
inline constexpr int MaxAttrListCount = 1 << 20;

template <typename T>
struct AttrTraits; // specialised per value type

// The framework's value types, for lists of instances.
#define ZYLIB_ATTR_VALUE_TYPES(X) X(int) X(int64_t) X(double) X(bool) X(String) X(IntList) X(TextList) X(Vec3r) X(Color3d) X(Mat4r)

namespace detail {
// Parses a text that must hold exactly one value in the model text form.
template <typename T>
bool fromModelText(const String &text, T &v)
{
    std::istringstream in(text.toUtf8());
    T x = AttrTraits<T>::defaultValue();
    if (!AttrTraits<T>::read(in, x))
        return false;
    String rest;
    if (ModelInFormat::readToken(in, rest))
        return false; // trailing words: not one value
    v = std::move(x);
    return true;
}
template <typename T>
String toModelText(const T &v)
{
    std::ostringstream out;
    AttrTraits<T>::write(out, v);
    return String(out.str());
}
} // namespace detail

// Shared behaviour of the types whose text form is their model text form.
template <typename T, typename Derived>
struct ModelTextTraits {
    static T defaultValue() { return T(); }
    static bool equal(const T &a, const T &b) { return a == b; }
    static String toText(const T &v) { return detail::toModelText<T>(v); }
    static bool fromText(const String &text, T &v) { return detail::fromModelText<T>(text, v); }
};

template <>
struct AttrTraits<int> {
    static constexpr const char16_t *className = u"Attr<int>";
    static constexpr int typeCode = AttrTypeInt;
    static int defaultValue() { return 0; }
    static bool equal(int a, int b) { return a == b; }
    static String toText(int v) { return String::number(v); }
    static bool fromText(const String &text, int &v);
    static void write(std::ostream &os, int v) { DataOutFormat<int>::put(os, v); }
    static bool read(std::istream &is, int &v) { return DataInFormat<int>::get(is, v); }
};

template <>
struct AttrTraits<int64_t> {
    static constexpr const char16_t *className = u"Attr<int64>";
    static constexpr int typeCode = AttrTypeInt64;
    static int64_t defaultValue() { return 0; }
    static bool equal(int64_t a, int64_t b) { return a == b; }
    static String toText(int64_t v);
    static bool fromText(const String &text, int64_t &v);
    static void write(std::ostream &os, int64_t v);
    static bool read(std::istream &is, int64_t &v);
};

template <>
struct AttrTraits<double> {
    static constexpr const char16_t *className = u"Attr<double>";
    static constexpr int typeCode = AttrTypeReal;
    static double defaultValue() { return 0.0; }
    static bool equal(double a, double b) { return a == b; }
    static String toText(double v);
    static bool fromText(const String &text, double &v);
    static void write(std::ostream &os, double v) { DataOutFormat<double>::put(os, v); }
    static bool read(std::istream &is, double &v) { return DataInFormat<double>::get(is, v); }
};

template <>
struct AttrTraits<bool> {
    static constexpr const char16_t *className = u"Attr<bool>";
    static constexpr int typeCode = AttrTypeBool;
    static bool defaultValue() { return false; }
    static bool equal(bool a, bool b) { return a == b; }
    static String toText(bool v) { return String::number(v ? 1 : 0); }
    // "true", "false" (any case) or an integer.
    static bool fromText(const String &text, bool &v);
    static void write(std::ostream &os, bool v) { DataOutFormat<bool>::put(os, v); }
    static bool read(std::istream &is, bool &v) { return DataInFormat<bool>::get(is, v); }
};

template <>
struct AttrTraits<String> {
    static constexpr const char16_t *className = u"Attr<String>";
    static constexpr int typeCode = AttrTypeText;
    static String defaultValue() { return String::copyEmpty(); }
    static bool equal(const String &a, const String &b) { return a.compareEquality(b); }
    static String toText(const String &v) { return v; }
    static bool fromText(const String &text, String &v)
    {
        v = text;
        return true;
    }
    static void write(std::ostream &os, const String &v) { DataOutFormat<String>::put(os, v); }
    static bool read(std::istream &is, String &v) { return DataInFormat<String>::get(is, v); }
};

// Lists: the count, then the values ("3 1 2 3", "2 "a" "b"").
template <>
struct AttrTraits<IntList> : ModelTextTraits<IntList, AttrTraits<IntList>> {
    static constexpr const char16_t *className = u"Attr<IntList>";
    static constexpr int typeCode = AttrTypeIntList;
    static void write(std::ostream &os, const IntList &v);
    static bool read(std::istream &is, IntList &v);
};

template <>
struct AttrTraits<TextList> : ModelTextTraits<TextList, AttrTraits<TextList>> {
    static constexpr const char16_t *className = u"Attr<TextList>";
    static constexpr int typeCode = AttrTypeTextList;
    static bool equal(const TextList &a, const TextList &b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!a[i].compareEquality(b[i]))
                return false;
        return true;
    }
    static void write(std::ostream &os, const TextList &v);
    static bool read(std::istream &is, TextList &v);
};

// Vectors, colours and matrices: their reals in order, each exact
// (17 significant digits); matrices row by row.
template <>
struct AttrTraits<Vec3r> : ModelTextTraits<Vec3r, AttrTraits<Vec3r>> {
    static constexpr const char16_t *className = u"Attr<Vec3d>";
    static constexpr int typeCode = AttrTypeVec3;
    static void write(std::ostream &os, const Vec3r &v);
    static bool read(std::istream &is, Vec3r &v);
};

template <>
struct AttrTraits<Color3d> : ModelTextTraits<Color3d, AttrTraits<Color3d>> {
    static constexpr const char16_t *className = u"Attr<Color3d>";
    static constexpr int typeCode = AttrTypeColor;
    static void write(std::ostream &os, const Color3d &v);
    static bool read(std::istream &is, Color3d &v);
};

template <>
struct AttrTraits<Mat4r> : ModelTextTraits<Mat4r, AttrTraits<Mat4r>> {
    static constexpr const char16_t *className = u"Attr<Mat4d>";
    static constexpr int typeCode = AttrTypeMat4;
    static void write(std::ostream &os, const Mat4r &v);
    static bool read(std::istream &is, Mat4r &v);
};

} // namespace Zyv4m8p0i23502t0
