/*
 * Path objects for files and folders on top of Qt's file classes, plus helpers that split a path
 * as plain text. An item stores a normalised path when it is built, and questions about kind, size
 * or existence go to the disk on each call, so answers can change between calls. An item with an
 * empty path counts as not existing. The free functions at the end neither normalise nor touch the
 * disk.
 */
#include <zybase/File.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(FileSystemItem, BaseNode, u"FileSystemItem")
ZY_IMPLEMENT_CLASS(File, FileSystemItem, u"File")
ZY_IMPLEMENT_CLASS(Directory, FileSystemItem, u"Directory")

QString FileSystemItem::normalise(const QString &path)
{
    // An empty path must stay empty: QDir takes it for the current directory and would turn "no
    // path" into a real folder.
    if (path.isEmpty())
        return QString();
    QString p = path;
    // Done before the path is made absolute, as Linux would otherwise take `a\b` for one name.
    // With /w as current folder, `a\..\b` gives "/w/b".
    p.replace(u'\\', u'/');
    return QDir::cleanPath(QDir(p).absolutePath());
}

FileSystemItem::FileSystemItem(const QString &path) : m_path(normalise(path)) {}

String FileSystemItem::getName() const
{
    return String(QFileInfo(path()).fileName());
}

bool FileSystemItem::exists() const
{
    return !m_path.isEmpty() && QFileInfo::exists(path());
}

bool FileSystemItem::isDirectory() const
{
    return !m_path.isEmpty() && QFileInfo(path()).isDir();
}

bool FileSystemItem::isFile() const
{
    return !m_path.isEmpty() && QFileInfo(path()).isFile();
}

SmartPtr<Directory> FileSystemItem::getParent() const
{
    const QString p = path();
    if (p.isEmpty() || p == u"/")
        return nullptr;
    const QString parent = QFileInfo(p).path();
    if (parent.isEmpty() || parent == p)
        return nullptr;
    return SmartPtr<Directory>(new Directory(parent));
}

int FileSystemItem::equals(const FileSystemItem &other) const
{
    if (m_path.isEmpty() || other.m_path.isEmpty())
        return 0;
    if (m_path == other.m_path)
        return 1;
    // Different spellings can still reach one item through links. canonicalFilePath is empty for a
    // missing item, so the test for empty keeps two missing items from comparing equal.
    const QString a = QFileInfo(path()).canonicalFilePath();
    const QString b = QFileInfo(other.path()).canonicalFilePath();
    return (!a.isEmpty() && a == b) ? 1 : 0;
}

// ---------------------------------------------------------------- File

File::File(const QString &path) : FileSystemItem(path) {}

SmartPtr<File> File::fromString(const String &path)
{
    if (path.trim().isEmpty())
        return nullptr;
    return SmartPtr<File>(new File(path.toQString()));
}

String File::getExtension() const
{
    return String(QFileInfo(path()).suffix());
}

String File::getBaseName() const
{
    return String(QFileInfo(path()).completeBaseName());
}

int64_t File::size() const
{
    return QFileInfo(path()).size();
}

bool File::remove() const
{
    return QFile::remove(path());
}

bool File::copyTo(const String &target, bool overwrite) const
{
    const QString dst = normalise(target.toQString());
    if (dst.isEmpty() || !isFile())
        return false;
    if (!overwrite && QFileInfo::exists(dst))
        return false;
    QFile in(path());
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(dst);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buf[1 << 16];
    for (;;) {
        // A read gives -1 on an error and 0 at the end, so a failed read is not taken for a
        // complete copy.
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buf, n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    return out.commit();
}

// ---------------------------------------------------------------- Directory

Directory::Directory(const QString &path) : FileSystemItem(path) {}

SmartPtr<Directory> Directory::fromString(const String &path)
{
    if (path.trim().isEmpty())
        return nullptr;
    return SmartPtr<Directory>(new Directory(path.toQString()));
}

bool Directory::create() const
{
    return !m_path.isEmpty() && QDir().mkpath(path());
}

bool Directory::isEmpty() const
{
    if (!isDirectory())
        return true;
    // Hidden and System make dot files count: a folder holding just ".x" is not empty.
    return QDir(path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

const std::vector<String> &Directory::list()
{
    // Cleared first, so a missing folder gives an empty list and not the names of an earlier call.
    // The returned reference shows the latest call's names.
    m_entries.clear();
    if (isDirectory())
        for (const QString &e : QDir(path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                           QDir::System,
                                                       QDir::Name))
            m_entries.emplace_back(e);
    return m_entries;
}

String Directory::filePath(const String &name) const
{
    return String(QDir(path()).filePath(name.toQString()));
}

namespace {
// Answers -1 without a separator; the callers add 1, so left(0) is then empty and mid(0) the whole
// text.
int lastSeparator(const QString &p)
{
    return std::max(p.lastIndexOf(u'/'), p.lastIndexOf(u'\\'));
}
} // namespace

String getDirectory(const String &path)
{
    const QString p = path.toQString();
    return String(p.left(lastSeparator(p) + 1));
}

String getFileName(const String &path)
{
    const QString p = path.toQString();
    return String(p.mid(lastSeparator(p) + 1));
}

String getRecoverName(const String &path)
{
    const QString folder = getDirectory(path).toQString();
    const QString name = getFileName(path).toQString();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 starts a hidden name, not an extension: ".site" becomes ".site.recover".
    // Only the name is searched, so a dot in the folder does not matter: "/a.b/site" becomes
    // "/a.b/site.recover".
    if (dot <= 0)
        return String(folder + name + QStringLiteral(".recover"));
    return String(folder + name.left(dot) + QStringLiteral(".recover") + name.mid(dot));
}

} // namespace Zyv4m8p0i23502t0
