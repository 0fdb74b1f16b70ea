#pragma once
// Reference-counted objects with interface queries, the base of every object
// the COM layer hands out.
#include <zycom/Guid.h>
#include <zycom/HResult.h>

#include <atomic>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zycom {

struct IUnknown {
  static constexpr const IID& iid = IID_IUnknown;
  virtual HRESULT QueryInterface(const IID& riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

protected:
  ~IUnknown() = default;
};

// Owning interface pointer: AddRef on copy, Release on destruction.
template <class T> class ComPtr {
public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* p) : p_(p) { if (p_) p_->AddRef(); }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.get())) {}
  ~ComPtr() { reset(); }
  ComPtr& operator=(ComPtr o) noexcept { std::swap(p_, o.p_); return *this; }

  // Takes over a reference the caller already owns.
  static ComPtr adopt(T* p) { ComPtr r; r.p_ = p; return r; }
  T* detach() { return std::exchange(p_, nullptr); }
  void reset() { if (auto p = std::exchange(p_, nullptr)) p->Release(); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what is held and hands out the slot.
  T** put() { reset(); return &p_; }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

  template <class U> ComPtr<U> query() const {
    ComPtr<U> r;
    if (p_)
      p_->QueryInterface(U::iid, r.putVoid());
    return r;
  }
  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

private:
  T* p_ = nullptr;
};

// Count of live objects and server locks of the module (shared library or
// program) that includes this header: each module has its own copy, which is
// what its "can unload now" entry point consults. Every function here is
// hidden: an exported copy that is not inlined (an unoptimised build) would be
// bound to the program's, and a library's objects would count as the program's.
namespace module {
__attribute__((visibility("hidden"))) inline std::atomic<long>& lockCount() {
  static std::atomic<long> n{0};
  return n;
}
__attribute__((visibility("hidden"))) inline void lock() { lockCount().fetch_add(1, std::memory_order_relaxed); }
__attribute__((visibility("hidden"))) inline void unlock() { lockCount().fetch_sub(1, std::memory_order_acq_rel); }
__attribute__((visibility("hidden"))) inline bool canUnload() { return lockCount().load(std::memory_order_acquire) == 0; }
} // namespace module

namespace detail {
template <class I, class = void> struct BaseOf { using type = void; };
template <class I> struct BaseOf<I, std::void_t<typename I::Base>> { using type = typename I::Base; };

// The interface pointer of obj for riid when I or one of its bases has that
// identifier; null otherwise.
template <class I, class Obj> void* castIf(Obj* obj, const IID& riid) {
  I* p = static_cast<I*>(obj);
  if (riid == I::iid)
    return p;
  using B = typename BaseOf<I>::type;
  if constexpr (!std::is_void_v<B>)
    return castIf<B>(p, riid);
  return nullptr;
}
} // namespace detail

// Implements IUnknown for Derived over the interfaces Is...; each interface
// declares its identifier as `iid` and its parent interface (other than
// IUnknown) as `Base`. Objects start with one reference, owned by the creator.
// When created inside an outer object (aggregation) the public IUnknown
// methods delegate to the outer object, and the inner unknown returned by
// innerUnknown() controls the lifetime.
template <class Derived, class... Is> class ComImpl : public Is... {
public:
  HRESULT QueryInterface(const IID& riid, void** ppv) override {
    if (outer_)
      return outer_->QueryInterface(riid, ppv);
    return queryOwn(riid, ppv);
  }
  ULONG AddRef() override { return outer_ ? outer_->AddRef() : addRefOwn(); }
  ULONG Release() override { return outer_ ? outer_->Release() : releaseOwn(); }

  IUnknown* innerUnknown() { return &inner_; }
  void setOuter(IUnknown* outer) { outer_ = outer; }

  // Creates an object; returned with one reference held by the caller.
  template <class... A> static Derived* create(A&&... a) {
    return new (std::nothrow) Derived(std::forward<A>(a)...);
  }

protected:
  ComImpl() { module::lock(); }
  virtual ~ComImpl() { module::unlock(); }

  HRESULT queryOwn(const IID& riid, void** ppv) {
    if (!ppv)
      return E_POINTER;
    *ppv = nullptr;
    void* p = nullptr;
    if (riid == IID_IUnknown)
      p = static_cast<IUnknown*>(static_cast<First*>(static_cast<Derived*>(this)));
    else
      ((p = p ? p : detail::castIf<Is>(static_cast<Derived*>(this), riid)), ...);
    if (!p)
      return E_NOINTERFACE;
    *ppv = p;
    AddRef(); // inside an aggregate the interface keeps the outer object alive
    return S_OK;
  }
  ULONG addRefOwn() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG releaseOwn() {
    ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
      delete static_cast<Derived*>(this);
    return n;
  }

private:
  using First = std::tuple_element_t<0, std::tuple<Is...>>;
  struct Inner final : IUnknown {
    ComImpl* self;
    explicit Inner(ComImpl* s) : self(s) {}
    HRESULT QueryInterface(const IID& riid, void** ppv) override {
      if (riid == IID_IUnknown && ppv) {
        *ppv = this;
        self->addRefOwn();
        return S_OK;
      }
      return self->queryOwn(riid, ppv);
    }
    ULONG AddRef() override { return self->addRefOwn(); }
    ULONG Release() override { return self->releaseOwn(); }
  };
  std::atomic<ULONG> refs_{1};
  IUnknown* outer_ = nullptr;
  Inner inner_{this};
};

// The ISupportErrorInfo interface; objects of this layer never set error
// information, they only answer which of their interfaces would.
struct ISupportErrorInfo : IUnknown {
  static constexpr const IID& iid = IID_ISupportErrorInfo;
  virtual HRESULT InterfaceSupportsErrorInfo(const IID& riid) = 0;
};

} // namespace zycom
