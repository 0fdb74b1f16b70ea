// The scanner administration: "Plova:AdministrationViewPost" docks the tree of
// the scanner folders the detector reports (the cards present), on which the
// scanner-administration menu works. Each card shows its scan projects, its
// settings snapshots and its scans; the menu's erase, delete and new commands
// work on the card's files (docs/scanner-gui.md, "The scanner folder").
#include "App.h"

#include <flash/scanner/ScannerGuiInterf.h>
#include <frame/AppTreeView.h>
#include <frame/MainFrm.h>

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zybase/Uuid.h>
#include <zylib/app/AppInterface.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/exec/SDCardManager.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/FileSystemObject.h>
#include <zylib/model/Folder.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/remote/ScannerFolderSupport.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/TreeObject.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <map>

using namespace Zy;

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ScannerAdministration", text);
}

const QString kProjectsFile = QStringLiteral("scanProjects.xml");

// ---- the card's content

// The card's group of that name, made when missing.
Object *groupOf(Object *card, const QString &name)
{
    for (const auto &c : card->children())
        if (classCast<Folder>(c.get()) && c->getName().toQString() == name)
            return c.get();
    SmartPtr<Folder> group(new Folder(String(name)));
    card->addChild(group.get());
    return group.get();
}

struct Item {
    QString path;
    int kind;
    QString key;
    QString name;
};

// Makes the group hold the items, keeping the objects of items it already
// shows (their rows stay open and selected).
void showItems(Object *group, const std::vector<Item> &items)
{
    std::map<QString, SmartPtr<Object>> had;
    const auto id = [](const QString &path, int kind, const QString &key) {
        return QString::number(kind) + u'|' + path + u'|' + key;
    };
    for (const auto &c : group->children())
        if (auto *fs = classCast<FileSystemObject>(c.get()))
            had[id(fs->getSystemPath().toQString(), fs->getKind(), fs->getEntryKey().toQString())] = c;
    std::vector<SmartPtr<Object>> gone(group->children().begin(), group->children().end());
    for (const Item &item : items) {
        auto it = had.find(id(item.path, item.kind, item.key));
        if (it != had.end()) {
            it->second->setName(String(item.name));
            std::erase(gone, it->second);
            had.erase(it);
            continue;
        }
        SmartPtr<FileSystemObject> made(new FileSystemObject(String(item.path), item.kind));
        made->setEntryKey(String(item.key));
        made->setName(String(item.name));
        group->addChild(made.get());
    }
    for (const SmartPtr<Object> &o : gone)
        o->remove();
}

