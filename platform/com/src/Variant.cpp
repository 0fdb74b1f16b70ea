/*
 * Moves values between variant types and calls automation objects with them. A source variant is
 * first read through any by-reference layer into a borrowed view, then converted or duplicated
 * into a fresh local, and the destination is cleared and overwritten once that local is complete,
 * so a failed conversion leaves the destination as it was. Numbers and numeric text pass through
 * one intermediate form that keeps signed, unsigned and floating values apart until the target
 * range is checked. The Variant accessors and the dispatch helpers are thin layers over this.
 * Destinations must be initialised beforehand, because their old contents are released.
 */
#include <zycom/Dispatch.h>
#include <zycom/SafeArray.h>
#include <zycom/Variant.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace zycom {

void VariantInit(VARIANT* v) {
  if (v)
    std::memset(v, 0, sizeof *v);
}

// Releases what v owns and leaves it VT_EMPTY, so clearing it a second time does nothing. A
// by-reference variant merely points at someone else's storage, so nothing is freed for it.
HRESULT VariantClear(VARIANT* v) {
  if (!v)
    return E_INVALIDARG;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      if (v->parray) {
        // A locked array refuses to be destroyed. Returning here keeps v intact, so the caller
        // still holds the array and can clear it again after unlocking.
        HRESULT h = SafeArrayDestroy(v->parray);
        if (FAILED(h))
          return h;
      }
    } else {
      switch (v->vt) {
      case VT_BSTR: SysFreeString(v->bstrVal); break;
      case VT_DISPATCH: if (v->pdispVal) v->pdispVal->Release(); break;
      case VT_UNKNOWN: if (v->punkVal) v->punkVal->Release(); break;
      default: break;
      }
    }
  }
  VariantInit(v);
  return S_OK;
}

// Gives dst its own copy of src: strings and arrays are duplicated, interface pointers gain a
// reference. dst is plain output and its old contents are not released. By-reference variants are
// copied as pointers and go on sharing their target.
static HRESULT copyValue(VARIANT* dst, const VARIANT* src) {
  VARIANT t = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      // Drops the borrowed pointer taken over by the bitwise copy, so t never names the source's
      // array as its own.
      t.parray = nullptr;
      if (src->parray) {
        HRESULT h = SafeArrayCopy(src->parray, &t.parray);
        if (FAILED(h))
          return h;
      }
    } else if (src->vt == VT_BSTR && src->bstrVal) {
      // The length is passed explicitly because a BSTR may contain embedded nuls, at which a
      // terminator-based copy would stop.
      t.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
      if (!t.bstrVal)
        return E_OUTOFMEMORY;
    } else if (src->vt == VT_DISPATCH && src->pdispVal) {
      src->pdispVal->AddRef();
    } else if (src->vt == VT_UNKNOWN && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  *dst = t;
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
  if (!dst || !src)
    return E_INVALIDARG;
  if (dst == src)
    return S_OK;
  // The copy is made before dst is cleared. A failed allocation then leaves dst unchanged, and src
  // may even lie inside something dst owns, such as an element of its array.
  VARIANT t;
  HRESULT h = copyValue(&t, src);
  if (FAILED(h))
    return h;
  VariantClear(dst);
  *dst = t;
  return S_OK;
}

// The value a by-reference variant refers to, as a by-value variant that
// does not own anything (for reading only).
static bool derefView(const VARIANT& v, VARIANT& out) {
  if (!(v.vt & VT_BYREF)) {
    out = v;
    return true;
  }
  // Checked at each level, since the recursion below comes back here for a reference to a variant
  // that is itself a reference.
  if (!v.byref)
    return false;
  VariantInit(&out);
  VARTYPE base = v.vt & ~VT_BYREF;
  if (base == VT_VARIANT)
    return derefView(*v.pvarVal, out);
  out.vt = base;
  // Just the array pointer is fetched. The array still belongs to the referenced variable, so out
  // must never be passed to VariantClear.
  if (base & VT_ARRAY) { out.parray = *v.pparray; return true; }
  switch (base) {
  case VT_I1: out.cVal = *v.pcVal; break;
  case VT_UI1: out.bVal = *v.pbVal; break;
  case VT_I2: out.iVal = *v.piVal; break;
  case VT_UI2: out.uiVal = *v.puiVal; break;
  case VT_I4: case VT_INT: out.lVal = *v.plVal; break;
  case VT_UI4: case VT_UINT: out.ulVal = *v.pulVal; break;
  case VT_I8: out.llVal = *v.pllVal; break;
  case VT_UI8: out.ullVal = *v.pullVal; break;
  case VT_R4: out.fltVal = *v.pfltVal; break;
  case VT_R8: case VT_DATE: out.dblVal = *v.pdblVal; break;
  case VT_BOOL: out.boolVal = *v.pboolVal; break;
  case VT_ERROR: out.scode = *v.pscode; break;
  case VT_BSTR: out.bstrVal = *v.pbstrVal; break;
  case VT_DISPATCH: out.pdispVal = *v.ppdispVal; break;
  case VT_UNKNOWN: out.punkVal = *v.ppunkVal; break;
  default: return false;
  }
  return true;
}

