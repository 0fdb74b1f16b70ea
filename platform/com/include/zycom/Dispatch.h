#pragma once
// Dispatch by name and DISPID. A DispatchTable lists an interface's members
// (name, DISPID, method or property get/put) bound to its C++ member
// functions; Invoke converts the VARIANT arguments to the parameter types,
// calls the member and hands back the [out, retval] value and out values.
//
// Parameter mapping of a bound member HRESULT (C::*)(A...):
//   arithmetic, enum, VARIANT_BOOL  in value, converted with VariantChangeType
//   BSTR                            in string
//   I* (I an interface)             in interface (VT_DISPATCH or VT_UNKNOWN)
//   VARIANT                         in value, as given
//   P* (anything else)              out or in/out: VT_BYREF of P's type, or
//                                   VT_BYREF|VT_VARIANT
// With `retval`, the last parameter is the [out, retval] value, returned in
// the result VARIANT. Arguments arrive last first, as DISPPARAMS holds them.
#include <zycom/Variant.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace zycom {

struct DispatchMember {
  DISPID id;
  std::string name;
  std::uint16_t kind;      // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  std::uint32_t params;    // explicit parameters, the retval not counted
  bool retval;
  std::string help;
};

// Case-insensitive (ASCII) name comparison, as dispatch names are.
bool dispatchNameEquals(std::u16string_view a, std::string_view b);
void fillExcepInfo(EXCEPINFO* e, const char* source, const char* description, HRESULT code);

