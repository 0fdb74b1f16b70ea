#pragma once
// A model object standing for a file or folder on disk (the scanner
// administration's folders and files). The kind tells what it is: Folder
// (138) for a folder the user may drop files into; a scanner folder's
// settings snapshot (139, the snapshot's folder) and scan project (140: the
// projects file, the entry key naming the project in it).
//
// FindFileSystemObjectVisitor collects the file-system objects of a path
// within a range of kinds.
#include <zylib/model/Object.h>
#include <zylib/model/Visitors.h>

#include <climits>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class FileSystemObject : public Object {
    ZYLIB_CLASS(FileSystemObject)
public:
    enum Kind { KindFile = 137, KindFolder = 138, KindScannerSnapshot = 139, KindScanProject = 140 };

    FileSystemObject() = default;
    FileSystemObject(const String &systemPath, int kind);
    // An object for the path, named after its last component; null for an
    // empty path.
    static SmartPtr<FileSystemObject> createFrom(const String &systemPath, int kind);

    const String &getSystemPath() const { return m_systemPath; }
    int getKind() const { return m_kind; }
    // What the object stands for inside its file (empty: the whole file).
    const String &getEntryKey() const { return m_entryKey; }
    void setEntryKey(const String &key) { m_entryKey = key; }
    // The object stands for something on disk: renaming it would not rename that.
    bool isRenamable() const { return false; }

    void copyOwnData(const Object &from) override;

private:
    String m_systemPath;
    String m_entryKey;
    int m_kind = 0;
};

// The file-system objects (visited ones) whose path names the same item as
// `path` and whose kind lies in [minKind, maxKind], in visiting order.
class FindFileSystemObjectVisitor : public GeneralVisitor<Object *> {
public:
    explicit FindFileSystemObjectVisitor(const String &path, unsigned minKind = 0, unsigned maxKind = UINT_MAX);
    int visit(Object *obj) override;
    const std::vector<SmartPtr<FileSystemObject>> &getResults() const { return m_results; }

private:
    QString m_path;
    unsigned m_min;
    unsigned m_max;
    std::vector<SmartPtr<FileSystemObject>> m_results;
};

} // namespace Zyv4m8p0i23502t0
