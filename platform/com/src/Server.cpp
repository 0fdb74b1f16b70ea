/*
 * Finds and creates COM objects, and registers the classes of server modules. CoGetClassObject()
 * tries the class objects registered in this process first, then looks up the library in
 * ClassRegistry, loads it and calls its DllGetClassObject; CoCreateInstance() builds on that.
 * Loaded libraries and local class objects live in one State guarded by a mutex. A library handle
 * stays cached until CoFreeUnusedLibraries() finds that the library agrees to go.
 */
#include <zycom/Server.h>

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace zycom {

// Asks the dynamic loader which module contains the address, then resolves symbolic links. If that
// fails, the loader's own name is returned, which may be relative; an address in no module gives
// an empty string.
std::string modulePathOf(const void* addressInModule) {
  Dl_info info{};
  if (!dladdr(addressInModule, &info) || !info.dli_fname)
    return {};
  std::error_code ec;
  auto p = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : p.string();
}

HRESULT serverRegister(std::span<const ClassEntry> classes, const void* addressInModule, const Guid& appId,
                       const std::string& appName, const Guid& typeLib) {
  const std::string path = modulePathOf(addressInModule);
  // registerClasses() accepts an empty server path, so a module that could not be located has to
  // be turned away here.
  if (path.empty() || !std::filesystem::path(path).is_absolute())
    return E_UNEXPECTED;
  std::vector<ClassRegistration> regs;
  for (const auto& c : classes) {
    ClassRegistration r;
    r.clsid = c.clsid;
    r.name = c.name ? c.name : "";
    r.progId = c.progId ? c.progId : "";
    r.versionIndependentProgId = c.versionIndependentProgId ? c.versionIndependentProgId : "";
    r.inprocServer = path;
    r.appId = appId;
    r.typeLib = typeLib;
    regs.push_back(std::move(r));
  }
  return ClassRegistry().registerClasses(regs, appName);
}

HRESULT serverUnregister(std::span<const ClassEntry> classes) {
  std::vector<CLSID> ids;
  for (const auto& c : classes)
    ids.push_back(c.clsid);
  return ClassRegistry().unregisterClasses(ids);
}

namespace {

using GetClassObjectFn = HRESULT (*)(const CLSID*, const IID*, void**);
using CanUnloadFn = HRESULT (*)();

struct State {
  std::mutex mutex;
  std::map<std::string, void*> libraries;                      // path -> dlopen handle
  std::map<std::uint32_t, std::pair<CLSID, IUnknown*>> local; // cookie -> registered class object
  // Starts at 1, so 0 is not handed out before the counter wraps.
  std::uint32_t nextCookie = 1;
};

// Built on first use, so it is ready even for static constructors in other files.
State& state() {
  static State s;
  return s;
}

} // namespace

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid) {
  if (!clsid)
    return E_POINTER;
  auto c = ClassRegistry().clsidFromProgId(progId);
  if (!c)
    return CO_E_CLASSSTRING;
  *clsid = *c;
  return S_OK;
}

HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string* progId) {
  if (!progId)
    return E_POINTER;
  auto r = ClassRegistry().find(clsid);
  if (!r)
    return REGDB_E_CLASSNOTREG;
  *progId = r->progId;
  // A class without a ProgID counts as a failure, although progId has then been set to an empty
  // string.
  return r->progId.empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

// Holds a reference to the factory until CoRevokeClassObject() is called with the cookie.
HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* factory, std::uint32_t* cookie) {
  if (!factory || !cookie)
    return E_INVALIDARG;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  factory->AddRef();
  *cookie = s.nextCookie++;
  s.local[*cookie] = {clsid, factory};
  return S_OK;
}

HRESULT CoRevokeClassObject(std::uint32_t cookie) {
  IUnknown* f = nullptr;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.local.find(cookie);
    if (it == s.local.end())
      return E_INVALIDARG;
    f = it->second.second;
    s.local.erase(it);
  }
  // Released after the lock is gone: this may destroy the factory, whose code could call back in,
  // and the mutex is not recursive.
  f->Release();
  return S_OK;
}

HRESULT CoGetClassObject(const CLSID& clsid, std::uint32_t context, const IID& riid, void** ppv) {
  if (!ppv)
    return E_POINTER;
  *ppv = nullptr;
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    // The lowest cookie wins if a class is registered twice. A match ends the search even when its
    // QueryInterface fails.
    for (auto& [cookie, entry] : s.local)
      if (entry.first == clsid)
        return entry.second->QueryInterface(riid, ppv);
  }
  if (!(context & CLSCTX_INPROC_SERVER))
    return REGDB_E_CLASSNOTREG;
  auto reg = ClassRegistry().find(clsid);
  if (!reg || reg->inprocServer.empty())
    return REGDB_E_CLASSNOTREG;
  // Only absolute paths: a bare name would make dlopen search directories.
  if (!std::filesystem::path(reg->inprocServer).is_absolute())
    return CO_E_DLLNOTFOUND;
  void* handle = nullptr;
  {
    // Lookup and dlopen share one lock, so two threads cannot both load a path and lose one of the
    // handles.
    std::lock_guard lock(s.mutex);
    auto it = s.libraries.find(reg->inprocServer);
    if (it != s.libraries.end()) {
      handle = it->second;
    } else {
      handle = dlopen(reg->inprocServer.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle)
        return CO_E_DLLNOTFOUND;
      s.libraries[reg->inprocServer] = handle;
    }
  }
  auto get = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (!get)
    return CO_E_ERRORINDLL;
  return get(&clsid, &riid, ppv);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context, const IID& riid,
                         void** ppv) {
  if (!ppv)
    return E_POINTER;
  *ppv = nullptr;
  // An outer object being aggregated needs the inner object's own IUnknown to control its
  // lifetime, so other interfaces are refused.
  if (outer && riid != IID_IUnknown)
    return E_INVALIDARG;
  ComPtr<IClassFactory> f;
  HRESULT h = CoGetClassObject(clsid, context, IID_IClassFactory, f.putVoid());
  if (FAILED(h))
    return h;
  // Covers a server that reports success without supplying a factory.
  if (!f)
    return E_UNEXPECTED;
  return f->CreateInstance(outer, riid, ppv);
}

// Libraries that do not export DllCanUnloadNow stay loaded. Each cached handle stands for one
// dlopen, so one dlclose balances it.
void CoFreeUnusedLibraries() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  for (auto it = s.libraries.begin(); it != s.libraries.end();) {
    auto can = reinterpret_cast<CanUnloadFn>(dlsym(it->second, "DllCanUnloadNow"));
    if (can && can() == S_OK) {
      dlclose(it->second);
      it = s.libraries.erase(it);
    } else {
      ++it;
    }
  }
}

} // namespace zycom
