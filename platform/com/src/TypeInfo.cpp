/*
 * Serves type descriptions through ITypeLib and ITypeInfo and keeps a list of the type libraries
 * present in the process. Library and type objects share one constant LibraryData through a
 * shared_ptr, so a type info stays usable after its library object is released. LoadRegTypeLib()
 * searches the list first; failing that, it reads a path from ClassRegistry, loads that file and
 * searches the list again, relying on the loaded code to have called registerTypeLibInProcess().
 */
#include <zycom/ClassRegistry.h>
#include <zycom/TypeInfo.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

namespace zycom {

namespace {

// Constant once createTypeLib() has built it, so the objects sharing it read it without a lock.
struct LibraryData {
  LibraryDescription d;
};

// Describes one type, picked by its index in the shared library data.
class TypeInfoImpl : public ComImpl<TypeInfoImpl, ITypeInfo> {
public:
  TypeInfoImpl(std::shared_ptr<const LibraryData> lib, std::uint32_t index) : lib_(std::move(lib)), index_(index) {}

  HRESULT GetTypeAttr(TYPEATTR* attr) override {
    if (!attr)
      return E_POINTER;
    attr->guid = type().iid;
    attr->cFuncs = std::uint32_t(type().members.size());
    return S_OK;
  }
  HRESULT GetFuncDesc(std::uint32_t index, DispatchMember* desc) override {
    if (!desc)
      return E_POINTER;
    if (index >= type().members.size())
      return TYPE_E_ELEMENTNOTFOUND;
    *desc = type().members[index];
    return S_OK;
  }
  // MEMBERID_NIL asks about the type itself; other ids are searched among its members.
  HRESULT GetDocumentation(DISPID memid, BSTR* name, BSTR* doc) override {
    if (memid == MEMBERID_NIL)
      return answer(type().name, type().help, name, doc);
    for (const auto& m : type().members)
      if (m.id == memid)
        return answer(m.name, m.help, name, doc);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetIDsOfNames(OLECHAR** names, std::uint32_t count, DISPID* ids) override {
    if (!names || !ids)
      return E_POINTER;
    if (count == 0)
      return E_INVALIDARG;
    // Marks every id as unknown first, so the caller can see which names were not resolved even
    // when the call fails.
    for (std::uint32_t i = 0; i < count; ++i)
      ids[i] = DISPID_UNKNOWN;
    const std::u16string_view n = names[0] ? std::u16string_view(names[0]) : std::u16string_view();
    for (const auto& m : type().members)
      if (dispatchNameEquals(n, m.name)) {
        // With count 3 and a known member, ids becomes its id followed by two DISPID_UNKNOWN, and
        // the result is DISP_E_UNKNOWNNAME.
        ids[0] = m.id;
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME; // parameter names are not kept
      }
    return DISP_E_UNKNOWNNAME;
  }
  // Defined further down because it creates a TypeLibImpl, which is declared after this class.
  HRESULT GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) override;
  HRESULT GetCustData(const Guid& guid, BSTR* value) override {
    if (!value)
      return E_POINTER;
    for (const CustomData& c : type().custom)
      if (c.guid == guid)
        return answer(c.value, std::string(), value, nullptr);
    return TYPE_E_ELEMENTNOTFOUND;
  }

