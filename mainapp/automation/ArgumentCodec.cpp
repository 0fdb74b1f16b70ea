/*
 * Translates single values in both directions between Qt's D-Bus types and COM variants.
 * decodeArgument() handles what a client sends and encodeResult() what a dispatch call returns;
 * both call themselves for nested values and carry the depth along, which bounds the recursion.
 * Object references pass through the two callbacks, so this code knows paths and pointers but not
 * the table behind them.
 */
#include "ArgumentCodec.h"

#include <zycom/Dispatch.h>
#include <zycom/SafeArray.h>

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>

using namespace zycom;

namespace Automation {

namespace {

// Builds a one-dimensional, zero-based array of variants. On failure "out" is not touched and the
// local SafeArray cleans up.
HRESULT arrayOf(const std::vector<Variant> &items, Variant &out)
{
    // Array indexes are signed 32-bit numbers, so a longer list could not be addressed.
    if (items.size() > std::size_t(INT32_MAX))
        return E_INVALIDARG;
    SafeArray a(VT_VARIANT, std::uint32_t(items.size()));
    if (!a.get())
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (const HRESULT h = a.put(std::int32_t(i), items[i]); FAILED(h))
            return h;
    // detach() gives up ownership and adoptArray() takes it over, so the array is neither copied
    // nor freed twice.
    out = Variant::adoptArray(a.detach(), VT_VARIANT);
    return S_OK;
}

// Reads containers that Qt hands over still marshalled. The elements have to be taken in sequence,
// because the argument is a cursor that moves with each read.
HRESULT decodeBusArgument(const QDBusArgument &arg, const ObjectResolver &resolve, Variant &out, int depth)
{
    switch (arg.currentType()) {
    case QDBusArgument::ArrayType: {
        std::vector<Variant> items;
        arg.beginArray();
        while (!arg.atEnd()) {
            Variant v;
            if (const HRESULT h = decodeArgument(arg.asVariant(), resolve, v, depth + 1); FAILED(h))
                return h;
            items.push_back(std::move(v));
        }
        arg.endArray();
        return arrayOf(items, out);
    }
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType:
        return decodeArgument(arg.asVariant(), resolve, out, depth + 1);
    default: // structures and maps have no dispatch form
        return DISP_E_BADVARTYPE;
    }
}

} // namespace

HRESULT decodeArgument(const QVariant &in, const ObjectResolver &resolve, Variant &out, int depth)
{
    if (depth > kMaxDepth)
        return E_INVALIDARG;
    // Cleared first, so a refusal does not leave the caller with an earlier value.
    out = Variant();
    VARIANT &v = *out.put();
    switch (in.metaType().id()) {
    case QMetaType::Bool:
        v.vt = VT_BOOL;
        // Dispatch booleans use -1 for true, not 1.
        v.boolVal = in.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
        // The small integer types all fit a signed 32-bit value, even an unsigned short of 65535.
        // Unsigned 32-bit values get their own case because 4000000000 would not fit.
        v.vt = VT_I4;
        v.lVal = in.toInt();
        return S_OK;
    case QMetaType::UInt:
        v.vt = VT_UI4;
        v.ulVal = in.toUInt();
        return S_OK;
    case QMetaType::LongLong:
        v.vt = VT_I8;
        v.llVal = in.toLongLong();
        return S_OK;
    case QMetaType::ULongLong:
        v.vt = VT_UI8;
        v.ullVal = in.toULongLong();
        return S_OK;
    case QMetaType::Double:
        v.vt = VT_R8;
        v.dblVal = in.toDouble();
        return S_OK;
    case QMetaType::QString: {
        const QString s = in.toString();
        // The length is passed along with the pointer, so the text does not end at an embedded
        // null character. The QString has to stay alive until the Bstr is built.
        out = Variant(Bstr(std::u16string_view(reinterpret_cast<const char16_t *>(s.utf16()), std::size_t(s.size()))));
        return S_OK;
    }
    case QMetaType::QStringList: {
        if (depth + 1 > kMaxDepth) // its strings are one level down
            return E_INVALIDARG;
        std::vector<Variant> items;
        for (const QString &s : in.toStringList())
            items.emplace_back(Bstr(std::u16string_view(reinterpret_cast<const char16_t *>(s.utf16()), std::size_t(s.size()))));
        return arrayOf(items, out);
    }
    case QMetaType::QVariantList: {
        std::vector<Variant> items;
        for (const QVariant &e : in.toList()) {
            Variant item;
            if (const HRESULT h = decodeArgument(e, resolve, item, depth + 1); FAILED(h))
                return h;
            items.push_back(std::move(item));
        }
        return arrayOf(items, out);
    }
    default:
        break;
    }
    // The wrapper uses up a level of its own: in a list at depth 0, a wrapped integer sits at
    // depth 1 and the integer itself is decoded at depth 2.
    if (in.metaType() == QMetaType::fromType<QDBusVariant>())
        return decodeArgument(in.value<QDBusVariant>().variant(), resolve, out, depth + 1);
    if (in.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        ComPtr<IDispatch> object;
        if (!resolve)
            return E_INVALIDARG;
        if (const HRESULT h = resolve(in.value<QDBusObjectPath>().path(), &object); FAILED(h))
            return h;
        out = Variant(object.get());
        // "/" resolves successfully to null. The value keeps the object type, so it can be told
        // from an empty argument.
        if (!object) {
            out = Variant();
            out.put()->vt = VT_DISPATCH; // no object
        }
        return S_OK;
    }
    // Passed on with the same depth, since marshalled data is only another form of this value and
    // not a level below it.
    if (in.metaType() == QMetaType::fromType<QDBusArgument>())
        return decodeBusArgument(in.value<QDBusArgument>(), resolve, out, depth);
    return DISP_E_BADVARTYPE;
}

bool encodeResult(const VARIANT &in, const ObjectNamer &name, QVariant &out, int depth)
{
    if (depth > kMaxDepth)
        return false;
    // The reference is followed into a private copy, which is cleared whether or not the encoding
    // worked.
    if (in.vt & VT_BYREF) {
        if (!in.byref)
            return false;
        VARIANT copy;
        VariantInit(&copy);
        if (FAILED(VariantCopyInd(&copy, &in)))
            return false;
        const bool ok = encodeResult(copy, name, out, depth + 1);
        VariantClear(&copy);
        return ok;
    }
    // Tested before the switch, because the array bit is combined with the element type and would
    // match no case there.
    if (in.vt & VT_ARRAY) {
        const SAFEARRAY *a = in.parray;
        if (!a || SafeArrayGetDim(a) != 1)
            return false;
        // These defaults describe an empty array. The lower bound is not sent: an array running
        // from 1 to 3 arrives as a plain list of three items.
        std::int32_t lower = 0, upper = -1;
        SafeArrayGetLBound(a, 1, &lower);
        SafeArrayGetUBound(a, 1, &upper);
        QVariantList items;
        for (std::int32_t i = lower; i <= upper; ++i) {
            VARIANT e;
            VariantInit(&e);
            if ((in.vt & VT_TYPEMASK) == VT_VARIANT) {
                if (FAILED(SafeArrayGetElement(a, &i, &e)))
                    return false;
            } else {
                // Elements of another type: read them as variants of that type.
                e.vt = VARTYPE(in.vt & VT_TYPEMASK);
                // The element is written straight into the variant's value field. With vt set
                // beforehand, VariantClear() later frees a copied string or releases a copied
                // object.
                if (FAILED(SafeArrayGetElement(a, &i, &e.lVal))) {
                    VariantInit(&e);
                    return false;
                }
            }
            QVariant item;
            const bool ok = encodeResult(e, name, item, depth + 1);
            VariantClear(&e);
            if (!ok)
                return false;
            // Each item is wrapped in a variant of its own, so one list can hold mixed types.
            items << QVariant::fromValue(QDBusVariant(item));
        }
        out = items;
        return true;
    }
    switch (in.vt) {
    case VT_EMPTY:
        out = QVariantList();
        return true;
    case VT_BOOL:
        out = in.boolVal != VARIANT_FALSE;
        return true;
    case VT_I1:
        out = int(in.cVal);
        return true;
    case VT_I2:
        out = int(in.iVal);
        return true;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
        out = int(in.lVal);
        return true;
    case VT_UI1:
        out = uint(in.bVal);
        return true;
    case VT_UI2:
        out = uint(in.uiVal);
        return true;
    case VT_UI4:
    case VT_UINT:
        out = uint(in.ulVal);
        return true;
    case VT_I8:
        out = qlonglong(in.llVal);
        return true;
    case VT_UI8:
        out = qulonglong(in.ullVal);
        return true;
    case VT_R4:
        out = double(in.fltVal);
        return true;
    case VT_R8:
    case VT_DATE:
        out = in.dblVal;
        return true;
    case VT_BSTR:
        // A null BSTR is a valid empty string. The explicit length keeps embedded null characters.
        out = QString::fromUtf16(in.bstrVal ? in.bstrVal : u"", qsizetype(SysStringLen(in.bstrVal)));
        return true;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        IUnknown *u = in.vt == VT_DISPATCH ? static_cast<IUnknown *>(in.pdispVal) : in.punkVal;
        // Calling the namer also counts a reference for the receiving client, so it has to run
        // once for each time the object is sent.
        out = QVariant::fromValue(QDBusObjectPath(u && name ? name(u) : QStringLiteral("/")));
        return true;
    }
    default:
        return false;
    }
}

} // namespace Automation
