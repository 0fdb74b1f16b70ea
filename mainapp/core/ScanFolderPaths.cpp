/*
 * Builds the folder paths for scans, backups and automatic backups by joining fixed names to one
 * root.
 */
#include <core/ScanFolderPaths.h>

using Zy::String;

ScanFolderPaths::ScanFolderPaths(const String &root) : m_separator(u"/")
{
    // Only a nil root is replaced by "/Scans"; an empty one is kept and gives "/Scans" as its
    // scans folder.
    m_root = root.isNil() ? m_separator + String(u"Scans") : root;
}

String ScanFolderPaths::getScansFolder() const
{
    return m_root + m_separator + String(u"Scans");
}

String ScanFolderPaths::getBackupFolder() const
{
    return m_root + m_separator + String(u"Backup");
}

String ScanFolderPaths::getAutoBackupFolder() const
{
    return getBackupFolder() + m_separator + String(u"_AUTO_BACKUP");
}
