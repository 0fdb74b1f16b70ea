#pragma once
// The recent-file list of the File menu: at most `size` paths, the latest
// first, kept in the settings under "Software\Dorv\<name>\Recent File List"
// as values "File1", "File2", ...

#include <zybase/RegKeys.h>
#include <zybase/String.h>

#include <QStringList>

class CRecentFileList
{
public:
    explicit CRecentFileList(int size = 10) : m_size(size) {}

    // Where the list is kept; until set, nothing is read or written.
    void setKey(const Zy::RegKeys &key) { m_key = key; m_hasKey = true; }
    void ReadList();
    void WriteList() const;

    // Puts `path` first (made absolute); the same file further down goes.
    // Empty paths are not entered. Written at once.
    void Add(const Zy::String &path);
    // Drops entry `index` (0 = the latest); written at once.
    void Remove(int index);
    // Drops every entry naming `path`.
    void Remove(const Zy::String &path);
    const QStringList &entries() const { return m_entries; }
    int GetSize() const { return m_size; }

    // The menu text of entry `index`: "&<n> <path>", '&' in the path doubled.
    QString menuText(int index) const;

private:
    int m_size;
    QStringList m_entries;
    Zy::RegKeys m_key;
    bool m_hasKey = false;
};