// Like VariantCopy, but a by-reference source yields the value it points to. The view borrows that
// value, and copyValue turns it into one that t owns.
HRESULT VariantCopyInd(VARIANT* dst, const VARIANT* src) {
  if (!dst || !src)
    return E_INVALIDARG;
  VARIANT view;
  if (!derefView(*src, view))
    return DISP_E_BADVARTYPE;
  VARIANT t;
  HRESULT h = copyValue(&t, &view);
  if (FAILED(h))
    return h;
  if (dst != src)
    VariantClear(dst);
  *dst = t;
  return S_OK;
}

namespace {

// A number read from a variant: integral (signed or not) or floating.
struct Num {
  enum Kind { Int, UInt, Real } kind = Int;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
};

bool isIntegral(VARTYPE t) {
  switch (t) {
  case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
  case VT_INT: case VT_UINT: return true;
  default: return false;
  }
}

// Tries int64, then uint64, then double, and accepts a form if it uses up the whole text. Integers
// come first to stay exact: 9007199254740993 would become 9007199254740992 as a double. "2.5"
// stops the integer parsers at the dot and so reaches the double parser.
HRESULT parseNumber(std::u16string_view s16, Num& n) {
  std::string s = utf16ToUtf8(s16);
  std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  if (b == std::string::npos)
    return DISP_E_TYPEMISMATCH;
  // from_chars accepts neither leading blanks nor a plus sign, so both are removed first: " 7 " is
  // parsed as "7".
  s = s.substr(b, e - b + 1);
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (*first == '+')
    ++first;
  std::int64_t i;
  auto ri = std::from_chars(first, last, i);
  if (ri.ec == std::errc() && ri.ptr == last) {
    n.kind = Num::Int;
    n.i = i;
    return S_OK;
  }
  std::uint64_t u;
  auto ru = std::from_chars(first, last, u);
  if (ru.ec == std::errc() && ru.ptr == last) {
    n.kind = Num::UInt;
    n.u = u;
    return S_OK;
  }
  // Digits alone beyond 18446744073709551615 end here as an overflow. If something follows the
  // digits, as in a fraction or an exponent, ptr stops short of last and the double parser gets
  // its turn.
  if (ru.ec == std::errc::result_out_of_range && ru.ptr == last)
    return DISP_E_OVERFLOW;
  double d;
  auto rd = std::from_chars(first, last, d);
  if (rd.ptr != last || (rd.ec != std::errc() && rd.ec != std::errc::result_out_of_range))
    return DISP_E_TYPEMISMATCH;
  if (rd.ec == std::errc::result_out_of_range)
    return DISP_E_OVERFLOW;
  n.kind = Num::Real;
  n.d = d;
  return S_OK;
}

// n must arrive freshly constructed: the small integer cases set i alone and rely on kind still
// being Int.
HRESULT readNumber(const VARIANT& v, Num& n) {
  switch (v.vt) {
  case VT_EMPTY: n.kind = Num::Int; n.i = 0; return S_OK;
  case VT_I1: n.i = v.cVal; return S_OK;
  case VT_UI1: n.i = v.bVal; return S_OK;
  case VT_I2: n.i = v.iVal; return S_OK;
  case VT_UI2: n.i = v.uiVal; return S_OK;
  case VT_I4: case VT_INT: n.i = v.lVal; return S_OK;
  case VT_UI4: case VT_UINT: n.i = v.ulVal; return S_OK;
  case VT_I8: n.i = v.llVal; return S_OK;
  case VT_UI8: n.kind = Num::UInt; n.u = v.ullVal; return S_OK;
  // Automation's true has all bits set, so it reads as -1 and not as 1.
  case VT_BOOL: n.i = v.boolVal ? -1 : 0; return S_OK;
  case VT_R4: n.kind = Num::Real; n.d = v.fltVal; return S_OK;
  case VT_R8: case VT_DATE: n.kind = Num::Real; n.d = v.dblVal; return S_OK;
  case VT_BSTR: {
    std::u16string_view s(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
    // The words that numberText writes for booleans are read back here, in any ASCII case, with
    // the same values as VT_BOOL.
    if (dispatchNameEquals(s, "true")) { n.i = -1; return S_OK; }
    if (dispatchNameEquals(s, "false")) { n.i = 0; return S_OK; }
    return parseNumber(s, n);
  }
  default: return DISP_E_TYPEMISMATCH;
  }
}

// Integer of a real: rounded half to even, as automation conversions do.
HRESULT realToInt(double d, Num& n) {
  // NaN and the infinities have no integer value, and casting them would be undefined.
  if (!std::isfinite(d))
    return DISP_E_OVERFLOW;
  // Rounding comes before the range test, so the test sees the value that is really cast. In the
  // default rounding mode 2.5 gives 2 and 3.5 gives 4.
  double r = std::nearbyint(d);
  // The upper bound is 2 to the power 63 and is excluded: the int64 maximum itself has no exact
  // double, and casting 2 to the power 63 would overflow.
  if (r >= -9223372036854775808.0 && r < 9223372036854775808.0) {
    n.kind = Num::Int;
    n.i = static_cast<std::int64_t>(r);
    return S_OK;
  }
  if (r >= 0 && r < 18446744073709551616.0) {
    n.kind = Num::UInt;
    n.u = static_cast<std::uint64_t>(r);
    return S_OK;
  }
  return DISP_E_OVERFLOW;
}

// Stores n in out if T can hold it, otherwise reports DISP_E_OVERFLOW and leaves out alone. n must
// not be Real; VariantChangeType runs realToInt first for integral targets.
template <class T> HRESULT fitInt(const Num& n, T& out) {
  if (n.kind == Num::UInt) {
    if (n.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return DISP_E_OVERFLOW;
    out = static_cast<T>(n.u);
    return S_OK;
  }
  if constexpr (std::is_signed_v<T>) {
    if (n.i < std::numeric_limits<T>::min() || n.i > std::numeric_limits<T>::max())
      return DISP_E_OVERFLOW;
  } else {
    // The sign is tested before the cast. For a 64-bit T, -1 would turn into the largest uint64
    // and pass the second comparison.
    if (n.i < 0 || static_cast<std::uint64_t>(n.i) > std::numeric_limits<T>::max())
      return DISP_E_OVERFLOW;
  }
  out = static_cast<T>(n.i);
  return S_OK;
}

double toReal(const Num& n) {
  return n.kind == Num::Real ? n.d : n.kind == Num::UInt ? static_cast<double>(n.u) : static_cast<double>(n.i);
}

// Text of a number or boolean. to_chars ignores the locale and writes the shortest digits that
// read back to the same value, so 0.1 gives "0.1". VT_R4 is formatted as a float, because widening
// it first would expose extra digits such as 0.10000000149011612.
BSTR numberText(const VARIANT& v) {
  char buf[64];
  std::to_chars_result r{};
  switch (v.vt) {
  case VT_R4: r = std::to_chars(buf, buf + sizeof buf, v.fltVal); break;
  case VT_R8: case VT_DATE: r = std::to_chars(buf, buf + sizeof buf, v.dblVal); break;
  case VT_UI8: r = std::to_chars(buf, buf + sizeof buf, v.ullVal); break;
  case VT_BOOL: {
    const char16_t* t = v.boolVal ? u"True" : u"False";
    return SysAllocString(t);
  }
  // The remaining integer types all fit in int64, so i holds the value. VT_UI8 has its own case
  // because readNumber puts it in u.
  default: {
    Num n;
    readNumber(v, n);
    r = std::to_chars(buf, buf + sizeof buf, n.i);
    break;
  }
  }
  std::u16string s(buf, r.ptr);
  return SysAllocStringLen(s.data(), std::uint32_t(s.size()));
}

} // namespace

// Converts src to type vt and stores the result in dst, which may be src itself. The branches go
// from special to general: same type, objects, interface pointers, text, arrays, and last the
// numeric path through Num. Each leaves its result in out or an error in h.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, std::uint16_t flags, VARTYPE vt) {
  if (!dst || !src)
    return E_INVALIDARG;
  VARIANT in;
  if (!derefView(*src, in))
    return DISP_E_BADVARTYPE;
  VARIANT out;
  VariantInit(&out);
  out.vt = vt;
  HRESULT h = S_OK;
  // For VT_VARIANT the value keeps its own type, since copyValue overwrites out together with its
  // vt.
  if (vt == in.vt || vt == VT_VARIANT) {
    h = copyValue(&out, &in);
  } else if (in.vt == VT_DISPATCH && vt != VT_UNKNOWN) {
    // An object converts through its default (DISPID_VALUE) property.
    if (!in.pdispVal)
      return DISP_E_TYPEMISMATCH;
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    h = in.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, &value,
                            nullptr, nullptr);
    if (FAILED(h))
      return DISP_E_TYPEMISMATCH;
    // A default property that yields another object is refused, so a chain of objects cannot keep
    // the recursion going.
    h = value.vt == VT_DISPATCH ? DISP_E_TYPEMISMATCH : VariantChangeType(&out, &value, flags, vt);
    VariantClear(&value);
  } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    // A null object pointer, like an empty variant, converts to a null pointer with S_OK. A real
    // one is asked through QueryInterface, which also supplies the reference that out owns.
    IUnknown* u = in.vt == VT_UNKNOWN ? in.punkVal : in.vt == VT_DISPATCH ? in.pdispVal : nullptr;
    if (in.vt == VT_EMPTY)
      out.punkVal = nullptr;
    else if (in.vt != VT_UNKNOWN && in.vt != VT_DISPATCH)
      h = DISP_E_TYPEMISMATCH;
    else if (!u)
      out.punkVal = nullptr;
    else
      h = u->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, reinterpret_cast<void**>(&out.punkVal)) ==
                  S_OK
              ? S_OK
              : DISP_E_TYPEMISMATCH;
  } else if (vt == VT_BSTR) {
    if (in.vt == VT_EMPTY)
      out.bstrVal = nullptr;
    else if ((in.vt & (VT_ARRAY)) || in.vt == VT_NULL || in.vt == VT_ERROR || in.vt == VT_UNKNOWN)
      h = DISP_E_TYPEMISMATCH;
    else if (!(out.bstrVal = numberText(in)))
      h = E_OUTOFMEMORY;
  } else if ((in.vt & VT_ARRAY) || (vt & VT_ARRAY)) {
    h = DISP_E_TYPEMISMATCH;
  } else {
    Num n;
    h = readNumber(in, n);
    if (SUCCEEDED(h)) {
      // VT_BOOL does not count as integral and is not rounded, so 0.5 becomes true and not 0.
      if (isIntegral(vt) && n.kind == Num::Real)
        h = realToInt(n.d, n);
    }
    if (SUCCEEDED(h)) {
      switch (vt) {
      case VT_I1: h = fitInt(n, out.cVal); break;
      case VT_UI1: h = fitInt(n, out.bVal); break;
      case VT_I2: h = fitInt(n, out.iVal); break;
      case VT_UI2: h = fitInt(n, out.uiVal); break;
      case VT_I4: case VT_INT: h = fitInt(n, out.lVal); break;
      case VT_UI4: case VT_UINT: h = fitInt(n, out.ulVal); break;
      case VT_I8: h = fitInt(n, out.llVal); break;
      case VT_UI8: h = fitInt(n, out.ullVal); break;
      case VT_R8: case VT_DATE: out.dblVal = toReal(n); break;
      case VT_R4: {
        double d = toReal(n);
        // A finite double beyond the float range, such as 1e40, is an overflow. Infinities and NaN
        // pass through, as float can represent them.
        if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
          h = DISP_E_OVERFLOW;
        else
          out.fltVal = static_cast<float>(d);
        break;
      }
      case VT_BOOL: out.boolVal = toReal(n) != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
      default: h = DISP_E_BADVARTYPE; break;
      }
    }
  }
  if (FAILED(h))
    return h;
  VariantClear(dst); // also when dst == src: out holds its own copy
  *dst = out;
  return S_OK;
}

