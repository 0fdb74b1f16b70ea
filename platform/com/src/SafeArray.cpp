/*
 * Creates, copies, indexes and destroys arrays of Automation values held in one contiguous block.
 * An array owns its elements: copyElement() duplicates strings and variants and adds interface
 * references on the way in and out, and clearElement() gives them up on overwrite or destruction.
 * Pointers from SafeArrayAccessData() raise a lock count that must be back at zero before
 * SafeArrayDestroy() frees the array. The SafeArray class wraps these functions for a single index
 * and converts between Variant and the element type.
 */
#include <zycom/SafeArray.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace zycom {

// Zero marks a type that arrays cannot hold, which makes SafeArrayCreate() refuse it.
static std::uint32_t elementSize(VARTYPE vt) {
  switch (vt) {
  case VT_I1: case VT_UI1: return 1;
  case VT_I2: case VT_UI2: case VT_BOOL: return 2;
  case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
  case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: return 8;
  case VT_BSTR: return sizeof(BSTR);
  case VT_UNKNOWN: case VT_DISPATCH: return sizeof(void*);
  case VT_VARIANT: return sizeof(VARIANT);
  default: return 0;
  }
}

// One empty dimension makes the total 0. SafeArrayCreate() has already ruled out overflow of this
// product.
std::size_t SAFEARRAY::total() const {
  std::size_t n = 1;
  for (const auto& b : bounds)
    n *= b.cElements;
  return n;
}

// Returns null for an unsupported type, missing bounds, excessive sizes and lack of memory alike;
// the caller cannot tell them apart. The result is freed with SafeArrayDestroy().
SAFEARRAY* SafeArrayCreate(VARTYPE vt, std::uint32_t cDims, const SAFEARRAYBOUND* bounds) {
  std::uint32_t size = elementSize(vt);
  if (!size || cDims == 0 || !bounds)
    return nullptr;
  std::size_t n = 1;
  for (std::uint32_t d = 0; d < cDims; ++d) {
    // Dividing the limit avoids an overflow in the check itself. Empty dimensions are skipped
    // because they cannot be divided by.
    if (bounds[d].cElements && n > std::numeric_limits<std::size_t>::max() / size / bounds[d].cElements)
      return nullptr;
    // The last index must stay representable as int32.
    if (bounds[d].cElements && std::int64_t(bounds[d].lLbound) + bounds[d].cElements - 1 >
                                   std::numeric_limits<std::int32_t>::max())
      return nullptr;
    n *= bounds[d].cElements;
  }
  auto* psa = new (std::nothrow) SAFEARRAY{vt, size, 0, {}, nullptr};
  if (!psa)
    return nullptr;
  // Copying the bounds can throw, while callers expect a null result.
  try {
    psa->bounds.assign(bounds, bounds + cDims);
  } catch (...) {
    delete psa;
    return nullptr;
  }
  // An empty array still asks for one element, since calloc may return null for a size of zero and
  // that would look like a failure.
  psa->pvData = std::calloc(n ? n : 1, size); // zero is VT_EMPTY, null strings and pointers
  if (!psa->pvData) {
    delete psa;
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lLbound, std::uint32_t count) {
  SAFEARRAYBOUND b{count, lLbound};
  return SafeArrayCreate(vt, 1, &b);
}

// Gives up what the element owns. Strings and interface pointers are also set to null, so clearing
// them twice does no harm.
static void clearElement(SAFEARRAY* psa, void* p) {
  switch (psa->vt) {
  case VT_BSTR: SysFreeString(*static_cast<BSTR*>(p)); *static_cast<BSTR*>(p) = nullptr; break;
  case VT_VARIANT: VariantClear(static_cast<VARIANT*>(p)); break;
  case VT_UNKNOWN: case VT_DISPATCH: {
    auto** u = static_cast<IUnknown**>(p);
    if (*u)
      (*u)->Release();
    *u = nullptr;
    break;
  }
  default: break;
  }
}

// Copies one element from src to dst (dst holds nothing yet).
static HRESULT copyElement(VARTYPE vt, void* dst, const void* src, std::uint32_t size) {
  switch (vt) {
  case VT_BSTR: {
    BSTR s = *static_cast<const BSTR*>(src);
    // The length is passed on because a BSTR may contain null characters. A null string stays
    // null.
    BSTR c = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
    if (s && !c)
      return E_OUTOFMEMORY;
    *static_cast<BSTR*>(dst) = c;
    return S_OK;
  }
  case VT_VARIANT:
    // dst can be raw memory, and VariantCopy clears its destination first, so it needs a valid
    // empty variant there.
    VariantInit(static_cast<VARIANT*>(dst));
    return VariantCopy(static_cast<VARIANT*>(dst), static_cast<const VARIANT*>(src));
  case VT_UNKNOWN: case VT_DISPATCH: {
    IUnknown* u = *static_cast<IUnknown* const*>(src);
    if (u)
      u->AddRef();
    *static_cast<IUnknown**>(dst) = u;
    return S_OK;
  }
  default:
    std::memcpy(dst, src, size);
    return S_OK;
  }
}

// Null counts as success. A locked array is refused before anything is released.
HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa)
    return S_OK;
  if (psa->cLocks)
    return DISP_E_ARRAYISLOCKED;
  std::size_t n = psa->total();
  auto* p = static_cast<unsigned char*>(psa->pvData);
  for (std::size_t i = 0; i < n; ++i)
    clearElement(psa, p + i * psa->cbElements);
  std::free(psa->pvData);
  delete psa;
  return S_OK;
}

