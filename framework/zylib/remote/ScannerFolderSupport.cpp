/*
 * Stores blocks as files, copies and swaps folders, and builds backup and restore of the scanner
 * settings on top of these. Reading is bounded by the message limit, and block files are written
 * through a save file that takes the place of the old one only when complete. Backup copies the
 * settings files that exist and then writes the snapshot record, which restore requires before it
 * touches anything. Restore puts together the complete new settings folder in a temporary place,
 * swaps it in, and then handles the projects file. The tables at the end map tokens and status
 * numbers to their texts.
 */
#include <zylib/remote/ScannerFolderSupport.h>

#include <zylib/exec/TransferJob.h>
#include <zylib/model/ResultCodes.h>

#include <zybase/Uuid.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace Zyv4m8p0i23502t0 {

namespace {

QString readAll(const QString &path, bool &ok)
{
    QFile f(path);
    ok = f.open(QIODevice::ReadOnly);
    if (!ok)
        return {};
    // Asks for one byte more than the limit: 16777216 bytes are accepted, while 16777217 show that
    // the file is too large without reading all of it.
    const QByteArray bytes = f.read(qint64(XMLSupport::maxMessageBytes) + 1);
    ok = size_t(bytes.size()) <= XMLSupport::maxMessageBytes;
    return QString::fromUtf8(bytes);
}

// Without a successful commit QSaveFile drops its temporary file and the existing file stays. The
// folder must exist already; it is not made here.
bool writeWhole(const QString &path, const QString &text)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    return f.write(bytes) == bytes.size() && f.commit();
}

// The one list both backup and restore go by, so a settings file added here is covered in both
// directions. The snapshot record and the projects file are handled separately.
const QStringList kSettingsFiles = {"generalSettings.xml", "operators.xml",      "scanningProfile.xml",
                                    "scanProfiles.xml",    "ScannerParams.txt",   "serviceSettings.xml",
                                    "displaySettings.xml"};

} // namespace

// ---- loader

QString DataBlocksLoader::fileOf(const QString &blockName) const
{
    return m_folder + QLatin1Char('/') + blockName + QStringLiteral(".xml");
}

// The block's name picks the file and is also the name the XML must carry.
int DataBlocksLoader::loadDataBlock(DataBlock &block) const
{
    bool ok = false;
    const QString text = readAll(fileOf(block.name), ok);
    if (!ok)
        return RC_READ_FAILED;
    return XMLSupport::fromXML(text, block);
}

int DataBlocksLoader::writeDataBlock(const DataBlock &block) const
{
    return writeWhole(fileOf(block.name), XMLSupport::toXML(block)) ? RC_OK : RC_WRITE_FAILED;
}

// ---- snapshot record

int TransferJob::readSnapshotInfo(const QString &file, DataBlock &record)
{
    bool ok = false;
    const QString text = readAll(file, ok);
    if (!ok)
        return RC_READ_FAILED;
    // The preset name makes fromXML refuse a file that holds some other block.
    DataBlock read{QStringLiteral("snapshot"), {}, {}};
    if (XMLSupport::fromXML(text, read) != RC_OK)
        return RC_WRONG_FORMAT;
    record = std::move(read);
    return RC_OK;
}

int TransferJob::writeSnapshotInfo(const QString &file, const DataBlock &record)
{
    // The name is forced on a copy, so that readSnapshotInfo will accept the file whatever name
    // the caller's record has.
    DataBlock named = record;
    named.name = QStringLiteral("snapshot");
    return writeWhole(file, XMLSupport::toXML(named)) ? RC_OK : RC_WRITE_FAILED;
}

// ---- folders

TempDirectory::TempDirectory() : m_dir(QDir::tempPath() + QStringLiteral("/zy-scanner-work-XXXXXX")) {}