// Zeroing after the frees makes a second call harmless, since SysFreeString ignores null.
void ClearExcepInfo(EXCEPINFO* e) {
  if (!e)
    return;
  SysFreeString(e->bstrSource);
  SysFreeString(e->bstrDescription);
  SysFreeString(e->bstrHelpFile);
  std::memset(e, 0, sizeof *e);
}

// The old strings in e are freed first, so e must be zeroed or validly filled on entry. detach
// hands the new strings over to e, and ClearExcepInfo frees them later.
void fillExcepInfo(EXCEPINFO* e, const char* source, const char* description, HRESULT code) {
  if (!e)
    return;
  ClearExcepInfo(e);
  e->bstrSource = Bstr(source).detach();
  e->bstrDescription = Bstr(description).detach();
  e->scode = code;
}

// Compares without regard to case for ASCII letters; other characters must match exactly.
bool dispatchNameEquals(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    char y = b[i];
    if (x >= u'A' && x <= u'Z')
      x = char16_t(x - u'A' + u'a');
    if (y >= 'A' && y <= 'Z')
      y = char(y - 'A' + 'a');
    // Going through unsigned char avoids sign extension: byte 0xE9 becomes 0x00E9 and not 0xFFE9.
    if (x != char16_t(static_cast<unsigned char>(y)))
      return false;
  }
  return true;
}

