#pragma once
// The text of a workspace's "FrontEnd" entry (docs/kvw-format.md): a header
// line, the version of the program that wrote it and the object "Views"
// holding a ViewParam per open 2-D scan view. Reading is outside input: a
// damaged or foreign entry gives a code, never a crash.
#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include <istream>
#include <ostream>

namespace Zyv4m8p0i23502t0 {
class Object;
class RootObject;
}

namespace FrontEndEntry {

inline constexpr char kHeader[] = "/** Zyplova: Front End **/";
inline constexpr char16_t kEntryName[] = u"FrontEnd";
enum : int { RC_HEADER = 11, RC_NEWER = 19 };

// A new empty "Views" object.
Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> newViews();
// Writes the entry's text (precision 8); the object writer's code.
int write(std::ostream &out, const Zyv4m8p0i23502t0::Object &views);
// Reads the entry's text into a "Views" object that is attached to `root`
// (when given) while it reads, so its views can find their scans: 11 for a
// foreign or damaged header, 19 for an entry of a newer program (unless
// `ignoreVersion`; added to the root's errors with `displayName`), else the
// object reader's code.
int read(std::istream &in, Zyv4m8p0i23502t0::RootObject *root, const Zyv4m8p0i23502t0::String &displayName,
         bool ignoreVersion);

} // namespace FrontEndEntry