namespace detail {

template <class A> constexpr bool isInterfacePtr =
    std::is_pointer_v<A> && std::is_class_v<std::remove_pointer_t<A>> &&
    std::is_base_of_v<IUnknown, std::remove_pointer_t<A>>;

template <class P> constexpr VARTYPE vtOf() {
  if constexpr (std::is_same_v<P, VARIANT_BOOL> || std::is_same_v<P, bool>) return VT_BOOL;
  else if constexpr (std::is_enum_v<P>) return VT_I4;
  else if constexpr (std::is_same_v<P, double>) return VT_R8;
  else if constexpr (std::is_same_v<P, float>) return VT_R4;
  else if constexpr (std::is_same_v<P, std::int8_t>) return VT_I1;
  else if constexpr (std::is_same_v<P, std::uint8_t>) return VT_UI1;
  else if constexpr (std::is_same_v<P, std::int16_t>) return VT_I2;
  else if constexpr (std::is_same_v<P, std::uint16_t>) return VT_UI2;
  else if constexpr (std::is_same_v<P, std::int32_t>) return VT_I4;
  else if constexpr (std::is_same_v<P, std::uint32_t>) return VT_UI4;
  else if constexpr (std::is_same_v<P, std::int64_t>) return VT_I8;
  else if constexpr (std::is_same_v<P, std::uint64_t>) return VT_UI8;
  else if constexpr (std::is_same_v<P, BSTR>) return VT_BSTR;
  else if constexpr (std::is_same_v<P, VARIANT>) return VT_VARIANT;
  else if constexpr (isInterfacePtr<P>) {
    if constexpr (std::is_base_of_v<IDispatch, std::remove_pointer_t<P>>) return VT_DISPATCH;
    else return VT_UNKNOWN;
  } else static_assert(sizeof(P) == 0, "parameter type not supported by dispatch");
}

// Reads a scalar of type P from a VARIANT already of type vtOf<P>().
template <class P> P scalarFrom(const VARIANT& v) {
  if constexpr (std::is_same_v<P, bool>) return v.boolVal != VARIANT_FALSE;
  else if constexpr (std::is_same_v<P, VARIANT_BOOL>) return v.boolVal;
  else if constexpr (std::is_enum_v<P>) return static_cast<P>(v.lVal);
  else if constexpr (std::is_same_v<P, double>) return v.dblVal;
  else if constexpr (std::is_same_v<P, float>) return v.fltVal;
  else if constexpr (std::is_same_v<P, std::int8_t>) return v.cVal;
  else if constexpr (std::is_same_v<P, std::uint8_t>) return v.bVal;
  else if constexpr (std::is_same_v<P, std::int16_t>) return v.iVal;
  else if constexpr (std::is_same_v<P, std::uint16_t>) return v.uiVal;
  else if constexpr (std::is_same_v<P, std::int32_t>) return v.lVal;
  else if constexpr (std::is_same_v<P, std::uint32_t>) return v.ulVal;
  else if constexpr (std::is_same_v<P, std::int64_t>) return v.llVal;
  else if constexpr (std::is_same_v<P, std::uint64_t>) return v.ullVal;
}

// Moves a value of type P into v (ownership of strings and interfaces passes).
template <class P> void moveInto(VARIANT& v, P& p) {
  VariantInit(&v);
  v.vt = vtOf<P>();
  if constexpr (std::is_same_v<P, bool>) v.boolVal = p ? VARIANT_TRUE : VARIANT_FALSE;
  else if constexpr (std::is_same_v<P, VARIANT_BOOL>) v.boolVal = p;
  else if constexpr (std::is_enum_v<P>) v.lVal = static_cast<std::int32_t>(p);
  else if constexpr (std::is_same_v<P, BSTR>) v.bstrVal = std::exchange(p, nullptr);
  else if constexpr (std::is_same_v<P, VARIANT>) { v = p; VariantInit(&p); }
  else if constexpr (isInterfacePtr<P>) {
    if constexpr (std::is_base_of_v<IDispatch, std::remove_pointer_t<P>>) v.pdispVal = std::exchange(p, nullptr);
    else v.punkVal = std::exchange(p, nullptr);
  } else {
    if constexpr (std::is_same_v<P, double>) v.dblVal = p;
    else if constexpr (std::is_same_v<P, float>) v.fltVal = p;
    else if constexpr (std::is_same_v<P, std::int8_t>) v.cVal = p;
    else if constexpr (std::is_same_v<P, std::uint8_t>) v.bVal = p;
    else if constexpr (std::is_same_v<P, std::int16_t>) v.iVal = p;
    else if constexpr (std::is_same_v<P, std::uint16_t>) v.uiVal = p;
    else if constexpr (std::is_same_v<P, std::int32_t>) v.lVal = p;
    else if constexpr (std::is_same_v<P, std::uint32_t>) v.ulVal = p;
    else if constexpr (std::is_same_v<P, std::int64_t>) v.llVal = p;
    else if constexpr (std::is_same_v<P, std::uint64_t>) v.ullVal = p;
  }
}

// Frees what a temporary of type P owns.
template <class P> void releaseTemp(P& p) {
  if constexpr (std::is_same_v<P, BSTR>) { SysFreeString(p); p = nullptr; }
  else if constexpr (std::is_same_v<P, VARIANT>) VariantClear(&p);
  else if constexpr (isInterfacePtr<P>) { if (p) p->Release(); p = nullptr; }
}

// Takes over a value of type P from v (converted when needed); v keeps its
// own value. Strings and interfaces come back with their own reference.
template <class P> HRESULT takeFrom(const VARIANT& v, P& p) {
  if constexpr (std::is_same_v<P, VARIANT>) {
    VariantInit(&p);
    return VariantCopyInd(&p, &v);
  } else if constexpr (isInterfacePtr<P>) {
    p = nullptr;
    const VARIANT* s = (v.vt & VT_BYREF) && (v.vt & VT_TYPEMASK) == VT_VARIANT ? v.pvarVal : &v;
    IUnknown* u = nullptr;
    switch (s->vt) {
    case VT_EMPTY: case VT_NULL: return S_OK;
    case VT_DISPATCH: u = s->pdispVal; break;
    case VT_UNKNOWN: u = s->punkVal; break;
    case VT_BYREF | VT_DISPATCH: u = *s->ppdispVal; break;
    case VT_BYREF | VT_UNKNOWN: u = *s->ppunkVal; break;
    default: return DISP_E_TYPEMISMATCH;
    }
    if (!u)
      return S_OK;
    using I = std::remove_pointer_t<P>;
    return u->QueryInterface(I::iid, reinterpret_cast<void**>(&p)) == S_OK ? S_OK : DISP_E_TYPEMISMATCH;
  } else {
    VARIANT t;
    VariantInit(&t);
    HRESULT h = VariantChangeType(&t, &v, 0, vtOf<P>());
    if (FAILED(h))
      return h;
    if constexpr (std::is_same_v<P, BSTR>) p = std::exchange(t.bstrVal, nullptr);
    else p = scalarFrom<P>(t);
    VariantClear(&t);
    return S_OK;
  }
}

// Holder of one argument during a call.
template <class A, class = void> struct ArgIn {
  A value{};
  HRESULT load(VARIANT* src) { return takeFrom<A>(*src, value); }
  A get() { return value; }
  void finish(bool) { releaseTemp<A>(value); }
};

template <class P> struct ArgOut {
  P temp{};
  P* direct = nullptr;     // the caller's own storage (VT_BYREF of P's type)
  VARIANT* into = nullptr; // VT_BYREF|VT_VARIANT: written after the call
  VARIANT* result = nullptr;
  HRESULT load(VARIANT* src) {
    if (!src)
      return S_OK; // the retval: result is set by the caller
    if (src->vt == (VT_BYREF | vtOf<P>())) {
      direct = static_cast<P*>(src->byref);
      return direct ? S_OK : E_POINTER;
    }
    if (src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal) {
      into = src->pvarVal;
      VARIANT& cur = *into;
      if (cur.vt == VT_EMPTY)
        return S_OK;
      // in/out: the callee receives the current value and owns it
      HRESULT h = takeFrom<P>(cur, temp);
      if (FAILED(h))
        return h;
      if constexpr (std::is_same_v<P, BSTR> || isInterfacePtr<P> || std::is_same_v<P, VARIANT>)
        VariantClear(&cur);
      return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
  }
  P* get() { return direct ? direct : &temp; }
  void finish(bool ok) {
    if (into) {
      moveInto<P>(*into, temp);
    } else if (result && ok) {
      VariantClear(result);
      moveInto<P>(*result, temp);
    } else {
      releaseTemp<P>(temp);
    }
  }
};

template <class A> struct Holder {
  using type = std::conditional_t<std::is_pointer_v<A> && !std::is_same_v<A, BSTR> && !isInterfacePtr<A>,
                                  ArgOut<std::remove_pointer_t<A>>, ArgIn<A>>;
};

template <class C, class... A, std::size_t... I>
HRESULT invokeBound(C& obj, HRESULT (C::*fn)(A...), bool retval, DISPPARAMS* dp, VARIANT* result,
                    std::uint32_t* argErr, std::index_sequence<I...>) {
  constexpr std::uint32_t n = sizeof...(A);
  const std::uint32_t explicitCount = retval ? n - 1 : n;
  const std::uint32_t given = dp ? dp->cArgs : 0;
  if (given != explicitCount)
    return DISP_E_BADPARAMCOUNT;
  std::tuple<typename Holder<A>::type...> h;
  HRESULT status = S_OK;
  std::uint32_t loaded = 0;
  auto loadOne = [&](auto& holder, std::uint32_t i) {
    if (FAILED(status))
      return;
    VARIANT* src = i < explicitCount ? &dp->rgvarg[given - 1 - i] : nullptr;
    if constexpr (requires { holder.result; })
      if (!src)
        holder.result = result;
    status = holder.load(src);
    if (FAILED(status)) {
      if (argErr)
        *argErr = given - 1 - i;
    } else {
      ++loaded;
    }
  };
  (void)loadOne; // unused for members without parameters
  (loadOne(std::get<I>(h), std::uint32_t(I)), ...);
  if (FAILED(status)) {
    std::uint32_t k = 0;
    ((k++ < loaded ? std::get<I>(h).finish(false) : void()), ...);
    return status;
  }
  HRESULT r = (obj.*fn)(std::get<I>(h).get()...);
  (std::get<I>(h).finish(SUCCEEDED(r)), ...);
  return r;
}

} // namespace detail

template <class C> class DispatchTable {
public:
  using Invoker = std::function<HRESULT(C&, DISPPARAMS*, VARIANT*, std::uint32_t*)>;

  template <class... A>
  DispatchTable& method(DISPID id, std::string name, HRESULT (C::*fn)(A...), bool retval = false,
                        std::string help = {}) {
    return add(DISPATCH_METHOD, id, std::move(name), fn, retval, std::move(help));
  }
  // A property get; parameters before the [out, retval] one index the property (item(index)).
  template <class... A>
  DispatchTable& propGet(DISPID id, std::string name, HRESULT (C::*fn)(A...), std::string help = {}) {
    static_assert(sizeof...(A) >= 1, "a property get answers a value");
    return add(DISPATCH_PROPERTYGET, id, std::move(name), fn, true, std::move(help));
  }
  template <class V>
  DispatchTable& propPut(DISPID id, std::string name, HRESULT (C::*fn)(V), std::string help = {}) {
    return add(DISPATCH_PROPERTYPUT, id, std::move(name), fn, false, std::move(help));
  }

  const std::vector<DispatchMember>& members() const { return members_; }

  HRESULT idsOfNames(OLECHAR** names, std::uint32_t count, DISPID* ids) const {
    if (!names || !ids)
      return E_POINTER;
    if (count == 0)
      return E_INVALIDARG;
    for (std::uint32_t i = 0; i < count; ++i)
      ids[i] = DISPID_UNKNOWN;
    std::u16string_view n = names[0] ? std::u16string_view(names[0]) : std::u16string_view();
    for (const auto& m : members_) {
      if (dispatchNameEquals(n, m.name)) {
        ids[0] = m.id;
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME; // parameter names are not kept
      }
    }
    return DISP_E_UNKNOWNNAME;
  }

  HRESULT invoke(C& obj, DISPID id, std::uint16_t flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ex,
                 std::uint32_t* argErr) const {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!dp)
      dp = &none;
    if (dp->cArgs && !dp->rgvarg)
      return E_INVALIDARG;
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    if (dp->cNamedArgs > 0 &&
        !(put && dp->cNamedArgs == 1 && dp->rgdispidNamedArgs && dp->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT))
      return DISP_E_NONAMEDARGS;
    const Entry* e = nullptr;
    if (put)
      e = find(id, DISPATCH_PROPERTYPUT);
    else {
      if (flags & DISPATCH_METHOD)
        e = find(id, DISPATCH_METHOD);
      if (!e && (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)))
        e = find(id, DISPATCH_PROPERTYGET);
    }
    if (!e)
      return DISP_E_MEMBERNOTFOUND;
    try {
      return e->call(obj, dp, result, argErr);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (const std::exception& x) {
      fillExcepInfo(ex, e->member.name.c_str(), x.what(), E_FAIL);
      return DISP_E_EXCEPTION;
    }
  }

private:
  struct Entry {
    DispatchMember member;
    Invoker call;
  };
  template <class F>
  DispatchTable& add(std::uint16_t kind, DISPID id, std::string name, F fn, bool retval, std::string help) {
    addImpl(kind, id, std::move(name), fn, retval, std::move(help));
    return *this;
  }
  template <class... A>
  void addImpl(std::uint16_t kind, DISPID id, std::string name, HRESULT (C::*fn)(A...), bool retval,
               std::string help) {
    if (retval && sizeof...(A) == 0)
      throw std::logic_error("retval member without parameters");
    Entry e{{id, std::move(name), kind, std::uint32_t(sizeof...(A) - (retval ? 1 : 0)), retval, std::move(help)},
            [fn, retval](C& obj, DISPPARAMS* dp, VARIANT* result, std::uint32_t* argErr) {
              return detail::invokeBound(obj, fn, retval, dp, result, argErr, std::index_sequence_for<A...>{});
            }};
    members_.push_back(e.member);
    entries_.push_back(std::move(e));
  }
  const Entry* find(DISPID id, std::uint16_t kind) const {
    for (const auto& e : entries_)
      if (e.member.id == id && e.member.kind == kind)
        return &e;
    return nullptr;
  }
  std::vector<Entry> entries_;
  std::vector<DispatchMember> members_;
};