// Lists what the card holds now into its three groups. Called under the
// model lock.
void fillScannerCard(FileSystemObject *card)
{
    const QString root = card->getSystemPath().toQString();
    std::vector<Item> projects, snapshots, scans;
    DataBlock block{QStringLiteral("scanProjects"), {}, {}};
    if (DataBlocksLoader(root + QStringLiteral("/Projects")).loadDataBlock(block) == 0)
        for (const DataBlock &entry : block.entries)
            if (const QString key = entry.attr(1); !key.isEmpty())
                projects.push_back({root + QStringLiteral("/Projects/") + kProjectsFile,
                                    FileSystemObject::KindScanProject, key,
                                    entry.attr(2).isEmpty() ? key : entry.attr(2)});
    const QDir backup(root + QStringLiteral("/Backup"));
    for (const QFileInfo &f : backup.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (f.fileName() != QLatin1String("_AUTO_BACKUP") && f.fileName() != QLatin1String("_PLOVA_BACKUP")
            && QFileInfo(f.filePath() + QStringLiteral("/snapshot.xml")).isFile())
            snapshots.push_back({f.filePath(), FileSystemObject::KindScannerSnapshot, {}, f.fileName()});
    const QDir scanFolder(root + QStringLiteral("/Scans"));
    for (const QFileInfo &f : scanFolder.entryInfoList({QStringLiteral("*.kvs")},
                                                       QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        scans.push_back({f.filePath(), FileSystemObject::KindFile, {}, f.fileName()});
    showItems(groupOf(card, tr("Projects")), projects);
    showItems(groupOf(card, tr("Snapshots")), snapshots);
    showItems(groupOf(card, tr("Scans")), scans);
    Log::write(Log::Info, "ScannerAdministration", __LINE__,
               QStringLiteral("'%1' shows %2 projects, %3 snapshots, %4 scans.")
                   .arg(card->getDisplayName().toQString())
                   .arg(projects.size())
                   .arg(snapshots.size())
                   .arg(scans.size()));
}

// The administration tree's root: a folder holding one folder object per
// scanner folder the detector reports present. It belongs to no workspace.
SmartPtr<Object> makeScannerAdministrationRoot()
{
    const String caption(getResourceModule()->loadString(6632).value_or(QStringLiteral("Scanner Administration")));
    SmartPtr<Folder> root(new Folder(caption));
    AppInterface *app = AppInterface::the();
    if (SDCardManager *cards = app ? app->getSDCardManager() : nullptr) {
        AllocMain lock(true);
        for (const String &card : cards->cards())
            if (SmartPtr<FileSystemObject> folder = FileSystemObject::createFrom(card, FileSystemObject::KindFolder)) {
                root->addChild(folder.get());
                fillScannerCard(folder.get());
            }
    }
    return SmartPtr<Object>(root.get());
}

// The card's rows follow what it holds now.
void refreshCard(const SmartPtr<FileSystemObject> &card)
{
    {
        AllocMain lock(true);
        fillScannerCard(card.get());
    }
    for (BaseViewer *v : BaseViewer::getViewerList(0, BaseWindowDef::RoleScannerAdminTree))
        if (auto *tree = dynamic_cast<CAppTreeView *>(v))
            tree->refreshRows();
}

// The scanner user interface, when it has the card attached, sees the
// change: its working copy takes the card's projects (a later commit of the
// copy would otherwise undo the change), and the lists it shows are read
// again and sent.
void tellScannerGui(const QString &cardPath)
{
    Plova_ScannerGuiInterf *gui = Plova_ScannerGuiInterf::instance();
    if (gui->attachedFolder().isEmpty() || QFileInfo(gui->attachedFolder()) != QFileInfo(cardPath))
        return;
    if (gui->hasWorkingCopy()) {
        const QString from = cardPath + QStringLiteral("/Projects/") + kProjectsFile;
        const QString folder = gui->workingFolder() + QStringLiteral("/Projects");
        QFile::remove(folder + u'/' + kProjectsFile);
        if (QFileInfo(from).isFile() && (!QDir().mkpath(folder) || !QFile::copy(from, folder + u'/' + kProjectsFile)))
            Log::write(Log::Warning, "ScannerAdministration", __LINE__,
                       QStringLiteral("The projects of %1 could not be taken into the working copy.").arg(cardPath));
    }
    for (const char *name : {RemoteDataBlocks::ScanProjects, RemoteDataBlocks::ScanFiles, RemoteDataBlocks::Snapshots}) {
        gui->loadDataBlock(QString::fromLatin1(name));
        if (gui->bridge())
            RemoteDataBlocks::the().flush(QString::fromLatin1(name), gui->adapter());
    }
}

// ---- file operations on a card

// Removes a file, a folder with what it holds, or a link (never what it
// points to).
bool removeEntry(const QFileInfo &f)
{
    if (f.isSymLink() || !f.isDir())
        return QFile::remove(f.absoluteFilePath());
    return QDir(f.absoluteFilePath()).removeRecursively();
}

bool removeAllIn(const QString &folder, const QStringList &patterns = {})
{
    bool ok = true;
    const QDir dir(folder);
    for (const QFileInfo &f :
         dir.entryInfoList(patterns, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        ok &= removeEntry(f);
    return ok;
}

// The card's path names a scanner's medium: not the file-system root nor
// the home folder, and holding one of the scanner's folders. Erasing takes
// everything in it, so a path that is none is never erased.
bool isScannerMedium(const QString &root)
{
    const QString canonical = QFileInfo(root).canonicalFilePath();
    if (canonical.isEmpty() || QDir(canonical).isRoot() || canonical == QFileInfo(QDir::homePath()).canonicalFilePath())
        return false;
    for (const char *sub : {"Scans", "Backup", "Projects"})
        if (QFileInfo(root + u'/' + QLatin1String(sub)).isDir())
            return true;
    return false;
}

} // namespace

namespace Commands {

// Run by the application's switch to the scanner administration, after the
// new workspace: the administration tree, built afresh.
class PlovaCommand_AdministrationViewPost : public Command
{
public:
    using Command::Command;
    void evaluate(StateContext *, int &accessibility, int &switchability) override
    {
        accessibility = Enabled;
        switchability = NoMark;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "ScannerAdministration", __LINE__);
        // One administration tree at a time.
        if (auto *frame = qobject_cast<CMainFrame *>(theApp().getMainWnd()))
            for (BaseViewer *old : BaseViewer::getViewerList(0, BaseWindowDef::RoleScannerAdminTree))
                frame->closeViewer(old);
        BaseViewer *view = theApp().createViewScannerAdmin(makeScannerAdministrationRoot(), nullptr);
        Log::write(Log::Info, "ScannerAdministration", __LINE__,
                   view ? QStringLiteral("Scanner administration shown") : QStringLiteral("No scanner administration"));
        // Asked for by the user: the keyboard goes to it.
        if (QWidget *w = view ? view->getWindow() : nullptr)
            w->setFocus();
        return SmartPtr<BaseNode>(view);
    }
};

// The erase, delete and new commands of the scanner-administration menu.
// Each works on the object under the cursor (else the first selected one)
// when it is of the command's kind and it and its card are still there.
// The destructive ones ask first, naming the object (No is the default, so
// a question nobody answers changes nothing); a card or object gone
// meanwhile, or a file the system refuses to change, is told to the user.
// The card's rows are listed afresh afterwards.
class ScannerAdminCommand : public Command
{
public:
    enum Op { EraseCard, EraseScans, DeleteProject, DeleteSnapshot, DeleteFile, NewSnapshot, NewProject };

    ScannerAdminCommand(const char16_t *name, Op op) : Command(String(name), getResourceModule()), m_op(op) {}

    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        const Target t = targetOf(state);
        accessibility = t.object && present(t) ? Enabled : Disabled;
        switchability = NoMark;
    }

    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "ScannerAdministration", __LINE__);
        const Target t = targetOf(state);
        if (!t.object)
            return nullptr;
        if (const QString q = question(t); !q.isEmpty()
            && SyncMessageBoxUserDecide(String(q), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return nullptr;
        QString failure;
        if (!present(t))
            failure = tr("'%1' is no longer available; nothing was changed.").arg(t.name);
        else
            failure = run(t);
        if (!failure.isEmpty()) {
            Log::write(Log::Warning, "ScannerAdministration", __LINE__, failure);
            SyncMessageBoxUserInform(String(failure), MB_OK, MB_ICONEXCLAMATION);
        }
        tellScannerGui(t.cardPath);
        refreshCard(t.card);
        return SmartPtr<BaseNode>(t.card.get());
    }

private:
    struct Target {
        SmartPtr<FileSystemObject> object, card;
        QString path, key, name, cardPath, cardName;
    };

    int kind() const
    {
        switch (m_op) {
        case DeleteProject: return FileSystemObject::KindScanProject;
        case DeleteSnapshot: return FileSystemObject::KindScannerSnapshot;
        case DeleteFile: return FileSystemObject::KindFile;
        default: return FileSystemObject::KindFolder;
        }
    }

    Target targetOf(StateContext *state) const
    {
        Target t;
        if (!state)
            return t;
        AllocMain lock(true, state->getModel());
        const auto &under = state->getContextObjects();
        auto *fs = classCast<FileSystemObject>(under.empty() ? state->getFirstSelectionObject() : under.front().get());
        if (!fs || fs->getKind() != kind())
            return t;
        // The card is the nearest folder of the kind above (or the object itself).
        Object *card = fs;
        while (card && !(classCast<FileSystemObject>(card)
                         && static_cast<FileSystemObject *>(card)->getKind() == FileSystemObject::KindFolder))
            card = card->getParent();
        if (!card)
            return t;
        t.object = SmartPtr<FileSystemObject>(fs);
        t.card = SmartPtr<FileSystemObject>(static_cast<FileSystemObject *>(card));
        t.path = fs->getSystemPath().toQString();
        t.key = fs->getEntryKey().toQString();
        t.name = fs->getDisplayName().toQString();
        t.cardPath = t.card->getSystemPath().toQString();
        t.cardName = t.card->getDisplayName().toQString();
        return t;
    }

    static bool present(const Target &t)
    {
        const QFileInfo target(t.path);
        return QFileInfo(t.cardPath).isDir()
               && (t.object->getKind() == FileSystemObject::KindScanProject ? target.isFile() : target.exists());
    }

    QString question(const Target &t) const
    {
        switch (m_op) {
        case EraseCard:
            return tr("Do you want to erase the SD card '%1'? Everything on it will be lost.").arg(t.name);
        case EraseScans: return tr("Do you want to erase all scans on '%1'?").arg(t.name);
        case DeleteProject: return tr("Do you want to delete the project '%1' from '%2'?").arg(t.name, t.cardName);
        case DeleteSnapshot:
            return tr("Do you want to delete the scanner snapshot '%1' from '%2'?").arg(t.name, t.cardName);
        case DeleteFile: return tr("Do you want to delete '%1' from '%2'?").arg(t.name, t.cardName);
        default: return {};
        }
    }

    // Empty when done, else what to tell the user.
    QString run(const Target &t) const
    {
        const QString &root = t.cardPath;
        switch (m_op) {
        case EraseCard:
            if (!isScannerMedium(root))
                return tr("'%1' is no scanner's SD card; nothing was erased.").arg(t.name);
            return removeAllIn(root) ? QString() : tr("The SD card '%1' could not be erased completely.").arg(t.name);
        case EraseScans: {
            bool ok = removeAllIn(root + QStringLiteral("/Scans"));
            ok &= removeAllIn(root + QStringLiteral("/Preview"), {QStringLiteral("*.grey.jpg")});
            return ok ? QString() : tr("Not every scan on '%1' could be erased.").arg(t.name);
        }
        case DeleteFile: {
            if (!removeEntry(QFileInfo(t.path)))
                return tr("'%1' could not be deleted.").arg(t.name);
            // A scan's preview goes with it.
            if (QFileInfo(t.path).dir() == QDir(root + QStringLiteral("/Scans")))
                QFile::remove(root + QStringLiteral("/Preview/") + QFileInfo(t.path).fileName()
                              + QStringLiteral(".grey.jpg"));
            return {};
        }
        case DeleteSnapshot: {
            const QFileInfo f(t.path);
            const QString name = f.fileName();
            if (f.dir() != QDir(root + QStringLiteral("/Backup")) || !FolderOps::isSingleComponent(name)
                || name == QLatin1String("_AUTO_BACKUP") || name == QLatin1String("_PLOVA_BACKUP"))
                return tr("'%1' is no scanner snapshot; nothing was deleted.").arg(t.name);
            return removeEntry(f) ? QString() : tr("The scanner snapshot '%1' could not be deleted.").arg(t.name);
        }
        case DeleteProject: return deleteProject(t);
        case NewSnapshot: return newSnapshot(t);
        case NewProject: return newProject(t);
        }
        return {};
    }

    static QString deleteProject(const Target &t)
    {
        const DataBlocksLoader loader(QFileInfo(t.path).absolutePath());
        DataBlock block{QStringLiteral("scanProjects"), {}, {}};
        if (loader.loadDataBlock(block) != 0)
            return tr("The projects of '%1' could not be read; nothing was deleted.").arg(t.cardName);
        const auto before = block.entries.size();
        std::erase_if(block.entries, [&](const DataBlock &e) { return e.attr(1) == t.key; });
        if (block.entries.size() == before)
            return tr("The project '%1' is no longer on '%2'.").arg(t.name, t.cardName);
        return loader.writeDataBlock(block) == 0
                   ? QString()
                   : tr("The project '%1' could not be deleted from '%2'.").arg(t.name, t.cardName);
    }

    static QString newSnapshot(const Target &t)
    {
        const QString backup = t.cardPath + QStringLiteral("/Backup/");
        const QString base = QStringLiteral("Snapshot ") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
        QString name = base;
        for (int n = 2; QFileInfo::exists(backup + name); ++n)
            name = base + QStringLiteral(" (%1)").arg(n);
        const int rc = V6BackupRestore({t.cardPath}).backup(backup + name);
        if (rc == 0)
            return {};
        // A snapshot half written is no snapshot.
        QDir(backup + name).removeRecursively();
        return rc == RC_READ_FAILED ? tr("'%1' holds no settings to take a snapshot of.").arg(t.name)
                                    : tr("The scanner snapshot could not be written to '%1'.").arg(t.name);
    }

    static QString newProject(const Target &t)
    {
        const QString folder = t.cardPath + QStringLiteral("/Projects");
        const DataBlocksLoader loader(folder);
        DataBlock block{QStringLiteral("scanProjects"), {}, {}};
        if (QFileInfo::exists(loader.fileOf(block.name)) && loader.loadDataBlock(block) != 0)
            return tr("The projects of '%1' could not be read; nothing was changed.").arg(t.name);
        QStringList names;
        for (const DataBlock &e : block.entries)
            names << e.attr(2);
        QString name = tr("Project");
        for (int n = 2; names.contains(name); ++n)
            name = tr("Project %1").arg(n);
        const QString id = Uuid::generate().str().toQString();
        DataBlock entry;
        entry.setAttr(1, id);
        entry.setAttr(2, name);
        block.entries.push_back(entry);
        block.setAttr(2, id);
        if (!QDir().mkpath(folder) || loader.writeDataBlock(block) != 0)
            return tr("The project could not be written to '%1'.").arg(t.name);
        return {};
    }

    Op m_op;
};

namespace {
PlovaCommand_AdministrationViewPost s_administrationViewPost(String(u"Plova:AdministrationViewPost"),
                                                             getResourceModule());
ScannerAdminCommand s_eraseCard(u"Object:EraseSDCard", ScannerAdminCommand::EraseCard);
ScannerAdminCommand s_eraseScans(u"Object:EraseAllScans", ScannerAdminCommand::EraseScans);
ScannerAdminCommand s_deleteProject(u"Object:DeleteV6Project", ScannerAdminCommand::DeleteProject);
ScannerAdminCommand s_deleteSnapshot(u"Object:DeleteScannerSnapshot", ScannerAdminCommand::DeleteSnapshot);
ScannerAdminCommand s_deleteFile(u"FileSystemObject:Delete", ScannerAdminCommand::DeleteFile);
ScannerAdminCommand s_newSnapshot(u"Object:CreateScannerSnapshot", ScannerAdminCommand::NewSnapshot);
ScannerAdminCommand s_newProject(u"Object:CreateV6Project", ScannerAdminCommand::NewProject);
} // namespace

} // namespace Commands
