/*
 * Keeps the settings, projects and file lists of an attached scanner folder in step with the
 * RemoteDataBlocks registry and a Flash movie. Attaching makes a temporary working copy, prepares
 * its settings, loads the blocks and then registers for changes. Messages from the movie update
 * the registry, dataBlockArrived saves changed blocks and commits the copy, and the adapter
 * carries blocks back to the movie. After a successful commit the copy is gone and the attached
 * folder is worked on directly. Entry points called from a wrong thread queue the same work for
 * the user-interface thread, and actions report their outcome through the status block.
 */
#include <flash/scanner/ScannerGuiInterf.h>

#include <flash/bridge/BridgeDiagnostics.h>
#include <flash/bridge/FlexBridge.h>
#include <flash/bridge/FlexMessages.h>
#include <flash/bridge/UiDeferral.h>

#include <zybase/Log.h>
#include <zybase/Uuid.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/TransferJob.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <sstream>

namespace Zyv4m8p0i23502t0 {

namespace {

constexpr const char *kSource = "Plova_ScannerGuiInterf";

void logAt(int level, const QString &text)
{
    flashLog(kSource, level, text);
}

// A function-local static is constructed at first use, so the setter and templateFolder() may come
// in either order.
QString &templateRoot()
{
    static QString root;
    return root;
}

QString settingsFolderOf(const QString &root)
{
    return root + QStringLiteral("/Backup/_PLOVA_BACKUP");
}

// The integer division drops the milliseconds before scaling back: 1700000000123 becomes
// "1700000000000". Format 'f' with 0 decimals keeps a number of this size out of exponent
// notation.
QString nowMs()
{
    return QString::number(double(QDateTime::currentMSecsSinceEpoch() / 1000) * 1000.0, 'f', 0);
}

QString mtimeMs(const QFileInfo &info)
{
    return QString::number(double(info.lastModified().toMSecsSinceEpoch()), 'f', 0);
}

// A scan may be one file or a whole folder; for a folder the sizes of the files at every depth are
// added up, hidden ones included.
qint64 totalSize(const QFileInfo &info)
{
    if (!info.isDir())
        return info.size();
    qint64 sum = 0;
    QDirIterator it(info.filePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        sum += it.fileInfo().size();
    }
    return sum;
}

void defer(const char *what, std::function<void()> work)
{
    deferToUi(kSource, what, std::move(work));
}

bool isBlock(const DataBlock &b, const char *name)
{
    return b.name == QLatin1String(name);
}

} // namespace

// ---- the instance and its life

Plova_ScannerGuiInterf *Plova_ScannerGuiInterf::instance()
{
    static Plova_ScannerGuiInterf *the = new Plova_ScannerGuiInterf; // lives until the process ends
    return the;
}

bool Plova_ScannerGuiInterf::mustDefer()
{
    return mustDeferToUi();
}

void Plova_ScannerGuiInterf::setBridge(CFlexBridge *bridge)
{
    instance()->m_adapter.bridge = bridge;
}

// Files are read and written through this path, so callers must ask again after a commit: once
// m_copy is dropped, it changes from the temporary folder to the attached one.
QString Plova_ScannerGuiInterf::workingFolder() const
{
    return m_copy ? m_copy->path() : m_attached;
}

// The order matters. The folder name is set before prepareScannerWorkDir(), which fails on an
// empty one, and the registry is emptied before the new folder's blocks go in. The observer is
// added last, so the blocks loaded here do not come back through it as changes to be saved.
void Plova_ScannerGuiInterf::attachScannerFolder(const QString &folder)
{
    AllocMainAll lock(true);
    if (!m_attached.isEmpty())
        detachScannerFolder();
    m_attached = folder;
    RemoteDataBlocks::cleanup();
    prepareScannerWorkDir();
    loadAllDataBlocks();
    if (bridge())
        RemoteDataBlocks::the().flushAll(m_adapter);
    RemoteDataBlocks::the().addNotifier(this);
    m_observing = true;
}

// Lets the working copy go without a commit. m_observing pairs each removeNotifier with an earlier
// addNotifier, so a second call does no harm.
void Plova_ScannerGuiInterf::detachScannerFolder()
{
    m_attached.clear();
    m_copy.reset();
    if (m_observing) {
        RemoteDataBlocks::the().removeNotifier(this);
        m_observing = false;
    }
}

void Plova_ScannerGuiInterf::scannerFolderGone()
{
    detachScannerFolder();
}

// ---- messages from the movie

void Plova_ScannerGuiInterf::onMessage(CASObject &event, CFlexBridge *bridge)
{
    if (mustDefer()) {
        // The event is captured by value because the caller's object may be gone when the functor
        // runs; the lambda is mutable because onMessage takes the event by non-const reference.
        defer("OnMessageFunctor", [event, bridge]() mutable { onMessage(event, bridge); });
        return;
    }
    if (!bridge)
        return;
    try {
        const CASObject root = movieRoot(bridge);
        if (root.isNone())
            return;
        const CASObject fabridge = root.call("getfabridge");
        // The count is taken once, so this event handles at most n messages even if the movie
        // queues more meanwhile.
        const size_t n = queuedMessageCount(root);
        for (size_t i = 0; i < n; ++i) {
            // The message leaves the movie's queue before its headers are looked at, so the one
            // that ends the batch or raises an exception has already been taken out.
            const CASObject message = fabridge.call("removeMessage");
            const CASObject headers = message.call("getheaders");
            if (headers.type() != CASObject::AS_OBJECT)
                throw CBridgeException("ASObject has no object map!");
            // Yields null both for a missing header and for one that is not a string. The pointer
            // refers into `headers` and is good for this pass of the loop only.
            auto header = [&](const char *key) -> const std::string * {
                const CASObject *v = headers.find(key);
                return v && v->type() == CASObject::AS_STRING ? &v->string() : nullptr;
            };
            // Anything but a data-block message ends the batch; what follows
            // stays queued in the movie for its next event.
            const std::string *cmd = header("CmdKey");
            if (!cmd || *cmd != "DataBlock")
                return;
            const std::string *name = header("DataBlockName");
            if (!name)
                return;
            const CASObject body = message.call("getbody");
            // Stays empty when the body is not a string; the block is then updated from a stream
            // holding just the terminator.
            std::string text;
            if (body.type() == CASObject::AS_STRING)
                text = String(QString::fromUtf8(body.string())).escToControls(false).toQString().toStdString();
            std::stringstream stream;
            // Writing a std::string adds no terminator, so the zero byte is put in explicitly: a
            // text of 3 bytes makes a stream of 4.
            stream << text << '\0';
            const int rc = RemoteDataBlocks::the().updateDataBlock(QString::fromStdString(*name), stream);
            // A refused block is logged and the loop goes on with the next message, whereas an
            // exception ends the whole batch.
            if (rc != 0)
                logAt(Log::Error, QStringLiteral("Data block %1 from the scanner GUI not taken (%2).")
                                      .arg(QString::fromStdString(*name))
                                      .arg(rc));
        }
    } catch (const std::exception &) {
        logAt(Log::Error, QStringLiteral("Exception when trying to send scanner GUI message over the flex bridge."));
    }
}

// ---- blocks to the movie

void Plova_ScannerGuiInterf::RemoteDataBlockFlushToBridge::flushDataBlock(const String &, const String &header,
                                                                          const String &, const QString &body)
{
    if (mustDefer()) {
        // Only header and body are captured, as the other two arguments are not used. The bridge
        // is not captured either: it is read when the functor runs, so a bridge set in the
        // meantime is the one that gets the block.
        defer("FlushDataBlockFunctor", [header, body] {
            instance()->m_adapter.flushDataBlock(String(), header, String(), body);
        });
        return;
    }
    // Loaded once into a local, so the pointer tested for null is the same one used below even if
    // setBridge() stores another.
    CFlexBridge *b = bridge.load();
    if (!b)
        return;
    try {
        const CASObject root = movieRoot(b);
        if (root.isNone())
            return;
        std::vector<std::pair<QString, QString>> attrs;
        // The attributes of the block's header text become the message headers, one string header
        // for each distinct name.
        XMLSupport::headerToContainer(header.toQString(), attrs);
        CASObject::Object headers;
        for (const auto &[name, value] : attrs)
            headers.emplace(name.toStdString(), CASObject(value.toStdString()));
        deliverFlexMessage(b, root, std::move(headers), body.toStdString());
    } catch (const std::exception &) {
        logAt(Log::Error, QStringLiteral("Exception when trying to flush data block over the flex bridge."));
    }
}

void Plova_ScannerGuiInterf::flushBlock(const char *name)
{
    RemoteDataBlocks::the().flush(QString::fromLatin1(name), m_adapter);
}

// Attribute 1 of the status block carries the key of the outcome; status 0 empties it. The block
// is stored before the flush because the flush names the block and takes its content from the
// registry.
void Plova_ScannerGuiInterf::setStatus(int status)
{
    DataBlock block = RemoteDataBlocks::the().block(QString::fromLatin1(RemoteDataBlocks::Status));
    block.setAttr(1, status ? GuiConstants::key(status) : QString());
    RemoteDataBlocks::the().setBlock(block);
    flushBlock(RemoteDataBlocks::Status);
}

// ---- notifications

int Plova_ScannerGuiInterf::dataBlockArrived(const DataBlock &block, const DataBlock &previous)
{
    // The folder members belong to the user-interface thread.
    if (!MainThreadIdContainer::isMainThread()) {
        // Only the thread is tested here, not a nested lock, so on the user-interface thread a
        // block is saved at once. Both blocks are captured by value, since the references may not
        // outlive this call.
        defer("DataBlockArrivedFunctor", [block, previous] { instance()->dataBlockArrived(block, previous); });
        return 0;
    }
    // With no folder attached there is nowhere to save. This also covers a functor that runs after
    // the folder was detached.
    if (!m_attached.isEmpty())
        saveDataBlock(block, &previous);
    return 0;
}

int Plova_ScannerGuiInterf::guiActionRequested(const QString &action, const QString &parameter)
{
    if (mustDefer()) {
        // The 0 returned on this path says only that the action was queued; its outcome reaches
        // the movie later through the status block.
        defer("ActionFunctor", [action, parameter] { instance()->performGuiAction(action, parameter); });
        return 0;
    }
    AllocMain lock(true);
    return performGuiAction(action, parameter);
}

// ---- the working copy

int Plova_ScannerGuiInterf::makeWorkingCopy()
{
    // Copies the settings, the scanner's automatic backup and the projects, but not the scans or
    // previews, which are used straight from the attached folder. The new copy is built in a local
    // and takes the place of m_copy only at the end.
    if (m_attached.isEmpty())
        return Failed;
    auto copy = std::make_unique<TempDirectory>();
    const QString target = copy->path();
    bool ok = copy->isValid() && QDir().mkpath(target + QStringLiteral("/Backup"));
    for (const char *sub : {"Backup/_AUTO_BACKUP", "Backup/_PLOVA_BACKUP", "Projects"}) {
        if (!ok)
            break;
        const QString from = m_attached + QLatin1Char('/') + QLatin1String(sub);
        // A subfolder that the scanner folder lacks is skipped and does not count as a failure;
        // the first copy that does fail ends the loop.
        if (QFileInfo(from).isDir())
            ok = FolderOps::copyContents(from, target + QLatin1Char('/') + QLatin1String(sub));
    }
    // A copy that failed half-way is dropped whole: the attached folder
    // stays the working folder.
    m_copy = ok ? std::move(copy) : nullptr;
    return ok ? Done : Failed;
}

// Carries the settings and the projects back to the attached folder; the automatic backup is only
// read and is not written back. Without a copy the answer is Done, because the files were then
// written to the attached folder directly.
int Plova_ScannerGuiInterf::commitWorkingCopy()
{
    if (!m_copy || m_attached.isEmpty())
        return Done;
    const QString source = m_copy->path();
    const QString settings = settingsFolderOf(source);
    // An empty settings folder in the copy must not replace the scanner's filled one, so the
    // commit stops before anything is touched.
    if (!QFileInfo(settings).isDir() || QDir(settings).isEmpty())
        return Missing;
    // Each folder takes the copy's place whole or stays as it was; on a
    // failure the copy is kept, so nothing of the user's changes is lost.
    if (!FolderOps::replaceContents(settings, settingsFolderOf(m_attached)))
        return Failed;
    const QString projects = source + QStringLiteral("/Projects");
    // If this step fails, the settings are already in place but the copy remains, so the next
    // commit repeats both steps.
    if (QFileInfo(projects).isDir() && !FolderOps::replaceContents(projects, m_attached + QStringLiteral("/Projects")))
        return Failed;
    // From here on workingFolder() is the attached folder: the next save writes there, and its own
    // commit returns Done at the first test.
    m_copy.reset();
    return Done;
}

int copySettingsTemplate(const QString &source, const QString &target)
{
    if (!FolderOps::copyFilesOver(source, target,
                                  {QStringLiteral("generalSettings.xml"), QStringLiteral("operators.xml"),
                                   QStringLiteral("scanningProfile.xml"), QStringLiteral("scanProfiles.xml"),
                                   QStringLiteral("scanProjects.xml"), QStringLiteral("ScannerParams.txt")}))
        return 1;
    DataBlocksLoader loader(target);
    DataBlock projects{QString::fromLatin1(RemoteDataBlocks::ScanProjects), {}, {}};
    if (loader.loadDataBlock(projects) == 0) {
        // Each project gets a fresh identifier, so folders seeded from the same template do not
        // share them. Attribute 2 of the block ends up with the identifier of the last entry: with
        // three projects it equals that of the third, and with none it is the nil identifier.
        QString last = Uuid::getNIL().str().toQString();
        for (DataBlock &entry : projects.entries) {
            last = Uuid::generate().str().toQString();
            entry.setAttr(1, last);
        }
        projects.setAttr(2, last);
        loader.writeDataBlock(projects);
    }
    return 0;
}

// Refreshes the record that identifies a settings folder. An empty folder is refused, so files
// must be written before this call. `block` may be null; the counts in attributes 5 and 6 then
// stay as they were.
int updateSnapshotInfo(const QString &folder, const DataBlock *block)
{
    if (!QFileInfo(folder).isDir() || QDir(folder).isEmpty())
        return Plova_ScannerGuiInterf::Missing;
    const QString file = folder + QStringLiteral("/snapshot.xml");
    DataBlock record{QStringLiteral("snapshot"), {}, {}};
    // A missing or unreadable record is started afresh: without an
    // identifier the folder would be seeded from the template again.
    TransferJob::readSnapshotInfo(file, record);
    Uuid id;
    // A valid identifier is kept, because prepareScannerWorkDir() compares it with that of the
    // automatic backup. A new one on every save would make the two differ and let the backup
    // replace the user's settings at the next attach.
    if (!Uuid::fromString(String(record.attr(1)), id) || id.isNil())
        record.setAttr(1, Uuid::generate().str().toQString());
    if (block && isBlock(*block, RemoteDataBlocks::ScanProfiles))
        record.setAttr(5, QString::number(block->entries.size()));
    if (block && isBlock(*block, RemoteDataBlocks::Operators))
        record.setAttr(6, QString::number(block->entries.size()));
    record.setAttr(4, nowMs());
    return TransferJob::writeSnapshotInfo(file, record) == 0 ? 0 : Plova_ScannerGuiInterf::Failed;
}

namespace {
// Without a folder or a readable record the default-made identifier is returned, which the caller
// tests with isNil().
Uuid snapshotId(const QString &folder)
{
    DataBlock record;
    Uuid id;
    if (QFileInfo(folder).isDir() && TransferJob::readSnapshotInfo(folder + QStringLiteral("/snapshot.xml"), record) == 0)
        Uuid::fromString(String(record.attr(1)), id);
    return id;
}
} // namespace

void Plova_ScannerGuiInterf::setTemplateRoot(const QString &folder)
{
    templateRoot() = folder;
}

QString Plova_ScannerGuiInterf::templateFolder()
{
    const QString root = templateRoot().isEmpty() ? QCoreApplication::applicationDirPath() : templateRoot();
    return root + QLatin1Char('/') + ScannerAdminStrings::key(1) + QLatin1Char('/') + ScannerAdminStrings::key(2);
}

// Chooses where the settings come from, in this order: the automatic backup if its identifier
// differs from that of the settings, then existing settings that have an identifier, then the
// template. The first two cases return early; only the last goes on to set the scanner's name.
int Plova_ScannerGuiInterf::prepareScannerWorkDir()
{
    if (makeWorkingCopy() != Done)
        return Failed;
    const QString root = workingFolder();
    if (!QDir().mkpath(root + QStringLiteral("/Backup")))
        return Failed;
    const QString autoBackup = root + QStringLiteral("/Backup/_AUTO_BACKUP");
    const QString settings = settingsFolderOf(root);
    const Uuid autoId = snapshotId(autoBackup);
    const Uuid settingsId = QDir(settings).isEmpty() ? Uuid() : snapshotId(settings);
    // The choice rests on identifiers alone, not on file times. With backup A and settings B the
    // settings are replaced and carry A as well; later saves keep A, so once they are committed
    // the next attach finds A on both sides and leaves the settings alone.
    if (!autoId.isNil() && (!QFileInfo(settings).isDir() || settingsId != autoId)) {
        // The scanner's own backup is newer: it becomes the settings.
        if (!FolderOps::replaceContents(autoBackup, settings))
            return Failed;
        updateSnapshotInfo(settings, nullptr);
        return Done;
    }
    if (QFileInfo(settings).isDir() && !settingsId.isNil())
        return Done;
    const QString source = templateFolder();
    if (QFileInfo(source).isDir() && !QDir(source).isEmpty() && QDir().mkpath(settings)
        && copySettingsTemplate(source, settings) == 0) {
        // loadDataBlock() reads the projects from the Projects folder, so the seeded list moves
        // there. A list that already exists wins, and the seeded file leaves the settings folder
        // in either case.
        const QString inProjects = root + QStringLiteral("/Projects/scanProjects.xml");
        const QString seeded = settings + QStringLiteral("/scanProjects.xml");
        if (QFileInfo::exists(seeded)) {
            if (!QFileInfo::exists(inProjects)) {
                QDir().mkpath(root + QStringLiteral("/Projects"));
                QFile::copy(seeded, inProjects);
            }
            QFile::remove(seeded);
        }
        // Gives the seeded folder its identifier, which is what marks it as prepared.
        updateSnapshotInfo(settings, nullptr);
        loadAllDataBlocks();
    }
    // The scanner's name: the attached folder's (not the temporary copy's).
    const QFileInfo attached(m_attached);
    DataBlock general = RemoteDataBlocks::the().block(QString::fromLatin1(RemoteDataBlocks::GeneralSettings));
    general.setAttr(38, attached.fileName().isEmpty() ? QStringLiteral("Unknown_Scanner") : attached.fileName());
    RemoteDataBlocks::the().setBlock(general);
    return Done;
}

// ---- loading and storing

int Plova_ScannerGuiInterf::loadDataBlock(const QString &name)
{
    if (m_attached.isEmpty())
        return NoWorkingFolder;
    const QString root = workingFolder();
    if (!QFileInfo(root).isDir())
        return Missing;
    RemoteDataBlocks &blocks = RemoteDataBlocks::the();
    DataBlock block{name, {}, {}};
    const QString settings = settingsFolderOf(root);
    int result = Done;
    if (name == QLatin1String(RemoteDataBlocks::ScanProjects)) {
        // Having no projects folder is not an error; the registry's block is left as it is.
        if (!QFileInfo(root + QStringLiteral("/Projects")).isDir())
            return Done;
        result = DataBlocksLoader(root + QStringLiteral("/Projects")).loadDataBlock(block);
        if (result != 0)
            return result;
    } else if (name == QLatin1String(RemoteDataBlocks::Wallpapers)) {
        const QDir dir(settings + QStringLiteral("/Wallpapers"));
        for (const QFileInfo &f : dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
            DataBlock entry;
            entry.setAttr(2, f.fileName());
            entry.setAttr(3, f.filePath());
            entry.setAttr(4, QString::number(double(f.size()), 'f', 0));
            entry.setAttr(5, mtimeMs(f));
            block.entries.push_back(std::move(entry));
        }
    } else if (name == QLatin1String(RemoteDataBlocks::ScanFiles)) {
        // Scans, previews and snapshots are those of the attached folder.
        const QDir dir(m_attached + QStringLiteral("/Scans"));
        // A scan is a file or a folder ending in ".kvs". Its preview has the full name plus a
        // suffix: "hall.kvs" belongs to "Preview/hall.kvs.grey.jpg".
        for (const QFileInfo &f : dir.entryInfoList({QStringLiteral("*.kvs")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            DataBlock entry;
            entry.setAttr(2, f.fileName());
            const QString preview = m_attached + QStringLiteral("/Preview/") + f.fileName() + QStringLiteral(".grey.jpg");
            if (QFileInfo::exists(preview))
                entry.setAttr(3, preview);
            entry.setAttr(4, QString::number(double(totalSize(f)), 'f', 0));
            entry.setAttr(5, mtimeMs(f));
            block.entries.push_back(std::move(entry));
        }
    } else if (name == QLatin1String(RemoteDataBlocks::Snapshots)) {
        // Starts from the registry's block, not an empty one, because attribute 2 holds the
        // selected snapshot, which no folder listing could supply. Only the entries are rebuilt.
        block = blocks.block(name);
        block.entries.clear();
        const QString selected = block.attr(2);
        bool found = false;
        const QDir dir(m_attached + QStringLiteral("/Backup"));
        for (const QFileInfo &f : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            DataBlock entry;
            const QString file = f.filePath() + QStringLiteral("/snapshot.xml");
            // A folder without a readable record is not listed as a snapshot.
            if (TransferJob::readSnapshotInfo(file, entry) != 0)
                continue;
            entry.name.clear();
            entry.setAttr(2, f.fileName());
            entry.setAttr(4, mtimeMs(QFileInfo(file)));
            found = found || (!selected.isEmpty() && entry.attr(1) == selected);
            block.entries.push_back(std::move(entry));
        }
        // The selection is an identifier, so it outlasts a renamed folder but is cleared when no
        // listed snapshot carries it any more.
        if (!found)
            block.setAttr(2, QString());
    } else {
        if (!QFileInfo(settings).isDir())
            return Missing;
        result = DataBlocksLoader(settings).loadDataBlock(block);
        if (result != 0)
            return result;
        // Set on every load, whatever value the file holds.
        if (name == QLatin1String(RemoteDataBlocks::ServiceSettings))
            block.setAttr(12, QStringLiteral("2"));
    }
    blocks.setBlock(block);
    return result;
}

// The results of the single loads are not passed on: one unreadable block does not stop the
// others, and Done means only that the working folder was there.
int Plova_ScannerGuiInterf::loadAllDataBlocks()
{
    if (m_attached.isEmpty())
        return NoWorkingFolder;
    if (!QFileInfo(workingFolder()).isDir())
        return Missing;
    for (const char *name : {RemoteDataBlocks::ScanProjects, RemoteDataBlocks::ScanProfiles,
                             RemoteDataBlocks::ScanningProfile, RemoteDataBlocks::Operators,
                             RemoteDataBlocks::GeneralSettings, RemoteDataBlocks::ServiceSettings,
                             RemoteDataBlocks::DisplaySettings, RemoteDataBlocks::ScanFiles,
                             RemoteDataBlocks::Wallpapers, RemoteDataBlocks::Snapshots})
        loadDataBlock(QString::fromLatin1(name));
    return Done;
}

// Stores one of five kinds of block and answers Done for other names, as they have no file to
// write. A null `previous` switches off the comparison and forces the write.
int Plova_ScannerGuiInterf::saveDataBlock(const DataBlock &block, const DataBlock *previous)
{
    if (m_attached.isEmpty())
        return NoWorkingFolder;
    const bool projects = isBlock(block, RemoteDataBlocks::ScanProjects);
    if (!projects && !isBlock(block, RemoteDataBlocks::ScanProfiles) && !isBlock(block, RemoteDataBlocks::ScanningProfile)
        && !isBlock(block, RemoteDataBlocks::Operators) && !isBlock(block, RemoteDataBlocks::GeneralSettings))
        return Done;
    if (previous && *previous == block)
        return Done;
    const QString root = workingFolder();
    if (!QFileInfo(root).isDir())
        return Missing;
    // A folder that is missing is made: a setting is never dropped silently.
    const QString folder = projects ? root + QStringLiteral("/Projects") : settingsFolderOf(root);
    if (!QDir().mkpath(folder))
        return Missing;
    // Profiles go back to the movie before they are written, so a write that fails does not hold
    // them back.
    if (isBlock(block, RemoteDataBlocks::ScanProfiles) || isBlock(block, RemoteDataBlocks::ScanningProfile))
        RemoteDataBlocks::the().flush(block.name, m_adapter);
    const int written = DataBlocksLoader(folder).writeDataBlock(block);
    if (written != 0)
        return written;
    // The record lies in the settings folder, so a change of projects does not touch it. It comes
    // after the write because an empty folder would be refused, and before the commit so that it
    // travels with the change.
    if (!projects)
        updateSnapshotInfo(folder, &block);
    // The change goes into the working copy first and reaches the scanner
    // folder with it; a commit that fails keeps the copy, change included.
    return commitWorkingCopy();
}

int Plova_ScannerGuiInterf::saveAllDataBlocks()
{
    if (m_attached.isEmpty())
        return NoWorkingFolder;
    if (!QFileInfo(workingFolder()).isDir())
        return Missing;
    // Passing null writes each block even if nothing changed. When the first save commits the
    // copy, the remaining ones go straight to the attached folder.
    for (const char *name : {RemoteDataBlocks::ScanProjects, RemoteDataBlocks::ScanProfiles,
                             RemoteDataBlocks::Operators, RemoteDataBlocks::GeneralSettings})
        saveDataBlock(RemoteDataBlocks::the().block(QString::fromLatin1(name)), nullptr);
    return Done;
}

// ---- actions

int Plova_ScannerGuiInterf::performGuiAction(const QString &action, const QString &parameter)
{
    if (action.isEmpty())
        return Done;
    RemoteDataBlocks &blocks = RemoteDataBlocks::the();
    switch (GuiConstants::token(action)) {
    case GuiConstants::DeleteScan: {
        if (m_attached.isEmpty() || !QFileInfo(m_attached).isDir())
            return Failed;
        bool removed = false;
        // Names from the movie are one entry of the scans folder, never a path.
        if (FolderOps::isSingleComponent(parameter)) {
            const QFileInfo scan(m_attached + QStringLiteral("/Scans/") + parameter);
            // A link is removed itself and its target is left alone. The separate isSymLink() test
            // below is needed because exists() is false for a link whose target is gone.
            if (scan.isDir() && !scan.isSymLink())
                removed = QDir(scan.filePath()).removeRecursively();
            else if (scan.exists() || scan.isSymLink())
                removed = QFile::remove(scan.filePath());
            if (removed)
                QFile::remove(m_attached + QStringLiteral("/Preview/") + parameter + QStringLiteral(".grey.jpg"));
        }
        // The list is read again whether or not the scan was removed, so the movie shows what is
        // really in the folder.
        loadDataBlock(QString::fromLatin1(RemoteDataBlocks::ScanFiles));
        flushBlock(RemoteDataBlocks::ScanFiles);
        setStatus(removed ? GuiConstants::StatusScanDeleted : GuiConstants::StatusScanNotDeleted);
        return Done;
    }
    case GuiConstants::SendAll:
        // Clears the outcome of an earlier action before the blocks go out.
        setStatus(0);
        blocks.flushAll(m_adapter);
        setStatus(GuiConstants::StatusAllSent);
        return Done;
    case GuiConstants::Backup:
    case GuiConstants::Restore: {
        if (m_attached.isEmpty())
            return Failed;
        const bool backup = GuiConstants::token(action) == GuiConstants::Backup;
        // The snapshot's name comes from attribute 2 of the backup-name block; `parameter` plays
        // no part here.
        const QString name = blocks.block(QString::fromLatin1(RemoteDataBlocks::BackupName)).attr(2);
        // Snapshot folders live in the attached folder's Backup; the
        // program's and the scanner's own settings folders are no snapshots.
        const bool usable = FolderOps::isSingleComponent(name) && name != QLatin1String("_PLOVA_BACKUP")
                            && name != QLatin1String("_AUTO_BACKUP");
        const QString target = m_attached + QStringLiteral("/Backup/") + name;
        // The job works on the working folder, so a backup includes changes not yet committed and
        // a restore first lands in the copy if there is one.
        const V6BackupRestore job(V6Paths{workingFolder()});
        // Stays -1 when the name is refused or the folder is missing, so those cases report
        // failure just like a job that failed.
        int rc = -1;
        if (backup) {
            if (usable && QFileInfo(m_attached).isDir() && QDir().mkpath(target))
                rc = job.backup(target);
            loadDataBlock(QString::fromLatin1(RemoteDataBlocks::Snapshots));
            flushBlock(RemoteDataBlocks::Snapshots);
            setStatus(rc == 0 ? GuiConstants::StatusBackedUp : GuiConstants::StatusBackupFailed);
        } else {
            if (usable && QFileInfo(target).isDir())
                rc = job.restore(target);
            if (rc == 0) {
                // The restored files are read, not overwritten by the old
                // blocks; they reach the scanner folder like any change.
                commitWorkingCopy();
                loadAllDataBlocks();
                blocks.flushAll(m_adapter);
            }
            setStatus(rc == 0 ? GuiConstants::StatusRestored : GuiConstants::StatusRestoreFailed);
        }
        return Done;
    }
    default:
        return Done;
    }
}

} // namespace Zyv4m8p0i23502t0