// Makes a deep copy with a lock count of its own, starting at zero even if the source is locked.
HRESULT SafeArrayCopy(const SAFEARRAY* psa, SAFEARRAY** out) {
  if (!out)
    return E_POINTER;
  *out = nullptr;
  if (!psa)
    return E_INVALIDARG;
  SAFEARRAY* c = SafeArrayCreate(psa->vt, std::uint32_t(psa->bounds.size()), psa->bounds.data());
  if (!c)
    return E_OUTOFMEMORY;
  std::size_t n = psa->total();
  for (std::size_t i = 0; i < n; ++i) {
    HRESULT h = copyElement(psa->vt, static_cast<unsigned char*>(c->pvData) + i * c->cbElements,
                            static_cast<const unsigned char*>(psa->pvData) + i * psa->cbElements, psa->cbElements);
    // Elements not yet copied are still zero from the allocation, so the half-filled array can be
    // destroyed normally.
    if (FAILED(h)) {
      SafeArrayDestroy(c);
      return h;
    }
  }
  *out = c;
  return S_OK;
}

std::uint32_t SafeArrayGetDim(const SAFEARRAY* psa) { return psa ? std::uint32_t(psa->bounds.size()) : 0; }
std::uint32_t SafeArrayGetElemsize(const SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(const SAFEARRAY* psa, VARTYPE* vt) {
  if (!psa || !vt)
    return E_INVALIDARG;
  *vt = psa->vt;
  return S_OK;
}

// Dimensions count from 1 here, while the bounds vector counts from 0.
HRESULT SafeArrayGetLBound(const SAFEARRAY* psa, std::uint32_t dim, std::int32_t* out) {
  if (!psa || !out)
    return E_INVALIDARG;
  if (dim < 1 || dim > psa->bounds.size())
    return DISP_E_BADINDEX;
  *out = psa->bounds[dim - 1].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* psa, std::uint32_t dim, std::int32_t* out) {
  if (!psa || !out)
    return E_INVALIDARG;
  if (dim < 1 || dim > psa->bounds.size())
    return DISP_E_BADINDEX;
  // An empty dimension reports an upper bound one below its lower bound: 0 elements from 0 give
  // -1.
  const auto& b = psa->bounds[dim - 1];
  *out = std::int32_t(std::int64_t(b.lLbound) + b.cElements - 1);
  return S_OK;
}

// The first dimension varies fastest. With 3 elements from 1 and 4 elements from 0, the indices
// {2, 1} give 1 + 1 * 3 = 4. An index outside its bounds yields null; indices must hold one entry
// per dimension.
static void* elementAt(const SAFEARRAY* psa, const std::int32_t* indices) {
  std::size_t offset = 0, stride = 1;
  for (std::size_t d = 0; d < psa->bounds.size(); ++d) {
    const auto& b = psa->bounds[d];
    std::int64_t k = std::int64_t(indices[d]) - b.lLbound;
    if (k < 0 || k >= std::int64_t(b.cElements))
      return nullptr;
    offset += std::size_t(k) * stride;
    stride *= b.cElements;
  }
  return static_cast<unsigned char*>(psa->pvData) + offset * psa->cbElements;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const std::int32_t* indices, const void* value) {
  // A null value is valid for strings and interfaces and stores null; other types need memory to
  // copy from.
  const bool pointerType = psa && (psa->vt == VT_BSTR || psa->vt == VT_UNKNOWN || psa->vt == VT_DISPATCH);
  if (!psa || !indices || (!value && !pointerType))
    return E_INVALIDARG;
  void* p = elementAt(psa, indices);
  if (!p)
    return DISP_E_BADINDEX;
  // For strings and interfaces value is the string or pointer itself.
  const void* src = value;
  // Declared outside the branches because src may point at either of them until copyElement() has
  // run.
  BSTR b;
  IUnknown* u;
  if (psa->vt == VT_BSTR) {
    b = const_cast<BSTR>(static_cast<const OLECHAR*>(value));
    src = &b;
  } else if (psa->vt == VT_UNKNOWN || psa->vt == VT_DISPATCH) {
    u = static_cast<IUnknown*>(const_cast<void*>(value));
    src = &u;
  }
  unsigned char tmp[sizeof(VARIANT)];
  // Copying into tmp first keeps the old element if the copy fails, and works when value is the
  // very string or pointer being replaced.
  HRESULT h = copyElement(psa->vt, tmp, src, psa->cbElements);
  if (FAILED(h))
    return h;
  clearElement(psa, p);
  // Ownership moves with the bytes, so tmp must not be cleared.
  std::memcpy(p, tmp, psa->cbElements);
  return S_OK;
}

// The caller owns the copy in out. Whatever out held before is overwritten without being released.
HRESULT SafeArrayGetElement(const SAFEARRAY* psa, const std::int32_t* indices, void* out) {
  if (!psa || !indices || !out)
    return E_INVALIDARG;
  void* p = elementAt(psa, indices);
  if (!p)
    return DISP_E_BADINDEX;
  return copyElement(psa->vt, out, p, psa->cbElements);
}

// Hands out the storage itself, not a copy. Each successful call needs one
// SafeArrayUnaccessData().
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
  if (!psa || !data)
    return E_INVALIDARG;
  ++psa->cLocks;
  *data = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
  if (!psa)
    return E_INVALIDARG;
  if (psa->cLocks == 0)
    return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

SafeArray::SafeArray(VARTYPE vt, std::uint32_t count, std::int32_t lbound)
    : a_(SafeArrayCreateVector(vt, lbound, count)) {
  if (!a_)
    throw std::bad_alloc();
}

SafeArray::SafeArray(const SafeArray& o) {
  if (o.a_ && FAILED(SafeArrayCopy(o.a_, &a_)))
    throw std::bad_alloc();
}

// Converts v to the element type first, unless the array holds variants.
HRESULT SafeArray::put(std::int32_t index, const Variant& v) {
  if (!a_)
    return E_INVALIDARG;
  if (a_->vt == VT_VARIANT)
    return SafeArrayPutElement(a_, &index, &v.raw());
  VARIANT t;
  VariantInit(&t);
  HRESULT h = VariantChangeType(&t, &v.raw(), 0, a_->vt);
  if (FAILED(h))
    return h;
  // The value members of a VARIANT share one address, so this serves every plain element type.
  // Strings and interfaces are passed as the pointer itself.
  const void* value = &t.bVal;
  if (a_->vt == VT_BSTR)
    value = t.bstrVal;
  else if (a_->vt == VT_UNKNOWN || a_->vt == VT_DISPATCH)
    value = t.punkVal;
  h = SafeArrayPutElement(a_, &index, value);
  // The array has taken its own copy, so the converted value is released whether or not the call
  // succeeded.
  VariantClear(&t);
  return h;
}

HRESULT SafeArray::get(std::int32_t index, Variant& out) const {
  if (!a_)
    return E_INVALIDARG;
  VARIANT t;
  VariantInit(&t);
  HRESULT h;
  if (a_->vt == VT_VARIANT) {
    h = SafeArrayGetElement(a_, &index, &t);
  } else {
    t.vt = a_->vt;
    h = SafeArrayGetElement(a_, &index, &t.bVal);
    // Without this, t would keep a type tag with no value behind it. The caller's out stays
    // unchanged on failure.
    if (FAILED(h))
      VariantInit(&t);
  }
  if (FAILED(h))
    return h;
  out = Variant::adopt(t);
  return S_OK;
}

} // namespace zycom

