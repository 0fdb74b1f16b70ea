#pragma once
// The folders of a scanner folder: its root, the scans and the backups
// (with the automatic backups inside). A value; each operation answers a new
// text and changes nothing. Copies are what backup and restore take.

#include <zybase/String.h>

class ScanFolderPaths
{
public:
    // `root` NIL gives the root "/Scans".
    explicit ScanFolderPaths(const Zy::String &root);

    Zy::String getRoot() const { return m_root; }
    Zy::String getScansFolder() const;      // root/Scans
    Zy::String getBackupFolder() const;     // root/Backup
    Zy::String getAutoBackupFolder() const; // root/Backup/_AUTO_BACKUP
    Zy::String getUpdatesFolder() const;    // root/Updates

    // The folder names. Paths are joined as they stand: a root ending in
    // "/" gives a doubled separator, which the file system reads as one.
    static Zy::String scansFolderName() { return Zy::String(u"Scans"); }
    static Zy::String backupFolderName() { return Zy::String(u"Backup"); }
    static Zy::String autoBackupFolderName() { return Zy::String(u"_AUTO_BACKUP"); }
    static Zy::String updatesFolderName() { return Zy::String(u"Updates"); }

private:
    Zy::String m_root;
    Zy::String m_separator;
};
