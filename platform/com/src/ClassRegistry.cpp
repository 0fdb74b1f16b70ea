/*
 * Stores COM class registrations as sections of key=value lines in a text file. Changes go through
 * update(), which locks a sibling file, reloads the sections, lets a callback edit them in memory
 * and renames a freshly written copy over the old file. Lookups take no lock: they parse the file
 * again on each call, and the rename means they open either the old contents or the new. CLSID
 * sections describe the classes, and ProgID sections point back to them by identifier.
 */
#include <zycom/ClassRegistry.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zycom {

namespace fs = std::filesystem;

namespace {

// Folds only ASCII letters, so the result does not depend on the locale; other bytes must match
// exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

using Values = ClassRegistry::Values;
using Sections = std::vector<std::pair<std::string, Values>>;

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  // A blank string has no first character to find and comes back empty. For "  ab " b is 2 and e
  // is 3, so two characters are taken.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Malformed lines are skipped: a damaged file loses only those lines.
Sections parse(std::istream& in) {
  Sections out;
  std::string line;
  while (std::getline(in, line)) {
    // Also drops the carriage return that getline leaves on files with CRLF line ends.
    line = trim(line);
    // Comments are not kept in Sections, so the next update() writes the file back without them.
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    if (line.front() == '[' && line.back() == ']') {
      out.emplace_back(line.substr(1, line.size() - 2), Values{});
      continue;
    }
    auto eq = line.find('=');
    if (eq == std::string::npos || out.empty())
      continue;
    // The split is at the first '=', so a value may contain more of them. A repeated key keeps its
    // last value.
    out.back().second[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return out;
}

// A file that does not exist yet reads as an empty registry, which lets the first registration
// create it.
Sections load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return in ? parse(in) : Sections{};
}

// Returns the first match, so if the file repeats a section, the earlier one hides the later.
Sections::iterator findSection(Sections& s, std::string_view name) {
  for (auto it = s.begin(); it != s.end(); ++it)
    if (iequals(it->first, name))
      return it;
  return s.end();
}

// Scans instead of using the container's own lookup because keys match regardless of case.
std::optional<std::string> value(const Values& v, std::string_view key) {
  for (const auto& [k, x] : v)
    if (iequals(k, key))
      return x;
  return std::nullopt;
}

bool clean(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

// Replaces the whole section instead of merging, so keys absent from the new values disappear.
void put(Sections& s, const std::string& name, const Values& values) {
  auto it = findSection(s, name);
  if (it == s.end())
    s.emplace_back(name, values);
  else
    it->second = values;
}

void eraseSection(Sections& s, std::string_view name) {
  auto it = findSection(s, name);
  if (it != s.end())
    s.erase(it);
}

} // namespace

// ZY_COM_REGISTRY names the file itself and wins over the rest; the other variables only choose a
// base directory. Empty variables count as unset and a relative XDG_CONFIG_HOME is ignored. With
// only HOME=/home/u set, the base is /home/u/.config.
fs::path ClassRegistry::defaultPath() {
  if (const char* p = std::getenv("ZY_COM_REGISTRY"); p && *p)
    return p;
  fs::path base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
    base = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    base = fs::path(h) / ".config";
  else
    base = fs::temp_directory_path();
  return base / "ZyPlova" / "com-classes.ini";
}

ClassRegistry::ClassRegistry(fs::path file) : file_(std::move(file)) {}

// Runs change on the current sections and saves them only if it succeeds. A failure code from
// change is returned as it is and the file stays untouched.
template <class F> HRESULT ClassRegistry::update(F change) {
  std::error_code ec;
  // The error code only keeps this from throwing. If the directory is still missing, opening the
  // lock file fails and reports it.
  if (file_.has_parent_path())
    fs::create_directories(file_.parent_path(), ec);
  // The lock needs a file of its own: the rename below replaces the registry file, so a lock on
  // that would stay with the old, unlinked one.
  const std::string lockName = file_.string() + ".lock";
  int lockFd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0)
    return REGDB_E_WRITEREGDB;
  while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // Must happen after locking, or a change saved by another process in between would be
  // overwritten.
  Sections s = load(file_);
  HRESULT h = change(s);
  if (SUCCEEDED(h)) {
    // Placed beside the target because rename cannot cross file systems. mkstemp fills in the X
    // characters in place.
    std::string tmpl = file_.string() + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
      h = REGDB_E_WRITEREGDB;
    } else {
      std::ostringstream out;
      out << "; Classes served through the COM layer. Written by the servers' register entry points.\n";
      for (const auto& [name, values] : s) {
        out << '[' << name << "]\n";
        for (const auto& [k, v] : values)
          out << k << '=' << v << '\n';
        out << '\n';
      }
      const std::string text = out.str();
      std::size_t done = 0;
      bool ok = true;
      while (ok && done < text.size()) {
        // write may accept fewer bytes than asked, so done advances by what was taken and the loop
        // sends the rest.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
          continue;
        ok = n > 0;
        done += ok ? std::size_t(n) : 0;
      }
      // The data has to reach the disk before the rename, or a crash could leave the final name on
      // an incomplete file.
      ok = ok && ::fsync(fd) == 0;
      // close stands first in the expression so that the descriptor is closed even after an
      // earlier failure.
      ok = ::close(fd) == 0 && ok;
      if (ok && ::rename(tmpl.c_str(), file_.c_str()) == 0) {
        h = S_OK;
      } else {
        ::unlink(tmpl.c_str());
        h = REGDB_E_WRITEREGDB;
      }
    }
  }
  ::flock(lockFd, LOCK_UN);
  ::close(lockFd);
  return h;
}

