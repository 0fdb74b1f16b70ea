/*
 * Builds folder paths by plain text joining and never touches the file system.
 */
#include <document/ScanFolderPaths.h>

using Zy::String;

ScanFolderPaths::ScanFolderPaths(const String &root) : m_separator(u"/")
{
    // Set in the body because m_root is declared before m_separator, which an initializer would
    // read unconstructed.
    m_root = root.isNil() ? m_separator + scansFolderName() : root;
}

String ScanFolderPaths::getScansFolder() const
{
    return m_root + m_separator + scansFolderName();
}

String ScanFolderPaths::getBackupFolder() const
{
    return m_root + m_separator + backupFolderName();
}

String ScanFolderPaths::getAutoBackupFolder() const
{
    return getBackupFolder() + m_separator + autoBackupFolderName();
}

String ScanFolderPaths::getUpdatesFolder() const
{
    return m_root + m_separator + updatesFolderName();
}