Variant::Variant(IDispatch* d) : Variant() {
  v_.vt = VT_DISPATCH;
  v_.pdispVal = d;
  if (d)
    d->AddRef();
}

Variant::Variant(IUnknown* u) : Variant() {
  v_.vt = VT_UNKNOWN;
  v_.punkVal = u;
  if (u)
    u->AddRef();
}

// Stores the array pointer without copying it. elementVt must be the array's real element type,
// because readers of the variant go by it.
Variant Variant::adoptArray(SAFEARRAY* a, VARTYPE elementVt) {
  Variant r;
  r.v_.vt = VARTYPE(VT_ARRAY | elementVt);
  r.v_.parray = a;
  return r;
}

// Empty if the value does not convert. t holds a plain number here, as in toInt64 and toBool, so
// there is nothing to clear.
std::optional<double> Variant::toDouble() const {
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, &v_, 0, VT_R8)))
    return std::nullopt;
  return t.dblVal;
}

std::optional<std::int64_t> Variant::toInt64() const {
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, &v_, 0, VT_I8)))
    return std::nullopt;
  return t.llVal;
}

std::optional<bool> Variant::toBool() const {
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, &v_, 0, VT_BOOL)))
    return std::nullopt;
  return t.boolVal != VARIANT_FALSE;
}