// Checks the whole batch before update() is called, so one bad entry means that nothing is
// written.
HRESULT ClassRegistry::registerClasses(const std::vector<ClassRegistration>& classes, const std::string& appName) {
  for (const auto& c : classes) {
    for (const std::string* s : {&c.name, &c.progId, &c.versionIndependentProgId, &c.inprocServer,
                                 &c.localServer, &c.threadingModel, &appName})
      if (!clean(*s) || s->find_first_of("[]") != std::string::npos)
        return E_INVALIDARG;
    if (!c.inprocServer.empty() && !fs::path(c.inprocServer).is_absolute())
      return E_INVALIDARG;
    if (!c.localServer.empty() && !fs::path(c.localServer).is_absolute())
      return E_INVALIDARG;
  }
  return update([&](Sections& s) {
    for (const auto& c : classes) {
      const std::string id = c.clsid.toString();
      // Empty optional fields and null identifiers get no key; find() turns the missing keys back
      // into empty values.
      Values v{{"Name", c.name}};
      if (!c.progId.empty()) v["ProgID"] = c.progId;
      if (!c.versionIndependentProgId.empty()) v["VersionIndependentProgID"] = c.versionIndependentProgId;
      if (!c.inprocServer.empty()) v["InprocServer"] = c.inprocServer;
      if (!c.localServer.empty()) v["LocalServer"] = c.localServer;
      v["ThreadingModel"] = c.threadingModel;
      v["Programmable"] = "";
      if (!c.appId.isNull()) v["AppID"] = c.appId.toString();
      if (!c.typeLib.isNull()) v["TypeLib"] = c.typeLib.toString();
      put(s, "CLSID\\" + id, v);
      if (!c.progId.empty())
        put(s, "ProgID\\" + c.progId, {{"Name", c.name}, {"CLSID", id}});
      if (!c.versionIndependentProgId.empty()) {
        Values vi{{"Name", c.name}, {"CLSID", id}};
        // With progId "App.Doc.2" and the version-independent "App.Doc", the section
        // ProgID\App.Doc gets CurVer=App.Doc.2, which clsidFromProgId() follows.
        if (!c.progId.empty())
          vi["CurVer"] = c.progId;
        put(s, "ProgID\\" + c.versionIndependentProgId, vi);
      }
      if (!c.appId.isNull())
        put(s, "AppID\\" + c.appId.toString(), {{"Name", appName}});
    }
    return S_OK;
  });
}