// Only the whole names "." and ".." are refused, so "..x" passes. Both kinds of slash count as
// separators on every platform.
bool FolderOps::isSingleComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool FolderOps::copyContents(const QString &source, const QString &target)
{
    QDir src(source);
    // A missing source fails before the target is made.
    if (!src.exists() || !QDir().mkpath(target))
        return false;
    const QFileInfoList items =
        src.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &item : items) {
        const QString to = target + QLatin1Char('/') + item.fileName();
        // A link to a folder is not descended into, so a link pointing back up cannot make the
        // recursion endless.
        if (item.isDir() && !item.isSymLink()) {
            if (!copyContents(item.filePath(), to))
                return false;
        } else {
            // QFile::copy refuses to overwrite, so an existing file has to go first.
            if (QFileInfo::exists(to) && !QFile::remove(to))
                return false;
            if (!QFile::copy(item.filePath(), to))
                return false;
        }
    }
    return true;
}

bool FolderOps::copyFilesOver(const QString &source, const QString &target, const QStringList &names)
{
    for (const QString &name : names) {
        const QString from = source + QLatin1Char('/') + name;
        // A file of this name already in the target stays, which restore relies on for settings
        // the snapshot lacks.
        if (!QFileInfo::exists(from))
            continue;
        const QString to = target + QLatin1Char('/') + name;
        // The result can be ignored: if the old file is still there, the copy below fails and
        // reports it.
        QFile::remove(to);
        if (!QFile::copy(from, to))
            return false;
    }
    return true;
}

bool FolderOps::replaceContents(const QString &source, const QString &target)
{
    const QFileInfo info(target);
    QDir parent = info.dir();
    if (!parent.exists() && !QDir().mkpath(parent.path()))
        return false;
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Staging and old folder lie beside the target, so that taking its place is a rename and not
    // another copy. The unique part keeps them apart from those of other calls.
    const QString staging = parent.filePath(QStringLiteral(".~staging-") + unique);
    const QString old = parent.filePath(QStringLiteral(".~old-") + unique);
    if (!copyContents(source, staging)) {
        QDir(staging).removeRecursively();
        return false;
    }
    const bool hadTarget = QFileInfo::exists(target);
    // The target has to be moved aside first, because the rename below does not replace an
    // existing folder. It is kept until the new one is in place.
    if (hadTarget && !parent.rename(info.fileName(), QFileInfo(old).fileName())) {
        QDir(staging).removeRecursively();
        return false;
    }
    if (!parent.rename(QFileInfo(staging).fileName(), info.fileName())) {
        // Puts the old folder back under its name; without a former target there is nothing to put
        // back.
        if (hadTarget)
            parent.rename(QFileInfo(old).fileName(), info.fileName());
        QDir(staging).removeRecursively();
        return false;
    }
    if (hadTarget)
        QDir(old).removeRecursively();
    return true;
}

// ---- backup and restore

int V6BackupRestore::backup(const QString &target) const
{
    const QString settings = m_paths.root + QStringLiteral("/Backup/_PLOVA_BACKUP");
    if (!QFileInfo(settings).isDir())
        return RC_READ_FAILED;
    if (!QDir().mkpath(target))
        return RC_WRITE_FAILED;
    if (!FolderOps::copyFilesOver(settings, target, kSettingsFiles)
        || !FolderOps::copyFilesOver(m_paths.root + QStringLiteral("/Projects"), target, {QStringLiteral("scanProjects.xml")}))
        return RC_WRITE_FAILED;
    DataBlock record{QStringLiteral("snapshot"), {}, {}};
    // The result is ignored on purpose of the flow: without an earlier record the new one starts
    // empty, otherwise attributes other than 1, 2 and 4 carry over.
    TransferJob::readSnapshotInfo(settings + QStringLiteral("/snapshot.xml"), record);
    record.setAttr(1, Uuid::generate().str().toQString());
    // For "/Backup/monday" this is "monday"; a path ending in a slash would give an empty name.
    record.setAttr(2, QFileInfo(target).fileName());
    // Milliseconds since the epoch in whole seconds: 1700000000 becomes "1700000000000". Format
    // 'f' with no decimals keeps an exponent out of the text.
    record.setAttr(4, QString::number(double(QDateTime::currentSecsSinceEpoch()) * 1000.0, 'f', 0));
    return TransferJob::writeSnapshotInfo(target + QStringLiteral("/snapshot.xml"), record);
}

