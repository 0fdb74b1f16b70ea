#pragma once
// Bounds-checked arrays of automation values (SAFEARRAY) and the owning
// wrapper SafeArray. Dimension d (1-based) of an element is indices[d - 1];
// dimension 1 varies fastest in the data block.
#include <zycom/Variant.h>

#include <cstdint>
#include <vector>

namespace zycom {

struct SAFEARRAYBOUND {
  std::uint32_t cElements;
  std::int32_t lLbound;
};

struct SAFEARRAY {
  VARTYPE vt;                         // element type
  std::uint32_t cbElements;           // bytes per element
  std::uint32_t cLocks;               // AccessData nesting
  std::vector<SAFEARRAYBOUND> bounds; // one per dimension
  void* pvData;                       // total() elements
  std::size_t total() const;
};

// Supported element types: the integer and floating types, VT_BOOL, VT_ERROR,
// VT_DATE, VT_BSTR, VT_VARIANT, VT_UNKNOWN and VT_DISPATCH. nullptr when the
// type is not one of them, a dimension count is 0 or the size overflows.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, std::uint32_t cDims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lLbound, std::uint32_t count);
HRESULT SafeArrayDestroy(SAFEARRAY* psa); // DISP_E_ARRAYISLOCKED while accessed
HRESULT SafeArrayCopy(const SAFEARRAY* psa, SAFEARRAY** out);
std::uint32_t SafeArrayGetDim(const SAFEARRAY* psa);
std::uint32_t SafeArrayGetElemsize(const SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(const SAFEARRAY* psa, VARTYPE* vt);
HRESULT SafeArrayGetLBound(const SAFEARRAY* psa, std::uint32_t dim, std::int32_t* out);
HRESULT SafeArrayGetUBound(const SAFEARRAY* psa, std::uint32_t dim, std::int32_t* out);
// Stores a copy of *value (a string is copied, an interface gets a reference);
// the element's previous content is freed. DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const std::int32_t* indices, const void* value);
// Copies the element out; the caller owns the copy.
HRESULT SafeArrayGetElement(const SAFEARRAY* psa, const std::int32_t* indices, void* out);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);

// Owning one-dimensional view with typed, checked access.
class SafeArray {
public:
  SafeArray() = default;
  SafeArray(VARTYPE vt, std::uint32_t count, std::int32_t lbound = 0);
  explicit SafeArray(SAFEARRAY* adopt) : a_(adopt) {}
  SafeArray(const SafeArray& o);
  SafeArray(SafeArray&& o) noexcept : a_(std::exchange(o.a_, nullptr)) {}
  SafeArray& operator=(SafeArray o) noexcept { std::swap(a_, o.a_); return *this; }
  ~SafeArray() { if (a_) SafeArrayDestroy(a_); }

  SAFEARRAY* get() const { return a_; }
  SAFEARRAY* detach() { return std::exchange(a_, nullptr); }
  std::uint32_t size() const { return a_ && !a_->bounds.empty() ? a_->bounds[0].cElements : 0; }
  std::int32_t lbound() const { return a_ && !a_->bounds.empty() ? a_->bounds[0].lLbound : 0; }

  HRESULT put(std::int32_t index, const Variant& v); // converted to the element type
  HRESULT get(std::int32_t index, Variant& out) const;

private:
  SAFEARRAY* a_ = nullptr;
};

} // namespace zycom
