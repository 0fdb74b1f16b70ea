/*
 * Writes and reads a text entry made of a header, a program version and an object, in that fixed
 * order. Reading checks each part in turn and stops with a code at the first that does not fit, so
 * a change to the order in write needs the same change in read.
 */
#include "FrontEndEntry.h"

#include <zybase/Version.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelFormat.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>

#include <mutex>

using namespace Zy;

namespace FrontEndEntry {

SmartPtr<Object> newViews()
{
    SmartPtr<Object> views(new Object);
    views->init();
    views->setName(String(u"Views"));
    return views;
}

int write(std::ostream &out, const Object &views)
{
    out.precision(8);
    DataOutFormat<String>::put(out, String::fromUtf8(kHeader));
    out << "\n";
    {
        // The current version is shared, so it is read under its mutex; read() copies it the same
        // way and compares after the lock is gone.
        std::lock_guard guard(Version::versionProtect());
        DataOutFormat<String>::put(out, Version::current().toString());
    }
    out << "\n";
    WriteContextBase ctx;
    const int r = views.writeTo(out, &ctx);
    out << "\n";
    return r;
}

int read(std::istream &in, RootObject *root, const String &displayName, bool ignoreVersion)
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
    // Patch levels are masked on both sides, so an entry that differs only there is still read.
    // Equal and older versions pass too.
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
    // The class name has to be consumed here, because the object is made by newViews and readFrom
    // continues after the token.
    if (!ModelInFormat::readToken(in, cls) || !(cls == String(u"Object")))
        return RC_WRONG_FORMAT;
    SmartPtr<Object> views = newViews();
    if (root)
        root->addChild(views.get(), Object::AddFront | Object::MakeNameUnique);
    ReadContextBase ctx;
    const int r = views->readFrom(in, &ctx);
    // Detached whatever readFrom answered, so a failed read leaves no half-filled child in the
    // root. The local pointer keeps the object alive until the return.
    if (root)
        root->rmChild(views.get());
    return r;
}

} // namespace FrontEndEntry
