#pragma once
// The display names of the model as the user sees them (the workspace
// tree), translated by a table read from an XLIFF 1.1 document: groups
// whose one trans-unit "DisplayName" holds a source and an optional target
// text. Group ids name what they translate:
//   "/Name"     a standard folder directly below the workspace root;
//   "classX"    objects of class X: a source ending in "*" is a name prefix
//               (a name beginning with it gets the target's prefix), else
//               the text shown for an object of the class without a name
//               of its own;
//   other       a name equal to the id.
// The target replaces the source; without a target the source stands.
// Object names, paths and files are never changed: only what is shown.
// Without an installed table every name shows as it is. Thread-safe.
#include <zybase/String.h>

#include <QByteArray>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class Object;

class ModelTranslation
{
public:
    struct Group
    {
        String id;
        String source;
        String target; // empty: none
    };

    // Reads the groups of an XLIFF document; false with `error` set when it
    // is not one (malformed XML, no xliff/file/body, a group without its
    // "DisplayName" source).
    static bool parse(const QByteArray &xliff, std::vector<Group> &groups, QString *error);
    // The table used from now on; empty: names untranslated.
    static void install(std::vector<Group> groups);
    static void clear() { install({}); }
    static bool isActive();

    // What the user sees for `obj` (its display name, translated).
    static String displayName(const Object &obj);
};

} // namespace Zyv4m8p0i23502t0
