#pragma once
// What the scanner's remote user interface needs of a scanner folder: one
// XML file per data block (DataBlocksLoader), a temporary folder that goes
// with its owner (TempDirectory), copying one folder's contents over
// another's without losing the target on failure, backup and restore of the
// settings (V6BackupRestore) and the text tables of actions and statuses.
#include <zylib/remote/RemoteDataBlocks.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace Zyv4m8p0i23502t0 {

// Reads and writes blocks as "<folder>/<block name>.xml".
class DataBlocksLoader {
public:
    explicit DataBlocksLoader(const QString &folder) : m_folder(folder) {}
    QString fileOf(const QString &blockName) const;
    // 0; RC_READ_FAILED when the file is missing or unreadable; RC_WRONG_FORMAT
    // when it holds no block of that name (the block is unchanged then).
    int loadDataBlock(DataBlock &block) const;
    // Written whole or not at all; 0 or RC_WRITE_FAILED.
    int writeDataBlock(const DataBlock &block) const;

private:
    QString m_folder;
};

// A new folder in the system's temporary place, removed with the object.
class TempDirectory {
public:
    TempDirectory();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

namespace FolderOps {
// A name of one folder entry: not empty, no separator, not "." or "..".
bool isSingleComponent(const QString &name);
// Copies everything below `source` into `target` (made when missing),
// overwriting files of the same name. False on the first failure.
bool copyContents(const QString &source, const QString &target);
// Copies the files `names` that exist in `source` into `target`,
// overwriting; missing ones are skipped. False on the first failed copy.
bool copyFilesOver(const QString &source, const QString &target, const QStringList &names);
// Makes `target` hold exactly what `source` holds: the copy is made in a
// staging folder beside `target` and only then takes its place. On failure
// `target` is left as it was and false is answered.
bool replaceContents(const QString &source, const QString &target);
} // namespace FolderOps

// The scanner folder's paths as backup and restore take them (a root).
struct V6Paths {
    QString root;
};

// Backs the settings of a scanner folder up into a snapshot folder and
// restores them from one. The settings are the files of
// Backup/_PLOVA_BACKUP and Projects/scanProjects.xml.
class V6BackupRestore {
public:
    explicit V6BackupRestore(const V6Paths &paths) : m_paths(paths) {}
    // Copies the settings into `target` (made when missing) with a new
    // snapshot record named after the folder. 0, RC_READ_FAILED (no
    // settings) or RC_WRITE_FAILED.
    int backup(const QString &target) const;
    // Puts the settings of the snapshot in `source` back (each folder
    // replaced whole, or left as it was). 0, RC_READ_FAILED or RC_WRITE_FAILED.
    int restore(const QString &source) const;

private:
    V6Paths m_paths;
};

// The actions the user interface asks for and the statuses it is told.
namespace GuiConstants {
enum Token { NoAction = 0, DeleteScan = 4, SendAll = 5, Backup = 21, Restore = 22 };
enum StatusNumber {
    StatusScanDeleted = 42, StatusScanNotDeleted = 43, StatusAllSent = 45,
    StatusBackedUp = 54, StatusBackupFailed = 55, StatusRestored = 56, StatusRestoreFailed = 57,
};
// The action's token (NoAction for a text no action has).
int token(const QString &action);
// The action text of a token ("" for none).
QString actionText(int token);
// The status text of a status number ("" for none).
QString key(int status);
} // namespace GuiConstants

// The two folder levels of the settings template below the program's folder.
namespace ScannerAdminStrings {
QString key(int number);
} // namespace ScannerAdminStrings

} // namespace Zyv4m8p0i23502t0
