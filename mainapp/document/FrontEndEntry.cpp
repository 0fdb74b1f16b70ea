/*
 * Stores the view state of a workspace as text and reads it back: header, version, the tree of
 * views, then a tail of keyword blocks naming objects by path. Writing and reading go through
 * these parts in the same order on one stream, so a change to one side needs its match on the
 * other. Damage in the tail ends it there, but the paths gathered so far and the code of the views
 * stay. Paths are only text here; turning one back into an object is a separate step that can come
 * out null.
 */
#include "FrontEndEntry.h"

#include <zybase/Version.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelFormat.h>
#include <zylib/model/ReadLimits.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>

#include <algorithm>
#include <mutex>

using namespace Zy;

namespace FrontEndEntry {

namespace {

constexpr char16_t kSelected[] = u"Selected";
constexpr char16_t kActiveScan[] = u"ActiveScan";
// Bounds for a tail read from a file.
constexpr size_t kMaxDepth = 256;
// Past this many, further "Selected" blocks are skipped instead of ending the tail, so an active
// scan written after them is still found.
constexpr size_t kMaxSelected = 100000;

// Gives a line such as: Selected { "Scans" "Scan 1" }. The names have to come out quoted, since
// getPath refuses bare words and takes a bare closing brace as the end.
void putPath(std::ostream &out, const char16_t *keyword, const ObjectPath &path)
{
    out << String(keyword).toUtf8() << " {";
    for (const String &name : path) {
        out << ' ';
        DataOutFormat<String>::put(out, name);
    }
    out << " }\n";
}

// The block of names after a keyword; false when it is damaged.
bool getPath(std::istream &in, ObjectPath &path)
{
    String tok;
    bool quoted = false;
    if (!ModelInFormat::readToken(in, tok, &quoted) || quoted || tok != u"{")
        return false;
    while (ModelInFormat::readToken(in, tok, &quoted)) {
        // An empty block counts as damaged; write() never produces one.
        if (!quoted && tok == u"}")
            return !path.empty();
        // 256 names are accepted; a 257th fails the block.
        if (!quoted || path.size() >= kMaxDepth)
            return false;
        path.push_back(tok);
    }
    return false;
}

// Passes over the block after a keyword; false when there is none whole.
bool skipBlock(std::istream &in)
{
    String tok;
    bool quoted = false;
    if (!ModelInFormat::readToken(in, tok, &quoted) || quoted || tok != u"{")
        return false;
    // Counts nested braces, so "{ a { b } c }" runs 1, 2, 1, 0. Quoted braces are names and do not
    // count.
    for (int depth = 1; depth > 0;) {
        if (!ModelInFormat::readToken(in, tok, &quoted))
            return false;
        if (!quoted && tok == u"{")
            ++depth;
        else if (!quoted && tok == u"}")
            --depth;
    }
    return true;
}

} // namespace

// Climbs from the object to the root, collecting names leaf first, hence the reversal. The root
// itself also gives an empty path, which resolve() answers with null.
ObjectPath pathOf(const Object &object, const Object &root)
{
    ObjectPath path;
    for (const Object *o = &object; o; o = o->getParent()) {
        if (o == &root) {
            std::reverse(path.begin(), path.end());
            return path;
        }
        path.push_back(o->getName());
    }
    return {};
}

Object *resolve(const Object &root, const ObjectPath &path)
{
    const Object *o = path.empty() ? nullptr : &root;
    for (size_t i = 0; i < path.size() && o; ++i) {
        const Object *next = nullptr;
        for (const auto &child : o->children())
            if (child->getName() == path[i]) {
                next = child.get();
                break;
            }
        o = next;
    }
    return const_cast<Object *>(o);
}

SmartPtr<Object> newViews()
{
    SmartPtr<Object> views(new Object);
    views->init();
    views->setName(String(u"Views"));
    return views;
}

int write(std::ostream &out, const Object &views, const Kept &kept)
{
    out.precision(8);
    DataOutFormat<String>::put(out, String::fromUtf8(kHeader));
    out << "\n";
    {
        // The lock covers only the fetch of the version, not the writing of the views.
        std::lock_guard guard(Version::versionProtect());
        DataOutFormat<String>::put(out, Version::current().toString());
    }
    out << "\n";
    WriteContextBase ctx;
    const int r = views.writeTo(out, &ctx);
    out << "\n";
    // An empty path is left out because getPath would take its block as damage and drop the rest
    // of the tail.
    for (const ObjectPath &p : kept.selection)
        if (!p.empty())
            putPath(out, kSelected, p);
    if (!kept.activeScan.empty())
        putPath(out, kActiveScan, kept.activeScan);
    return r;
}

int read(std::istream &in, RootObject *root, const String &displayName, bool ignoreVersion, Kept *kept)
{
    String header;
    if (!DataInFormat<String>::get(in, header) || header.toUtf8() != kHeader)
        return RC_HEADER;
    String versionText;
    VersionNum version;
    if (!DataInFormat<String>::get(in, versionText) || !VersionNum::fromString(versionText, version))
        return RC_HEADER;
    VersionNum own;
    {
        std::lock_guard guard(Version::versionProtect());
        own = Version::current();
    }
    // Patch levels are masked on both sides, so an entry that is newer only by its patch level is
    // still read.
    if (own.maskPatchLevel() < version.maskPatchLevel() && !ignoreVersion) {
        if (root) {
            SmartPtr<FileReadException> e(new FileReadException(RC_NEWER, displayName));
            e->setInfo(displayName);
            e->setInfo2(version.getReleaseNumbers());
            root->addException(e.get());
        }
        return RC_NEWER;
    }
    String cls;
    // The class name is consumed here; readFrom goes on behind it.
    if (!ModelInFormat::readToken(in, cls) || !(cls == String(u"Object")))
        return RC_WRONG_FORMAT;
    SmartPtr<Object> views = newViews();
    if (root)
        root->addChild(views.get(), Object::AddFront | Object::MakeNameUnique);
    ReadContextBase ctx;
    const int r = views->readFrom(in, &ctx);
    if (root)
        root->rmChild(views.get());
    if (root && nestedTooDeeply(ctx)) {
        // the workspace itself is read; only its views are left out
        SmartPtr<FileReadException> e(new FileReadException(RC_WRONG_FORMAT, displayName));
        e->setInfo(displayName);
        e->setInfo2(String(u"its views are nested too deeply and are not restored"));
        root->addException(e.get());
    }
    // After a failed read the stream may stand anywhere, so the tail is tried only when the views
    // came through.
    if (!kept || filterErrorCode(r) != 0)
        return r;
    // The tail: what the views leave unsaid. Older entries end here.
    String keyword;
    bool quoted = false;
    while (ModelInFormat::readToken(in, keyword, &quoted) && !quoted) {
        ObjectPath path;
        if (keyword == kSelected && kept->selection.size() < kMaxSelected) {
            if (!getPath(in, path))
                break;
            kept->selection.push_back(std::move(path));
        } else if (keyword == kActiveScan) {
            if (!getPath(in, path))
                break;
            // If the keyword is repeated, the last one wins.
            kept->activeScan = std::move(path);
        } else if (!skipBlock(in)) {
            break; // an item of a later program is passed over
        }
    }
    return r;
}

} // namespace FrontEndEntry
