/*
 * Makes model objects for disk paths and finds them again by path and kind. createFrom trims the
 * path before the constructor derives the name from it. The visitor normalises its own path once
 * and each candidate's in turn, so different spellings of one item can match.
 */
#include <zylib/model/FileSystemObject.h>

#include <zybase/File.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(FileSystemObject, Object, u"FileSystemObject")

FileSystemObject::FileSystemObject(const String &systemPath, int kind) : m_systemPath(systemPath), m_kind(kind)
{
    // Where getFileName yields nothing, the whole path becomes the name.
    setName(getFileName(systemPath).isEmpty() ? systemPath : getFileName(systemPath));
}

SmartPtr<FileSystemObject> FileSystemObject::createFrom(const String &systemPath, int kind)
{
    if (systemPath.isEmpty())
        return nullptr;
    // "/a/b//" becomes "/a/b"; the length test leaves a lone "/" whole.
    String path = systemPath;
    // A folder's name is its last component, also when written with a final separator.
    while (path.length() > 1 && (path.toQString().endsWith(u'/') || path.toQString().endsWith(u'\\')))
        path = String(path.toQString().chopped(1));
    return SmartPtr<FileSystemObject>(new FileSystemObject(path, kind));
}

void FileSystemObject::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    if (auto *o = dynamic_cast<const FileSystemObject *>(&from)) {
        m_systemPath = o->m_systemPath;
        m_kind = o->m_kind;
        m_entryKey = o->m_entryKey;
    }
}

FindFileSystemObjectVisitor::FindFileSystemObjectVisitor(const String &path, unsigned minKind, unsigned maxKind)
    : m_path(FileSystemItem::normalise(path.toQString())), m_min(minKind), m_max(maxKind)
{
}

int FindFileSystemObjectVisitor::visit(Object *obj)
{
    auto *fs = classCast<FileSystemObject>(obj);
    // The cast turns a negative kind into a huge number, so only a range reaching that high
    // accepts it.
    if (fs && unsigned(fs->getKind()) >= m_min && unsigned(fs->getKind()) <= m_max
        && FileSystemItem::normalise(fs->getSystemPath().toQString()) == m_path)
        m_results.emplace_back(fs);
    return VisitContinue;
}

} // namespace Zyv4m8p0i23502t0
