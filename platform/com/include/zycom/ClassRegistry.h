#pragma once
// The registration file: which library serves a class (by CLSID) and which
// CLSID a ProgID names. It is a per-user INI file, by default
// $XDG_CONFIG_HOME/ZyPlova/com-classes.ini; ZY_COM_REGISTRY names another file
// (tests). Sections:
//   [CLSID\{...}]   Name, ProgID, VersionIndependentProgID, InprocServer (an
//                   absolute library path), ThreadingModel, AppID, TypeLib,
//                   LocalServer (a program, for servers that are processes)
//   [ProgID\name]   Name, CLSID, CurVer (version-independent ProgIDs)
//   [AppID\{...}]   Name
// Section and key names compare case-insensitively. Every change is written
// to a temporary file and renamed over the old one under an exclusive lock,
// so concurrent registrations never lose each other's entries.
#include <zycom/Guid.h>
#include <zycom/HResult.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zycom {

struct ClassRegistration {
  CLSID clsid;
  std::string name;
  std::string progId;                   // "Lib.Class.1"; may be empty
  std::string versionIndependentProgId; // "Lib.Class"; may be empty
  std::string inprocServer;             // absolute path of the library
  std::string localServer;              // or a program
  std::string threadingModel = "Apartment";
  Guid appId;
  Guid typeLib;
};

class ClassRegistry {
public:
  using Values = std::map<std::string, std::string>;

  static std::filesystem::path defaultPath();
  explicit ClassRegistry(std::filesystem::path file = defaultPath());
  const std::filesystem::path& file() const { return file_; }

  // Writes the class sections and their ProgID sections (and the AppID
  // section when appId is set, with appName).
  HRESULT registerClasses(const std::vector<ClassRegistration>& classes, const std::string& appName = {});
  // Removes the class sections and the ProgID sections that point at them;
  // AppID sections stay (other classes may share them).
  HRESULT unregisterClasses(const std::vector<CLSID>& classes);

  std::optional<ClassRegistration> find(const CLSID& clsid) const;
  // Follows CurVer of a version-independent ProgID. Also accepts the CLSID text.
  std::optional<CLSID> clsidFromProgId(std::string_view progId) const;

  // Generic access for other servers (sections are "Kind\Name").
  std::optional<Values> section(std::string_view name) const;
  HRESULT writeSection(const std::string& name, const Values& values);
  HRESULT removeSection(const std::string& name);

private:
  using Sections = std::vector<std::pair<std::string, Values>>;
  template <class F> HRESULT update(F change);
  std::filesystem::path file_;
};

} // namespace zycom
