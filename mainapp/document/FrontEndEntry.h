#pragma once
// The text of a workspace's "FrontEnd" entry (docs/kvw-format.md): a header
// line, the version of the program that wrote it and the object "Views"
// holding a ViewParam per open 2-D scan view. Reading is outside input: a
// damaged or foreign entry gives a code, never a crash.
#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include <istream>
#include <ostream>
#include <vector>

namespace Zyv4m8p0i23502t0 {
class Object;
class RootObject;
}

namespace FrontEndEntry {

inline constexpr char kHeader[] = "/** Zyplova: Front End **/";
inline constexpr char16_t kEntryName[] = u"FrontEnd";
enum : int { RC_HEADER = 11, RC_NEWER = 19 };

// An object of the workspace named by the names on the way from the root
// down (the root's own name left out).
using ObjectPath = std::vector<Zyv4m8p0i23502t0::String>;

// What the entry keeps beside the views, so that a script opening the file
// (a batch export) acts on what the user last worked on: the objects
// selected in the workspace tree, in selection order, and the active scan.
// Entries of older programs have neither.
struct Kept {
    std::vector<ObjectPath> selection;
    ObjectPath activeScan; // empty: none
};

// The path of `object` in the tree of `root`; empty when it is not there.
ObjectPath pathOf(const Zyv4m8p0i23502t0::Object &object, const Zyv4m8p0i23502t0::Object &root);
// The object `path` names below `root` (each step the first child of that
// name), or null.
Zyv4m8p0i23502t0::Object *resolve(const Zyv4m8p0i23502t0::Object &root, const ObjectPath &path);

// A new empty "Views" object.
Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> newViews();
// Writes the entry's text (precision 8); the object writer's code.
int write(std::ostream &out, const Zyv4m8p0i23502t0::Object &views, const Kept &kept = {});
// Reads the entry's text into a "Views" object that is attached to `root`
// (when given) while it reads, so its views can find their scans: 11 for a
// foreign or damaged header, 19 for an entry of a newer program (unless
// `ignoreVersion`; added to the root's errors with `displayName`), else the
// object reader's code. What follows the views goes to `kept` (when
// given); items it does not know are skipped, a damaged tail ends it.
int read(std::istream &in, Zyv4m8p0i23502t0::RootObject *root, const Zyv4m8p0i23502t0::String &displayName,
         bool ignoreVersion, Kept *kept = nullptr);

} // namespace FrontEndEntry