// The type information of interface `iid` from the libraries the process
// holds (zycom/TypeInfo.h), one reference for the caller; null when none
// describes it.
ITypeInfo* typeInfoOfInterface(const IID& iid);
bool hasTypeInfoOfInterface(const IID& iid);

// Implements IDispatch of interface Itf for Derived through the table
// Derived::dispatchTable() (a const DispatchTable<Itf>&). Use it in place of
// Itf in ComImpl's interface list: ComImpl<X, Dispatched<X, IFoo>>.
// GetTypeInfo answers the interface's entry of a library the process holds
// (index 0 only); without one there is no type information (count 0).
template <class Derived, class Itf> struct Dispatched : Itf {
  using Base = Itf;
  HRESULT GetTypeInfoCount(std::uint32_t* n) override {
    if (!n)
      return E_POINTER;
    *n = hasTypeInfoOfInterface(Itf::iid) ? 1 : 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t index, LCID, ITypeInfo** pp) override {
    if (!pp)
      return E_POINTER;
    *pp = nullptr;
    if (index != 0)
      return DISP_E_BADINDEX;
    *pp = typeInfoOfInterface(Itf::iid);
    return *pp ? S_OK : DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(const IID& riid, OLECHAR** names, std::uint32_t count, LCID, DISPID* ids) override {
    if (riid != IID_NULL)
      return DISP_E_UNKNOWNINTERFACE;
    return Derived::dispatchTable().idsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID id, const IID& riid, LCID, std::uint16_t flags, DISPPARAMS* dp, VARIANT* result,
                 EXCEPINFO* ex, std::uint32_t* argErr) override {
    if (riid != IID_NULL)
      return DISP_E_UNKNOWNINTERFACE;
    Itf& self = *static_cast<Derived*>(this);
    return Derived::dispatchTable().invoke(self, id, flags, dp, result, ex, argErr);
  }
};

// Client side: calls a member by name with arguments in their natural order
// (by-reference arguments as VT_BYREF variants). For a property put the last
// argument is the value.
HRESULT dispatchCall(IDispatch* d, std::string_view name, std::uint16_t flags, std::vector<Variant> args,
                     Variant* result = nullptr);
// The same by DISPID. When an argument does not convert (DISP_E_TYPEMISMATCH,
// DISP_E_PARAMNOTFOUND), argIndex (when given) receives its position in
// natural order.
HRESULT dispatchCallId(IDispatch* d, DISPID id, std::uint16_t flags, const std::vector<Variant>& args,
                       Variant* result = nullptr, std::uint32_t* argIndex = nullptr);

} // namespace zycom
