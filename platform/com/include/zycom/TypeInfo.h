#pragma once
// Type information: what a type library tells of its interfaces, for clients
// that look before they call (object browsers, script engines, the bus
// introspection). An ITypeLib describes a library (identifier, version,
// locale, name, help string) and hands out one ITypeInfo per interface
// (identifier, name, help string, members in vtable order, custom
// attributes).
//
// A library is made from its description (createTypeLib). Registered in the
// process (registerTypeLibInProcess), it answers the GetTypeInfo of every
// Dispatched object whose interface it describes. Written into the
// registration file (registerTypeLib), it is found by LoadRegTypeLib, which
// loads the registered library file when the process does not hold it yet.
#include <zycom/Bstr.h>
#include <zycom/Dispatch.h>
#include <zycom/Unknown.h>

#include <string>
#include <vector>

namespace zycom {

inline constexpr IID IID_ITypeInfo = Guid::literal("{00020401-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeLib = Guid::literal("{00020402-0000-0000-C000-000000000046}");
constexpr DISPID MEMBERID_NIL = -1;
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = hr(0x8002801Du);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = hr(0x8002802Bu);

struct TLIBATTR {
  Guid guid;
  LCID lcid = 0;
  std::uint16_t wMajorVerNum = 0;
  std::uint16_t wMinorVerNum = 0;
};

struct TYPEATTR {
  Guid guid;
  std::uint32_t cFuncs = 0; // members, a property's get and put counted apart
};

struct ITypeLib;

struct ITypeInfo : IUnknown {
  static constexpr const IID& iid = IID_ITypeInfo;
  virtual HRESULT GetTypeAttr(TYPEATTR* attr) = 0;
  // Member `index` (vtable order, the base interface's first).
  virtual HRESULT GetFuncDesc(std::uint32_t index, DispatchMember* desc) = 0;
  // Name and help string of a member (by DISPID), or of the interface
  // itself for MEMBERID_NIL; either out pointer may be null.
  virtual HRESULT GetDocumentation(DISPID memid, BSTR* name, BSTR* doc) = 0;
  virtual HRESULT GetIDsOfNames(OLECHAR** names, std::uint32_t count, DISPID* ids) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) = 0;
  // The interface's custom attribute `guid` (a text): TYPE_E_ELEMENTNOTFOUND
  // when it has none.
  virtual HRESULT GetCustData(const Guid& guid, BSTR* value) = 0;
};

struct ITypeLib : IUnknown {
  static constexpr const IID& iid = IID_ITypeLib;
  virtual std::uint32_t GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoOfGuid(const Guid& guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR* attr) = 0;
  // Name and help string of type `index`, or of the library for -1.
  virtual HRESULT GetDocumentation(int index, BSTR* name, BSTR* doc) = 0;
};

// A custom attribute of a type: an identifier and its text.
struct CustomData {
  Guid guid;
  std::string value;
};

// The attribute the collection interfaces carry: they are enumerable.
inline constexpr Guid GUID_ManagedEnumerable = Guid::literal("{B64784EB-D8D4-4D9B-9ACD-0E30806426F7}");

struct TypeDescription {
  std::string name;
  IID iid;
  std::string help;
  std::vector<DispatchMember> members; // vtable order, the bases' first
  std::vector<CustomData> custom;
};

struct LibraryDescription {
  std::string name;
  Guid libid;
  std::uint16_t major = 1, minor = 0;
  LCID lcid = 0;
  std::string help;
  std::vector<TypeDescription> types;
};

// A library object over the description (held by the caller), or null when
// memory runs out.
ComPtr<ITypeLib> createTypeLib(LibraryDescription description);

// The libraries this process holds. Registering a library with the
// identifier and version of one held already replaces that one.
HRESULT registerTypeLibInProcess(ITypeLib* lib);
HRESULT unregisterTypeLibInProcess(const Guid& libid, std::uint16_t major, std::uint16_t minor);

// The registration file's section of a library:
//   [TypeLib\{LIBID}\<major>.<minor>]  Name, HelpString, LCID (hexadecimal),
//                                       Path (the absolute path of the file
//                                       that holds it)
HRESULT registerTypeLib(ITypeLib* lib, const std::string& path);
HRESULT unregisterTypeLib(const Guid& libid, std::uint16_t major, std::uint16_t minor);
// The library of that identifier and version: the process's own, else the
// registered file is loaded (an absolute path only) and asked again.
// TYPE_E_LIBNOTREGISTERED when neither has it.
HRESULT LoadRegTypeLib(const Guid& libid, std::uint16_t major, std::uint16_t minor, LCID lcid, ITypeLib** out);

} // namespace zycom
