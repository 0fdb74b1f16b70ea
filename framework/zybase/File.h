#pragma once
// Files and folders by path. Paths given with backslashes (texts written for
// the original platform) are read with '/' in their place.

#include <zybase/BaseNode.h>
#include <zybase/String.h>
#include <zybase/ZyClass.h>

#include <QString>

#include <cstdint>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class Directory;

class ZYBASE_EXPORT FileSystemItem : public BaseNode
{
    ZY_DECLARE_CLASS(FileSystemItem)
public:
    explicit FileSystemItem(const QString &path = QString());

    // The cleaned absolute path.
    const String &getPath() const noexcept { return m_path; }
    String getSystemPath() const { return m_path; }
    QString path() const { return m_path.toQString(); }
    // Last component ("scan.kvs", "Plugins").
    String getName() const;
    bool exists() const;
    bool isDirectory() const;
    bool isFile() const;
    // The folder that holds this item; null at the root.
    SmartPtr<Directory> getParent() const;
    // 1 when both name the same item (after resolving links when they exist),
    // 0 otherwise.
    int equals(const FileSystemItem &other) const;

    // The normalised absolute form of `path` (backslashes read as '/').
    static QString normalise(const QString &path);

protected:
    String m_path;
};

class ZYBASE_EXPORT File : public FileSystemItem
{
    ZY_DECLARE_CLASS(File)
public:
    explicit File(const QString &path = QString());
    // Null for an empty text.
    static SmartPtr<File> fromString(const String &path);

    // Extension without the dot ("kvs"), empty when none.
    String getExtension() const;
    // Name without the extension.
    String getBaseName() const;
    int64_t size() const;
    bool remove() const;
    // Copies to `target`, replacing it only when `overwrite`; the target is
    // written beside and renamed into place, so a failure leaves it as it was.
    bool copyTo(const String &target, bool overwrite = false) const;
};

class ZYBASE_EXPORT Directory : public FileSystemItem
{
    ZY_DECLARE_CLASS(Directory)
public:
    explicit Directory(const QString &path = QString());
    // Null for an empty text.
    static SmartPtr<Directory> fromString(const String &path);

    // Creates the folder and its missing parents; true when it exists after.
    bool create() const;
    // True when the folder has no entries (also when it does not exist).
    bool isEmpty() const;
    // Names of the entries (files and folders, without "." and ".."), sorted;
    // filled on each call and kept in entries().
    const std::vector<String> &list();
    const std::vector<String> &entries() const noexcept { return m_entries; }
    // Path of `name` inside this folder.
    String filePath(const String &name) const;

private:
    std::vector<String> m_entries;
};

// The folder part of a path with its closing separator ("/a/b/" of
// "/a/b/c.txt"; empty without a separator) and the name after it ("c.txt").
// getDirectory(p) + getFileName(p) gives p back; backslashes count as
// separators.
ZYBASE_EXPORT String getDirectory(const String &path);
ZYBASE_EXPORT String getFileName(const String &path);
// The recovery copy's name for a file: "recover" joined before the
// extension, in the same folder ("/a/site.kvw" -> "/a/site.recover.kvw";
// "/a/site" -> "/a/site.recover").
ZYBASE_EXPORT String getRecoverName(const String &path);

} // namespace Zyv4m8p0i23502t0
