#pragma once
// Creation of objects: the class-object interface, a class factory for
// ComImpl classes, the client calls (CoGetClassObject, CoCreateInstance,
// CLSIDFromProgID) and the helpers a library uses to implement its entry
// points:
//   extern "C" HRESULT DllGetClassObject(const CLSID*, const IID*, void**);
//   extern "C" HRESULT DllCanUnloadNow();
//   extern "C" HRESULT DllRegisterServer();
//   extern "C" HRESULT DllUnregisterServer();
#include <zycom/ClassRegistry.h>
#include <zycom/Unknown.h>

#include <span>

namespace zycom {

struct IClassFactory : IUnknown {
  static constexpr const IID& iid = IID_IClassFactory;
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& riid, void** ppv) = 0;
  virtual HRESULT LockServer(bool lock) = 0;
};

using CreateFn = HRESULT (*)(IUnknown* outer, const IID& riid, void** ppv);

// Creates T (a ComImpl class) and queries riid; with an outer object, riid
// must be IID_IUnknown and the inner unknown is returned.
template <class T> HRESULT createInstance(IUnknown* outer, const IID& riid, void** ppv) {
  if (!ppv)
    return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown)
    return CLASS_E_NOAGGREGATION;
  T* obj = T::create();
  if (!obj)
    return E_OUTOFMEMORY;
  HRESULT h;
  if (outer) {
    obj->setOuter(outer);
    *ppv = obj->innerUnknown(); // keeps the creation reference
    return S_OK;
  }
  h = obj->QueryInterface(riid, ppv);
  obj->Release();
  return h;
}

// A class served by a library.
struct ClassEntry {
  CLSID clsid;
  const char* name;
  const char* progId;
  const char* versionIndependentProgId;
  CreateFn create;
};

// Hidden: every library gets its own copy, counting its own server locks.
class __attribute__((visibility("hidden"))) ClassFactory final : public ComImpl<ClassFactory, IClassFactory> {
public:
  explicit ClassFactory(CreateFn create) : create_(create) {}
  HRESULT CreateInstance(IUnknown* outer, const IID& riid, void** ppv) override {
    try {
      return create_(outer, riid, ppv);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }
  HRESULT LockServer(bool lock) override {
    lock ? module::lock() : module::unlock();
    return S_OK;
  }

private:
  CreateFn create_;
};

// Body of a library's DllGetClassObject.
inline HRESULT serverGetClassObject(std::span<const ClassEntry> classes, const CLSID* clsid, const IID* riid,
                                    void** ppv) {
  if (!ppv)
    return E_POINTER;
  *ppv = nullptr;
  if (!clsid || !riid)
    return E_INVALIDARG;
  for (const auto& c : classes) {
    if (c.clsid == *clsid) {
      ClassFactory* f = ClassFactory::create(c.create);
      if (!f)
        return E_OUTOFMEMORY;
      HRESULT h = f->QueryInterface(*riid, ppv);
      f->Release();
      return h;
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// The path of the library (or program) that holds the given address.
std::string modulePathOf(const void* addressInModule);

// Bodies of DllRegisterServer / DllUnregisterServer.
HRESULT serverRegister(std::span<const ClassEntry> classes, const void* addressInModule, const Guid& appId = {},
                       const std::string& appName = {}, const Guid& typeLib = {});
HRESULT serverUnregister(std::span<const ClassEntry> classes);

// Client side.
constexpr std::uint32_t CLSCTX_INPROC_SERVER = 1;
constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 4;
constexpr std::uint32_t CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid);
HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string* progId);
// Class objects registered by this process come first, then the
// registration file's in-process server, which is loaded once and kept.
HRESULT CoGetClassObject(const CLSID& clsid, std::uint32_t context, const IID& riid, void** ppv);
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context, const IID& riid,
                         void** ppv);
HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* factory, std::uint32_t* cookie);
HRESULT CoRevokeClassObject(std::uint32_t cookie);
// Unloads the libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

template <class T> ComPtr<T> createByProgId(std::string_view progId, HRESULT* status = nullptr) {
  CLSID c;
  ComPtr<T> r;
  HRESULT h = CLSIDFromProgID(progId, &c);
  if (SUCCEEDED(h))
    h = CoCreateInstance(c, nullptr, CLSCTX_INPROC_SERVER, T::iid, r.putVoid());
  if (status)
    *status = h;
  return r;
}

} // namespace zycom