// Classes that are not registered are passed over without an error. AppID sections stay in the
// file.
HRESULT ClassRegistry::unregisterClasses(const std::vector<CLSID>& classes) {
  return update([&](Sections& s) {
    for (const auto& c : classes) {
      const std::string id = c.toString();
      eraseSection(s, "CLSID\\" + id);
      for (auto it = s.begin(); it != s.end();) {
        auto v = value(it->second, "CLSID");
        // The prefix "ProgID\" is seven characters long. The CLSID comparison spares a ProgID that
        // has since been registered for another class.
        if (iequals(std::string_view(it->first).substr(0, 7), "ProgID\\") && v && iequals(*v, id))
          it = s.erase(it);
        else
          ++it;
      }
    }
    return S_OK;
  });
}

std::optional<Values> ClassRegistry::section(std::string_view name) const {
  Sections s = load(file_);
  auto it = findSection(s, name);
  if (it == s.end())
    return std::nullopt;
  return it->second;
}

HRESULT ClassRegistry::writeSection(const std::string& name, const Values& values) {
  if (!clean(name) || name.find_first_of("[]") != std::string::npos)
    return E_INVALIDARG;
  // A key containing '=' would be split in the wrong place when read back, and parse() trims
  // blanks around keys and values.
  for (const auto& [k, v] : values)
    if (!clean(k) || !clean(v) || k.find('=') != std::string::npos || trim(k).empty())
      return E_INVALIDARG;
  return update([&](Sections& s) {
    put(s, name, values);
    return S_OK;
  });
}

HRESULT ClassRegistry::removeSection(const std::string& name) {
  return update([&](Sections& s) {
    eraseSection(s, name);
    return S_OK;
  });
}

std::optional<ClassRegistration> ClassRegistry::find(const CLSID& clsid) const {
  auto v = section("CLSID\\" + clsid.toString());
  if (!v)
    return std::nullopt;
  ClassRegistration r;
  r.clsid = clsid;
  auto get = [&](const char* k) { return value(*v, k).value_or(std::string()); };
  r.name = get("Name");
  r.progId = get("ProgID");
  r.versionIndependentProgId = get("VersionIndependentProgID");
  r.inprocServer = get("InprocServer");
  r.localServer = get("LocalServer");
  r.threadingModel = get("ThreadingModel");
  // A missing or unparsable identifier becomes a default Guid instead of failing the lookup.
  r.appId = Guid::parse(get("AppID")).value_or(Guid{});
  r.typeLib = Guid::parse(get("TypeLib")).value_or(Guid{});
  return r;
}

// Accepts the text of a CLSID as well as a ProgID; the former is returned without consulting the
// file.
std::optional<CLSID> ClassRegistry::clsidFromProgId(std::string_view progId) const {
  if (auto g = Guid::parse(progId))
    return g;
  Sections s = load(file_);
  std::string name(progId);
  // The limit ends the search if CurVer entries form a circle. Up to three redirections can be
  // followed, as the fourth pass must find the CLSID.
  for (int hop = 0; hop < 4; ++hop) { // a version-independent ProgID names its current version
    auto it = findSection(s, "ProgID\\" + name);
    if (it == s.end())
      return std::nullopt;
    auto cur = value(it->second, "CurVer");
    // A CurVer that names no existing section is ignored, and the CLSID of the current section is
    // used.
    if (cur && !cur->empty() && !iequals(*cur, name) && findSection(s, "ProgID\\" + *cur) != s.end()) {
      name = *cur;
      continue;
    }
    auto c = value(it->second, "CLSID");
    return c ? Guid::parse(*c) : std::nullopt;
  }
  return std::nullopt;
}

} // namespace zycom