std::optional<std::string> Variant::toUtf8() const {
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, &v_, 0, VT_BSTR)))
    return std::nullopt;
  // attach takes over the string that the conversion allocated, so t is not cleared as well.
  Bstr b = Bstr::attach(t.bstrVal);
  return b.toUtf8();
}

// Null stands both for a failed conversion and for an empty variant. On success the reference
// gained by the conversion passes to the returned pointer.
ComPtr<IDispatch> Variant::toDispatch() const {
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, &v_, 0, VT_DISPATCH)))
    return nullptr;
  return ComPtr<IDispatch>::adopt(t.pdispVal);
}

// Looks up the member's id by name, then calls it by that id. A failed lookup is returned as it
// is, before any call is made.
HRESULT dispatchCall(IDispatch* d, std::string_view name, std::uint16_t flags, std::vector<Variant> args,
                     Variant* result) {
  if (!d)
    return E_POINTER;
  std::u16string n = utf8ToUtf16(name);
  OLECHAR* names[] = {n.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT h = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(h))
    return h;
  return dispatchCallId(d, id, flags, args, result);
}

HRESULT dispatchCallId(IDispatch* d, DISPID id, std::uint16_t flags, const std::vector<Variant>& args,
                       Variant* result, std::uint32_t* argIndex) {
  if (!d)
    return E_POINTER;
  // Invoke expects its arguments in reverse: of three, args[0] goes to raw[2]. The entries are
  // bitwise copies that own nothing, so they must not be cleared and args must outlive the call.
  std::vector<VARIANT> raw(args.size());
  for (std::size_t i = 0; i < args.size(); ++i)
    raw[args.size() - 1 - i] = args[i].raw(); // last argument first; still owned by args
  // A property put has to pass its new value as a named argument with this id. The value is the
  // last argument, which the reversal has placed at index 0.
  DISPID putId = DISPID_PROPERTYPUT;
  const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  DISPPARAMS dp{raw.empty() ? nullptr : raw.data(), put ? &putId : nullptr, std::uint32_t(raw.size()),
                put ? 1u : 0u};
  EXCEPINFO ex{};
  std::uint32_t argErr = 0;
  Variant local;
  // Without a result pointer the returned value lands in local. The exception strings are received
  // just to be freed, so the caller learns of an exception through h alone.
  const HRESULT h = d->Invoke(id, IID_NULL, 0, flags, &dp, result ? result->put() : local.put(), &ex, &argErr);
  ClearExcepInfo(&ex);
  // With two arguments an argErr of 1 means the first one: 2 - 1 - 1 = 0. The bounds test guards
  // against an index that the callee set out of range.
  if (argIndex && (h == DISP_E_TYPEMISMATCH || h == DISP_E_PARAMNOTFOUND) && argErr < raw.size())
    *argIndex = std::uint32_t(raw.size() - 1 - argErr); // back to natural order
  // Values written through by-value copies would be lost; the callee never
  // writes to in-arguments, so args still own what they held.
  return h;
}

} // namespace zycom