int V6BackupRestore::restore(const QString &source) const
{
    // Only the presence of the record is tested, not its content, and this happens before anything
    // is changed.
    if (!QFileInfo(source + QStringLiteral("/snapshot.xml")).isFile())
        return RC_READ_FAILED;
    const QString settings = m_paths.root + QStringLiteral("/Backup/_PLOVA_BACKUP");
    // The new settings folder: what it holds now (wallpapers, ...) with the
    // snapshot's settings over it; it replaces the old one whole.
    TempDirectory staged;
    if (!staged.isValid())
        return RC_WRITE_FAILED;
    const QString next = staged.path() + QStringLiteral("/settings");
    // With no settings folder yet, an empty one is made, since replaceContents needs an existing
    // source.
    if (QFileInfo(settings).isDir() ? !FolderOps::copyContents(settings, next) : !QDir().mkpath(next))
        return RC_WRITE_FAILED;
    if (!FolderOps::copyFilesOver(source, next, kSettingsFiles + QStringList{QStringLiteral("snapshot.xml")}))
        return RC_WRITE_FAILED;
    if (!FolderOps::replaceContents(next, settings))
        return RC_WRITE_FAILED;
    const QString projects = source + QStringLiteral("/scanProjects.xml");
    // A snapshot without projects leaves the current ones alone. The settings are already replaced
    // here and stay so if a step below fails.
    if (QFileInfo::exists(projects)) {
        const QString folder = m_paths.root + QStringLiteral("/Projects");
        QDir().mkpath(folder);
        // Clears a leftover of an earlier run, which would make the copy fail. Copying under this
        // name first means a failed copy leaves the current projects file untouched.
        QFile::remove(folder + QStringLiteral("/.~scanProjects.xml"));
        if (!QFile::copy(projects, folder + QStringLiteral("/.~scanProjects.xml")))
            return RC_WRITE_FAILED;
        QFile::remove(folder + QStringLiteral("/scanProjects.xml"));
        if (!QFile::rename(folder + QStringLiteral("/.~scanProjects.xml"), folder + QStringLiteral("/scanProjects.xml")))
            return RC_WRITE_FAILED;
    }
    return RC_OK;
}

// ---- tables

namespace {
struct ActionName {
    int token;
    const char *text;
};
// Read in both directions, by token and by actionText, so tokens and texts must each be unique. A
// new action needs its enum value and a row here.
constexpr ActionName kActions[] = {
    {GuiConstants::DeleteScan, "DeleteScan"},
    {GuiConstants::SendAll, "SendAllDataBlocks"},
    {GuiConstants::Backup, "BackupSettings"},
    {GuiConstants::Restore, "RestoreSettings"},
};
constexpr ActionName kStatuses[] = {
    {GuiConstants::StatusScanDeleted, "ScanDeleted"},
    {GuiConstants::StatusScanNotDeleted, "ScanNotDeleted"},
    {GuiConstants::StatusAllSent, "AllDataBlocksSent"},
    {GuiConstants::StatusBackedUp, "SettingsBackedUp"},
    {GuiConstants::StatusBackupFailed, "SettingsBackupFailed"},
    {GuiConstants::StatusRestored, "SettingsRestored"},
    {GuiConstants::StatusRestoreFailed, "SettingsRestoreFailed"},
};
} // namespace

// Compares the whole text with case: "BackupSettings" gives 21, "backupsettings" gives NoAction.
int GuiConstants::token(const QString &action)
{
    for (const ActionName &a : kActions)
        if (action == QLatin1String(a.text))
            return a.token;
    return NoAction;
}

QString GuiConstants::actionText(int token)
{
    for (const ActionName &a : kActions)
        if (a.token == token)
            return QString::fromLatin1(a.text);
    return {};
}

QString GuiConstants::key(int status)
{
    for (const ActionName &s : kStatuses)
        if (s.token == status)
            return QString::fromLatin1(s.text);
    return {};
}

QString ScannerAdminStrings::key(int number)
{
    switch (number) {
    case 1: return QStringLiteral("ScannerAdmin");
    case 2: return QStringLiteral("SettingsTemplate");
    default: return {};
    }
}

} // namespace Zyv4m8p0i23502t0