  // Shared by both classes to return a name and a help text. Either pointer may be null if the
  // caller does not want that string.
  static HRESULT answer(const std::string& n, const std::string& h, BSTR* name, BSTR* doc) {
    try {
      // Both strings exist before either is handed over, so running out of memory leaves the
      // outputs untouched and leaks nothing.
      Bstr a(n), b(h);
      if (name)
        *name = a.detach();
      if (doc)
        *doc = b.detach();
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

private:
  // Does no range check: TypeLibImpl::GetTypeInfo() rejects a bad index before it creates the
  // object.
  const TypeDescription& type() const { return lib_->d.types[index_]; }
  std::shared_ptr<const LibraryData> lib_;
  std::uint32_t index_;
};

class TypeLibImpl : public ComImpl<TypeLibImpl, ITypeLib> {
public:
  explicit TypeLibImpl(std::shared_ptr<const LibraryData> lib) : lib_(std::move(lib)) {}

  std::uint32_t GetTypeInfoCount() override { return std::uint32_t(lib_->d.types.size()); }
  // The caller receives a new object on each call and has to release it.
  HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** info) override {
    if (!info)
      return E_POINTER;
    *info = nullptr;
    if (index >= lib_->d.types.size())
      return TYPE_E_ELEMENTNOTFOUND;
    *info = TypeInfoImpl::create(lib_, index);
    return *info ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetTypeInfoOfGuid(const Guid& guid, ITypeInfo** info) override {
    if (!info)
      return E_POINTER;
    *info = nullptr;
    // If several types carry the same identifier, the first one is returned.
    for (std::uint32_t i = 0; i < lib_->d.types.size(); ++i)
      if (lib_->d.types[i].iid == guid)
        return GetTypeInfo(i, info);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR* attr) override {
    if (!attr)
      return E_POINTER;
    attr->guid = lib_->d.libid;
    attr->lcid = lib_->d.lcid;
    attr->wMajorVerNum = lib_->d.major;
    attr->wMinorVerNum = lib_->d.minor;
    return S_OK;
  }
  HRESULT GetDocumentation(int index, BSTR* name, BSTR* doc) override {
    // Index -1 stands for the library itself; types count from 0.
    if (index == -1)
      return TypeInfoImpl::answer(lib_->d.name, lib_->d.help, name, doc);
    if (index < 0 || std::size_t(index) >= lib_->d.types.size())
      return TYPE_E_ELEMENTNOTFOUND;
    const TypeDescription& t = lib_->d.types[std::size_t(index)];
    return TypeInfoImpl::answer(t.name, t.help, name, doc);
  }

private:
  std::shared_ptr<const LibraryData> lib_;
};

// Creates another library object over the same data, so its pointer differs from the one the type
// info came from. Compare libraries by their attributes, not by address.
HRESULT TypeInfoImpl::GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) {
  if (!lib)
    return E_POINTER;
  *lib = TypeLibImpl::create(lib_);
  if (!*lib)
    return E_OUTOFMEMORY;
  if (index)
    *index = index_;
  return S_OK;
}

// The libraries this process holds.
struct Held {
  std::mutex mutex;
  std::vector<ComPtr<ITypeLib>> libs;
};

Held& held() {
  static Held* h = new Held; // used until the last static destructor of any library
  return *h;
}

// Both version numbers must match exactly; 1.1 does not satisfy a request for 1.0. A library that
// cannot give its attributes matches nothing.
bool sameVersion(ITypeLib* lib, const Guid& libid, std::uint16_t major, std::uint16_t minor) {
  TLIBATTR a;
  return SUCCEEDED(lib->GetLibAttr(&a)) && a.guid == libid && a.wMajorVerNum == major && a.wMinorVerNum == minor;
}

std::string sectionOf(const Guid& libid, std::uint16_t major, std::uint16_t minor) {
  return "TypeLib\\" + libid.toString() + "\\" + std::to_string(major) + "." + std::to_string(minor);
}

// The returned copy takes its reference under the lock, so it stays valid if the library is
// removed from the list right afterwards.
ComPtr<ITypeLib> heldLibrary(const Guid& libid, std::uint16_t major, std::uint16_t minor) {
  Held& h = held();
  std::lock_guard lock(h.mutex);
  for (const auto& l : h.libs)
    if (sameVersion(l.get(), libid, major, minor))
      return l;
  return {};
}

} // namespace

// Reports lack of memory as an empty pointer instead of an exception.
ComPtr<ITypeLib> createTypeLib(LibraryDescription description) {
  try {
    auto data = std::make_shared<const LibraryData>(LibraryData{std::move(description)});
    return ComPtr<ITypeLib>::adopt(TypeLibImpl::create(std::move(data)));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

HRESULT registerTypeLibInProcess(ITypeLib* lib) {
  if (!lib)
    return E_POINTER;
  TLIBATTR a;
  if (const HRESULT h = lib->GetLibAttr(&a); FAILED(h))
    return h;
  Held& held_ = held();
  std::lock_guard lock(held_.mutex);
  // A library of the same version is replaced, so the list holds one entry per identifier and
  // version.
  std::erase_if(held_.libs, [&](const ComPtr<ITypeLib>& l) {
    return sameVersion(l.get(), a.guid, a.wMajorVerNum, a.wMinorVerNum);
  });
  held_.libs.emplace_back(lib);
  return S_OK;
}

HRESULT unregisterTypeLibInProcess(const Guid& libid, std::uint16_t major, std::uint16_t minor) {
  std::vector<ComPtr<ITypeLib>> gone; // released outside the lock
  Held& h = held();
  {
    std::lock_guard lock(h.mutex);
    for (auto it = h.libs.begin(); it != h.libs.end();) {
      if (sameVersion(it->get(), libid, major, minor)) {
        // Moving the reference out means that the erase below has nothing left to release while
        // the lock is held.
        gone.push_back(std::move(*it));
        it = h.libs.erase(it);
      } else {
        ++it;
      }
    }
  }
  // S_FALSE is still a success code; it tells the caller that nothing matched.
  return gone.empty() ? S_FALSE : S_OK;
}

// Searches the libraries in the order they were registered. The caller must release the result,
// which is null if none describes the interface.
ITypeInfo* typeInfoOfInterface(const IID& iid) {
  Held& h = held();
  std::lock_guard lock(h.mutex);
  for (const auto& l : h.libs) {
    ITypeInfo* info = nullptr;
    if (SUCCEEDED(l->GetTypeInfoOfGuid(iid, &info)) && info)
      return info;
  }
  return nullptr;
}

bool hasTypeInfoOfInterface(const IID& iid) {
  ITypeInfo* info = typeInfoOfInterface(iid);
  if (info)
    info->Release();
  // After the release the pointer is only compared with null, never followed.
  return info != nullptr;
}

// Records the library in the registry file only; the list in this process is left alone.
HRESULT registerTypeLib(ITypeLib* lib, const std::string& path) {
  if (!lib)
    return E_POINTER;
  if (path.empty() || !std::filesystem::path(path).is_absolute())
    return E_INVALIDARG;
  TLIBATTR a;
  if (const HRESULT h = lib->GetLibAttr(&a); FAILED(h))
    return h;
  Bstr name, help;
  if (const HRESULT h = lib->GetDocumentation(-1, name.put(), help.put()); FAILED(h))
    return h;
  char lcid[16];
  // Written in hexadecimal without a prefix: 0x409 becomes "409".
  std::snprintf(lcid, sizeof lcid, "%x", unsigned(a.lcid));
  return ClassRegistry().writeSection(sectionOf(a.guid, a.wMajorVerNum, a.wMinorVerNum),
                                      {{"Name", name.toUtf8()}, {"HelpString", help.toUtf8()}, {"LCID", lcid},
                                       {"Path", path}});
}

// Removes the file entry only. A library already held in the process can still be found by
// LoadRegTypeLib().
HRESULT unregisterTypeLib(const Guid& libid, std::uint16_t major, std::uint16_t minor) {
  return ClassRegistry().removeSection(sectionOf(libid, major, minor));
}

// The locale argument is not used; only the identifier and the exact version select a library.
HRESULT LoadRegTypeLib(const Guid& libid, std::uint16_t major, std::uint16_t minor, LCID, ITypeLib** out) {
  if (!out)
    return E_POINTER;
  *out = nullptr;
  if (ComPtr<ITypeLib> l = heldLibrary(libid, major, minor)) {
    *out = l.detach();
    return S_OK;
  }
  const auto section = ClassRegistry().section(sectionOf(libid, major, minor));
  if (!section)
    return TYPE_E_LIBNOTREGISTERED;
  const auto path = section->find("Path");
  // A relative path is treated as no registration, since dlopen would search directories for a
  // bare name.
  if (path == section->end() || !std::filesystem::path(path->second).is_absolute())
    return TYPE_E_LIBNOTREGISTERED;
  // The file registers its library in the process when it is loaded; it
  // stays loaded, as the library's data may be in use from now on.
  if (!::dlopen(path->second.c_str(), RTLD_NOW | RTLD_LOCAL))
    return TYPE_E_LIBNOTREGISTERED;
  // Fails if the file holds a different version from the one its registry section names. dlopen
  // does not run the initialisers of an already loaded file again, so a library since removed from
  // the list is not put back that way.
  if (ComPtr<ITypeLib> l = heldLibrary(libid, major, minor)) {
    *out = l.detach();
    return S_OK;
  }
  return TYPE_E_LIBNOTREGISTERED;
}

} // namespace zycom
