#pragma once
// VARIANT (the tagged value of dispatch calls), DISPPARAMS, EXCEPINFO and the
// IDispatch interface, with the owning wrapper Variant.
#include <zycom/Bstr.h>
#include <zycom/Unknown.h>

#include <cstdint>
#include <optional>

namespace zycom {

enum VarEnum : VARTYPE {
  VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_DATE = 7,
  VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
  VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21, VT_INT = 22,
  VT_UINT = 23, VT_TYPEMASK = 0x0FFF, VT_ARRAY = 0x2000, VT_BYREF = 0x4000,
};

struct SAFEARRAY;
struct IDispatch;

struct VARIANT {
  VARTYPE vt;
  std::uint16_t reserved1, reserved2, reserved3;
  union {
    std::int8_t cVal;
    std::uint8_t bVal;
    std::int16_t iVal;
    std::uint16_t uiVal;
    std::int32_t lVal;
    std::uint32_t ulVal;
    std::int64_t llVal;
    std::uint64_t ullVal;
    std::int32_t intVal;
    std::uint32_t uintVal;
    float fltVal;
    double dblVal;
    double date;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    std::int8_t* pcVal;
    std::uint8_t* pbVal;
    std::int16_t* piVal;
    std::uint16_t* puiVal;
    std::int32_t* plVal;
    std::uint32_t* pulVal;
    std::int64_t* pllVal;
    std::uint64_t* pullVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    HRESULT* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
  };
};

void VariantInit(VARIANT* v);
// Frees what v owns (string, interface reference, array) and empties it.
HRESULT VariantClear(VARIANT* v);
// Deep copy: strings and arrays are copied, interfaces get a reference.
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// Like VariantCopy, but a by-reference source is copied as the value it refers to.
HRESULT VariantCopyInd(VARIANT* dst, const VARIANT* src);
// Converts src to type vt (numbers, booleans, strings, dates, interfaces);
// DISP_E_OVERFLOW when the value does not fit, DISP_E_TYPEMISMATCH when the
// kinds do not convert. dst may equal src.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, std::uint16_t flags, VARTYPE vt);

struct DISPPARAMS {
  VARIANT* rgvarg;            // arguments, last argument first
  DISPID* rgdispidNamedArgs;  // ids of the named arguments (the first cNamedArgs of rgvarg)
  std::uint32_t cArgs;
  std::uint32_t cNamedArgs;
};

struct EXCEPINFO {
  std::uint16_t wCode;
  std::uint16_t wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  std::uint32_t dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  HRESULT scode;
};

constexpr std::uint16_t DISPATCH_METHOD = 1;
constexpr std::uint16_t DISPATCH_PROPERTYGET = 2;
constexpr std::uint16_t DISPATCH_PROPERTYPUT = 4;
constexpr std::uint16_t DISPATCH_PROPERTYPUTREF = 8;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;

struct ITypeInfo; // no type information objects in this layer

struct IDispatch : IUnknown {
  static constexpr const IID& iid = IID_IDispatch;
  virtual HRESULT GetTypeInfoCount(std::uint32_t* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(const IID& riid, OLECHAR** names, std::uint32_t cNames, LCID lcid,
                                DISPID* dispids) = 0;
  virtual HRESULT Invoke(DISPID id, const IID& riid, LCID lcid, std::uint16_t flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, std::uint32_t* argErr) = 0;
};

void ClearExcepInfo(EXCEPINFO* e);

// Owning VARIANT.
class Variant {
public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant& o) : Variant() { throwIf(VariantCopy(&v_, &o.v_)); }
  Variant(Variant&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
  explicit Variant(const VARIANT& v) : Variant() { throwIf(VariantCopy(&v_, &v)); }
  Variant& operator=(Variant o) noexcept { std::swap(v_, o.v_); return *this; }
  ~Variant() { VariantClear(&v_); }

  Variant(double d) : Variant() { v_.vt = VT_R8; v_.dblVal = d; }
  Variant(float d) : Variant() { v_.vt = VT_R4; v_.fltVal = d; }
  Variant(std::int32_t i) : Variant() { v_.vt = VT_I4; v_.lVal = i; }
  Variant(std::uint32_t i) : Variant() { v_.vt = VT_UI4; v_.ulVal = i; }
  Variant(std::int16_t i) : Variant() { v_.vt = VT_I2; v_.iVal = i; }
  Variant(std::uint8_t i) : Variant() { v_.vt = VT_UI1; v_.bVal = i; }
  Variant(std::int64_t i) : Variant() { v_.vt = VT_I8; v_.llVal = i; }
  Variant(bool b) : Variant() { v_.vt = VT_BOOL; v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; }
  Variant(const Bstr& s) : Variant() { v_.vt = VT_BSTR; v_.bstrVal = s.copy(); }
  Variant(Bstr&& s) : Variant() { v_.vt = VT_BSTR; v_.bstrVal = s.detach(); }
  Variant(const char* utf8) : Variant(Bstr(utf8)) {}
  Variant(IDispatch* d);
  Variant(IUnknown* u);
  // Takes over an array the caller owns.
  static Variant adoptArray(SAFEARRAY* a, VARTYPE elementVt);
  // Takes over the content of v; v is left empty.
  static Variant adopt(VARIANT& v) { Variant r; r.v_ = v; VariantInit(&v); return r; }

  VARTYPE type() const { return v_.vt; }
  const VARIANT& raw() const { return v_; }
  VARIANT* ptr() { return &v_; }
  // Frees the content; the slot for an out parameter.
  VARIANT* put() { VariantClear(&v_); return &v_; }
  VARIANT detach() { VARIANT r = v_; VariantInit(&v_); return r; }

  // The value converted to the given type, nullopt when it does not convert.
  std::optional<double> toDouble() const;
  std::optional<std::int64_t> toInt64() const;
  std::optional<bool> toBool() const;
  std::optional<std::string> toUtf8() const;
  ComPtr<IDispatch> toDispatch() const;

private:
  static void throwIf(HRESULT h) {
    if (FAILED(h))
      throw std::bad_alloc();
  }
  VARIANT v_;
};

} // namespace zycom
