// The application interface's operations on the open workspace, through the
// interface the framework and the plug-ins call, in a real main frame:
// result codes, opening from other threads, open-or-import by format, the
// folder prompt for a moved scan project and the recovery copy.
#include <app/App.h>
#include <document/AppDoc.h>
#include <document/WebViewLoad.h>
#include <flash/scanner/ScannerGuiInterf.h>
#include <flash/views/AppFlashViews.h>
#include <flash/web/OrbiloInterf.h>
#include <frame/AppTreeView.h>
#include <frame/MainFrm.h>

#include <zybase/File.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/SDCardManager.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/FileSystemObject.h>
#include <zylib/model/Folder.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>
#include <zylib/storage/ModelFormatLookup.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/TreeObject.h>
#include <zylib/ui/PromptFilename.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tests/SuiteApp.h>
#include <zytest/EventLoopWait.h>
#include <zytest/Files.h>

#include <sys/stat.h>
#include <thread>

using namespace Zy;

namespace {

using suiteapp::waitFor;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Exceptions reported while it lives, by code.
class ReportedCodes
{
public:
    ReportedCodes()
    {
        ExceptionManager::the().setReporter([this](const ExceptionList &list) {
            for (const auto &e : list)
                codes.push_back(e->getCode());
        });
    }
    ~ReportedCodes() { ExceptionManager::the().setReporter({}); }
    std::vector<int> codes;
};

class WorkspaceOpsTest : public suiteapp::WorkspaceSuite
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("cache"))));
        QDir().mkpath(m_dir.filePath(QStringLiteral("cache")));
        WorkspaceSuite::SetUp();
        m_oldBox = setMessageBoxResponder([this](const String &text, const String &, unsigned) {
            questions.push_back(text.toQString());
            return boxReply;
        });
        m_oldPrompt = PromptFilename::setPromptResponder([this](PromptFilename &p) {
            prompts.push_back({p.getTitle().toQString(), p.getPresetPath().toQString(), p.getMode()});
            if (promptReply.isEmpty())
                return 2;
            p.setAnswer({String(promptReply)});
            return 1;
        });
    }
    void TearDown() override
    {
        suiteapp::closeMainFrame(frame);
        setMessageBoxResponder(m_oldBox);
        PromptFilename::setPromptResponder(m_oldPrompt);
        qputenv("XDG_CACHE_HOME", m_oldCache);
    }
    void showFrame()
    {
        frame = suiteapp::showMainFrame();
        ASSERT_NE(frame, nullptr);
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    struct Prompt {
        QString title, preset;
        int mode;
    };
    CMainFrame *frame = nullptr;
    std::vector<QString> questions;
    int boxReply = IDNO;
    std::vector<Prompt> prompts;
    QString promptReply;
    QTemporaryDir m_dir;

private:
    QByteArray m_oldCache;
    MessageBoxResponder m_oldBox;
    PromptFilename::Responder m_oldPrompt;
};

} // namespace

// File > Close inside a running delayed operation: the workspace stays
// while that operation runs and is replaced by an empty one afterwards.
TEST_F(WorkspaceOpsTest, CloseInsideADelayedOperationWaitsForTheQueue)
{
    showFrame();
    const SmartPtr<RootObject> before = Models::instance()->theRoot();
    ASSERT_NE(before, nullptr);
    bool keptInside = false;
    getDelayedOperations().delayOperation(makeFunctor([&] {
        EXPECT_EQ(AppInterface::the()->closeWorkspace(), 0);
        keptInside = Models::instance()->theRoot() == before.get();
    }),
                                          false);
    ASSERT_TRUE(waitFor([&] { return keptInside; }));
    ASSERT_TRUE(waitFor([&] {
        RootObject *now = Models::instance()->theRoot();
        return now && now != before.get();
    }));
    ASSERT_NE(theApp().findWorkspaceDocument(), nullptr);
    EXPECT_TRUE(theApp().findWorkspaceDocument()->GetPathName().isEmpty());
}

// The same close with "Use Project Selector" on and no Flash player for the
// selector takes the direct road's turn once the queue gets to it: the new
// workspace keeps its tree, the user is told why (error 188) and the
// setting goes off.
TEST_F(WorkspaceOpsTest, CloseInsideADelayedOperationWithTheProjectSelectorOnSaysWhyLikeTheDirectOne)
{
    showFrame();
    {
        AllocMain lock(true);
        theApp().setAttrValue(AppInterface::AttrUseProjectSelector, 1);
    }
    ReportedCodes reported;
    const SmartPtr<RootObject> before = Models::instance()->theRoot();
    getDelayedOperations().delayOperation(makeFunctor([] { EXPECT_EQ(AppInterface::the()->closeWorkspace(), 0); }),
                                          false);
    ASSERT_TRUE(waitFor([&] {
        RootObject *now = Models::instance()->theRoot();
        return now && now != before.get() && !reported.codes.empty();
    }));
    EXPECT_EQ(reported.codes, std::vector<int>{RC_NO_PROJECT_SELECTOR});
    EXPECT_FALSE(theApp().useProjectSelector());
    EXPECT_FALSE(BaseViewer::getViewerList(BaseViewer::TypeTree, BaseViewer::RoleWorkspaceTree).empty());
}

// The codes of the operations without a main frame, without a workspace and
// inside a nested model lock, called through the framework's interface.
TEST_F(WorkspaceOpsTest, ResultCodesWithoutFrameWorkspaceOrFreeLock)
{
    AppInterface &app = *AppInterface::the();
    ASSERT_EQ(&app, static_cast<AppInterface *>(&theApp()));
    String target;
    int format = -1;

    // No main frame: close and save answer 26 and the workspace stays.
    EXPECT_EQ(app.closeWorkspace(), 26);
    EXPECT_EQ(app.saveWorkspace(), 26);
    EXPECT_NE(theApp().findWorkspaceDocument(), nullptr);

    // Inside a nested lock the exports answer 3 and show nothing.
    {
        AllocMain outer(true, ctx.get());
        EXPECT_EQ(app.exportScanData(target, &format, 0, 0, 0), 3);
        EXPECT_EQ(app.exportObjects(target, &format), 3);
        EXPECT_EQ(app.exportScanpointsOfMarkers(target, &format), 3);
        SmartPtr<Object> project(new Object);
        project->init();
        EXPECT_FALSE(app.locateScanProject(project.get(), target));
        EXPECT_TRUE(prompts.empty());
    }

    // The export path follows the workspace.
    app.setWorkspaceExportPath(String(u"/data/out.xyz"));
    EXPECT_EQ(app.getWorkspaceExportPath().toQString(), QStringLiteral("/data/out.xyz"));

    // With a frame: close leaves a new empty workspace in place of the old.
    showFrame();
    const SmartPtr<RootObject> oldRoot = Models::instance()->theRoot();
    EXPECT_EQ(app.closeWorkspace(), 0);
    CAppDoc *fresh = theApp().findWorkspaceDocument();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->GetPathName().isEmpty());
    ASSERT_NE(Models::instance()->theRoot(), nullptr);
    EXPECT_NE(Models::instance()->theRoot(), oldRoot.get());
    EXPECT_TRUE(app.getWorkspaceExportPath().isEmpty());
    EXPECT_EQ(app.saveWorkspace(), 0); // no file yet: Save As, cancelled
    prompts.clear();

    // Without any workspace close has nothing to do and save answers 26.
    theApp().closeWorkspaceDocument();
    ASSERT_EQ(theApp().findWorkspaceDocument(), nullptr);
    EXPECT_EQ(app.closeWorkspace(), 0);
    EXPECT_EQ(app.saveWorkspace(), 26);
    EXPECT_EQ(app.exportScanData(target, &format, 0, 0, 0), 26);
    EXPECT_EQ(app.exportObjects(target, &format), 26);
    EXPECT_EQ(app.exportScanpointsOfMarkers(target, &format), 26);
    EXPECT_TRUE(app.getWorkspaceExportPath().isNil());
    app.setWorkspaceExportPath(String(u"/data/other.xyz"));
    EXPECT_TRUE(app.getWorkspaceExportPath().isNil());
    EXPECT_TRUE(prompts.empty());
}

// A workspace opened from a worker thread, or inside a running delayed
// operation, is posted with its own copy of the path and opened by the
// user-interface thread's loop.
TEST_F(WorkspaceOpsTest, OpenModelFileOffTheUserInterfaceThreadIsPosted)
{
    showFrame();
    const QString saved = path(QStringLiteral("posted.kvw"));
    {
        AllocMain lock(true, ctx.get());
        root->addChild(new PtSetObject(String(u"Posted")));
    }
    ASSERT_EQ(ModelStorage(false).saveModel(String(saved), root, true), 0);
    theApp().OnFileNew();
    CAppDoc *before = theApp().findWorkspaceDocument();
    frame->m_currentViewerKind = 15;

    struct Case {
        const char *what;
        std::function<void(const String &)> call;
    } cases[] = {
        {"from a worker thread",
         [](const String &p) {
             std::thread worker([p] { EXPECT_EQ(AppInterface::the()->openModelFile(p), 0); });
             worker.join();
         }},
        {"inside a delayed operation",
         [](const String &p) {
             DelayedAppInterfaceOperations::RecursionGuard running;
             EXPECT_EQ(AppInterface::the()->openModelFile(p), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The caller's text goes away before the message is delivered.
            String p(saved);
            c.call(p);
        }
        EXPECT_EQ(theApp().findWorkspaceDocument(), before); // nothing opened yet
        ASSERT_TRUE(waitFor([&] {
            CAppDoc *doc = theApp().findWorkspaceDocument();
            return doc && doc->GetPathName().toQString() == saved;
        }));
        EXPECT_EQ(frame->m_currentViewerKind, 0);
        EXPECT_TRUE(Models::instance()->theRoot()->findChild(String(u"Posted")));
        theApp().OnFileNew();
        before = theApp().findWorkspaceDocument();
        frame->m_currentViewerKind = 15;
    }
}

// The scanner administration opens on a new workspace; from viewer kind 15
// the frame goes through 0 and ends on 15. File > New is always posted.
TEST_F(WorkspaceOpsTest, ScannerAdministrationAndFileNew)
{
    showFrame();
    // Workspaces are told apart by their model contexts (a new document may
    // take the old one's address).
    const auto current = [] { return Models::instance()->theID(); };
    int before = current();
    frame->m_currentViewerKind = 15;
    EXPECT_EQ(AppInterface::the()->openScannerAdminView(), 0);
    EXPECT_NE(current(), before);
    EXPECT_EQ(frame->m_currentViewerKind, 15);

    before = current();
    EXPECT_EQ(AppInterface::the()->postFileNew(), 0);
    EXPECT_EQ(current(), before);
    EXPECT_TRUE(waitFor([&] { return current() != before; }));
}

// A modified workspace asks before the administration takes its place:
// Cancel keeps it and switches nothing (no tree, the viewer kind stays).
TEST_F(WorkspaceOpsTest, ScannerAdministrationCancelledKeepsTheModifiedWorkspace)
{
    showFrame();
    const int before = Models::instance()->theID();
    Models::instance()->context()->setModified(true);
    frame->m_currentViewerKind = 0;
    boxReply = IDCANCEL;
    EXPECT_EQ(AppInterface::the()->openScannerAdminView(), 0);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(Models::instance()->theID(), before);
    EXPECT_TRUE(Models::instance()->context()->isModified());
    EXPECT_EQ(frame->m_currentViewerKind, 0);
    EXPECT_TRUE(BaseViewer::getViewerList(0, BaseWindowDef::RoleScannerAdminTree).empty());
    Models::instance()->context()->setModified(false);
}

// A loaded workspace has its pictures folder: one written without gains an
// empty one, unmodified; one with its own keeps that one alone.
TEST_F(WorkspaceOpsTest, LoadedWorkspaceHasItsPicturesFolder)
{
    showFrame();
    const String pictures = ObjNames::key(ObjNames::Pictures);
    for (const bool withOwn : {false, true}) {
        SCOPED_TRACE(withOwn ? "with its own" : "without");
        theApp().OnFileNew();
        RootObject *root = Models::instance()->theRoot();
        ASSERT_NE(root, nullptr);
        {
            AllocMain lock(true);
            if (Object *old = root->findChild(pictures))
                root->rmChild(old);
            if (withOwn) {
                SmartPtr<Transform> own(new Transform(pictures));
                own->addChild(SmartPtr<Object>(new Transform(String(u"Inside"))).get(), 0);
                root->addChild(own.get(), 0);
            }
        }
        const QString ws = path(withOwn ? QStringLiteral("own.kvw") : QStringLiteral("none.kvw"));
        ASSERT_EQ(ModelStorage(false).saveModel(String(ws), root, true), 0);
        int rc = -1;
        ASSERT_NE(theApp().OpenDocumentFile(String(ws), &rc), nullptr);
        AllocMain lock(true);
        RootObject *loaded = Models::instance()->theRoot();
        ASSERT_NE(loaded, nullptr);
        int folders = 0;
        for (const SmartPtr<Object> &c : loaded->children())
            if (c->getName().compareIgnoreCase(pictures) == 0) {
                ++folders;
                EXPECT_NE(classCast<Transform>(c.get()), nullptr);
                EXPECT_EQ(c->numChildren(), withOwn ? 1 : 0);
            }
        EXPECT_EQ(folders, 1);
        EXPECT_FALSE(Models::instance()->context()->isModified());
    }
}

// The scanner administration docks one tree of the cards the detector
// reported, each a folder object; a second switch replaces it. Opening a
// workspace file over it makes a new workspace first (the viewer kind goes
// back to 0); without it the file is opened straight.
TEST_F(WorkspaceOpsTest, ScannerAdministrationTreeAndOpeningAFileOverIt)
{
    showFrame();
    const QString card = path(QStringLiteral("Unit7"));
    ASSERT_TRUE(QDir().mkpath(card));
    SDCardManager *cards = AppInterface::the()->getSDCardManager();
    ASSERT_NE(cards, nullptr);
    cards->cardArrived(String(card));
    const auto adminTrees = [] { return BaseViewer::getViewerList(0, BaseWindowDef::RoleScannerAdminTree); };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(AppInterface::the()->openScannerAdminView(), 0);
        // A tree it replaced goes when the frame is next idle.
        ASSERT_TRUE(waitFor([&] { return adminTrees().size() == 1u; }));
        AllocMain lock(true);
        Object *admin = adminTrees().front()->getObject();
        ASSERT_NE(admin, nullptr);
        EXPECT_EQ(admin->getRootObject(), nullptr); // not a workspace's
        ASSERT_EQ(admin->numChildren(), 1);
        auto *folder = classCast<FileSystemObject>(admin->getChild(0));
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->getSystemPath().toQString(), card);
        EXPECT_EQ(folder->getKind(), int(FileSystemObject::KindFolder));
    }
    cards->cardRemoved(String(card));

    const QString ws = path(QStringLiteral("site.kvw"));
    ASSERT_EQ(ModelStorage(false).saveModel(String(ws), Models::instance()->theRoot(), true), 0);
    const auto openOnKind15 = [&] {
        frame->m_currentViewerKind = 15;
        int rc = -1;
        EXPECT_NE(theApp().OpenDocumentFile(String(ws), &rc), nullptr);
        EXPECT_EQ(rc, 0);
        return frame->m_currentViewerKind;
    };
    EXPECT_EQ(openOnKind15(), 0);
    for (BaseViewer *v : adminTrees())
        frame->closeViewer(v);
    ASSERT_TRUE(waitFor([&] { return adminTrees().empty(); }));
    // Without a scanner view left, the frame goes back to no view kind on
    // its next turn whatever the open did.
    openOnKind15();
    EXPECT_TRUE(waitFor([&] { return frame->m_currentViewerKind == 0; }));
}

// The scanner administration's menu on a card's files, run as its items
// run them (the row under the cursor): each card lists its projects,
// snapshots and scans; a command asks first naming its object, does nothing
// on No, tells the user when the card or the object went away or the file
// system refused, and the card's rows follow the change.
TEST_F(WorkspaceOpsTest, ScannerAdministrationMenuWorksOnTheCardsFiles)
{
    showFrame();
    const QString card = path(QStringLiteral("Unit7"));
    const QString bare = path(QStringLiteral("Stick"));
    for (const char *d : {"Scans/b.kvs", "Preview", "Projects", "Backup/_PLOVA_BACKUP", "Backup/_AUTO_BACKUP", "Backup/Old"})
        ASSERT_TRUE(QDir().mkpath(card + u'/' + QLatin1String(d)));
    ASSERT_TRUE(QDir().mkpath(bare + QStringLiteral("/photos")));
    const QByteArray projects = "<block name=\"scanProjects\"><attr id=\"2\">p2</attr>"
                                "<entry><attr id=\"1\">p1</attr><attr id=\"2\">North</attr></entry>"
                                "<entry><attr id=\"1\">p2</attr><attr id=\"2\">South</attr></entry></block>";
    const QByteArray record = "<block name=\"snapshot\"><attr id=\"1\">{11111111-1111-4111-8111-111111111111}</attr></block>";
    for (const auto &[file, bytes] : std::initializer_list<std::pair<const char *, QByteArray>>{
             {"Scans/a.kvs", "scan a"}, {"Scans/b.kvs/points", "scan b"}, {"Scans/notes.txt", "kept"},
             {"Preview/a.kvs.grey.jpg", "pa"}, {"Preview/b.kvs.grey.jpg", "pb"}, {"Projects/scanProjects.xml", projects},
             {"Backup/_PLOVA_BACKUP/operators.xml", "<block name=\"operators\"/>"},
             {"Backup/_PLOVA_BACKUP/snapshot.xml", record}, {"Backup/_AUTO_BACKUP/snapshot.xml", record},
             {"Backup/Old/snapshot.xml", record}})
        ASSERT_NO_FATAL_FAILURE(writeFile(card + u'/' + QLatin1String(file), bytes));
    SDCardManager *cards = AppInterface::the()->getSDCardManager();
    ASSERT_NE(cards, nullptr);
    cards->cardArrived(String(card));
    cards->cardArrived(String(bare));
    EXPECT_EQ(AppInterface::the()->openScannerAdminView(), 0);
    const auto adminTrees = [] { return BaseViewer::getViewerList(0, BaseWindowDef::RoleScannerAdminTree); };
    ASSERT_TRUE(waitFor([&] { return adminTrees().size() == 1u; }));
    BaseViewer *view = adminTrees().front();

    // The object of a row: the card ("" group) or a group's entry by name.
    const auto rowOf = [&](const QString &cardPath, const QString &group, const QString &name) -> SmartPtr<Object> {
        AllocMain lock(true);
        for (const auto &c : view->getObject()->children()) {
            auto *fs = classCast<FileSystemObject>(c.get());
            if (!fs || fs->getSystemPath().toQString() != cardPath)
                continue;
            if (group.isEmpty())
                return c;
            for (const auto &g : c->children())
                if (g->getName().toQString() == group)
                    for (const auto &e : g->children())
                        if (e->getName().toQString() == name)
                            return e;
        }
        return nullptr;
    };
    const auto namesIn = [&](const QString &group) {
        AllocMain lock(true);
        QStringList names;
        if (SmartPtr<Object> c = rowOf(card, {}, {}))
            for (const auto &g : c->children())
                if (g->getName().toQString() == group)
                    for (const auto &e : g->children())
                        names << e->getName().toQString();
        return names.join(u',');
    };
    EXPECT_EQ(namesIn(QStringLiteral("Projects")), QStringLiteral("North,South"));
    EXPECT_EQ(namesIn(QStringLiteral("Snapshots")), QStringLiteral("Old"));
    EXPECT_EQ(namesIn(QStringLiteral("Scans")), QStringLiteral("a.kvs,b.kvs"));
    // The rows of the card's "Scans" group, opened.
    auto *tree = dynamic_cast<CAppTreeView *>(view);
    ASSERT_NE(tree, nullptr);
    const auto scanRows = [&] {
        AllocMain lock(true);
        Object *group = nullptr;
        const SmartPtr<Object> cardObj = rowOf(card, {}, {});
        if (TreeLinkedObject *cardRow = TreeLinkedObject::treeObject(cardObj.get(), tree->treeModel()))
            cardRow->expand(true);
        for (const auto &g : cardObj->children())
            if (g->getName().toQString() == QLatin1String("Scans"))
                group = g.get();
        TreeLinkedObject *row = TreeLinkedObject::treeObject(group, tree->treeModel());
        if (!row)
            return -1;
        row->expand(true);
        return row->getNumChildren();
    };
    EXPECT_EQ(scanRows(), 2);

    const auto state = [&](const SmartPtr<Object> &under) {
        SmartPtr<StateContext> st(new StateContext(Models::instance()->context().get()));
        st->setViewers(view);
        st->setContextObjects({under});
        return st;
    };
    const auto commandOf = [](const char16_t *name) { return UIDispatcher::the().getCommand(String(name)); };

    // Each command is offered on its own kind of row only.
    const SmartPtr<Object> cardRow = rowOf(card, {}, {});
    const SmartPtr<Object> north = rowOf(card, QStringLiteral("Projects"), QStringLiteral("North"));
    const SmartPtr<Object> old = rowOf(card, QStringLiteral("Snapshots"), QStringLiteral("Old"));
    const SmartPtr<Object> scanA = rowOf(card, QStringLiteral("Scans"), QStringLiteral("a.kvs"));
    ASSERT_TRUE(cardRow && north && old && scanA);
    const std::pair<const char16_t *, Object *> kinds[] = {
        {u"Object:EraseSDCard", cardRow.get()},      {u"Object:EraseAllScans", cardRow.get()},
        {u"Object:CreateScannerSnapshot", cardRow.get()}, {u"Object:CreateV6Project", cardRow.get()},
        {u"Object:DeleteV6Project", north.get()},    {u"Object:DeleteScannerSnapshot", old.get()},
        {u"FileSystemObject:Delete", scanA.get()}};
    for (const auto &[name, row] : kinds) {
        Command *cmd = commandOf(name);
        ASSERT_NE(cmd, nullptr) << String(name).toQString().toStdString();
        for (const auto &[other, otherRow] : kinds)
            EXPECT_EQ(cmd->evaluated(state(SmartPtr<Object>(otherRow)).get()).accessibility,
                      otherRow == row ? Enabled : Disabled)
                << String(name).toQString().toStdString() << " on " << String(other).toQString().toStdString();
    }

    const auto exists = [&](const char *rel) { return QFileInfo::exists(card + u'/' + QLatin1String(rel)); };
    AppInterface::the()->attachScannerGuiFolder(String(card));
    struct Case {
        const char *what;
        const char16_t *command;
        std::function<SmartPtr<Object>()> row;
        int reply;
        std::function<void()> before; // what changes behind the program's back
        QString asked;                // the question ("" none)
        QString told;                 // the notice afterwards ("" none)
        std::function<bool()> after;
    };
    const auto none = [] {};
    const Case cases[] = {
        {"cancelled at the question", u"Object:EraseAllScans", [&] { return cardRow; }, IDNO, none,
         QStringLiteral("Do you want to erase all scans on 'Unit7'?"), {},
         [&] { return exists("Scans/a.kvs") && exists("Scans/b.kvs/points") && namesIn("Scans") == "a.kvs,b.kvs"; }},
        {"a scan deleted with its preview", u"FileSystemObject:Delete", [&] { return scanA; }, IDYES, none,
         QStringLiteral("Do you want to delete 'a.kvs' from 'Unit7'?"), {},
         [&] { return !exists("Scans/a.kvs") && !exists("Preview/a.kvs.grey.jpg") && exists("Preview/b.kvs.grey.jpg")
                      && namesIn("Scans") == "b.kvs"; }},
        {"a project deleted", u"Object:DeleteV6Project", [&] { return north; }, IDYES, none,
         QStringLiteral("Do you want to delete the project 'North' from 'Unit7'?"), {},
         [&] {
             // The scanner user interface has the card: it lists the
             // projects left, and its working copy holds them.
             Plova_ScannerGuiInterf *gui = Plova_ScannerGuiInterf::instance();
             const DataBlock listed = RemoteDataBlocks::the().block(QStringLiteral("scanProjects"));
             QFile copy(gui->workingFolder() + "/Projects/scanProjects.xml"), mine(card + "/Projects/scanProjects.xml");
             return namesIn("Projects") == "South" && gui->hasWorkingCopy() && listed.entries.size() == 1u
                    && listed.entries[0].attr(2) == "South" && copy.open(QIODevice::ReadOnly)
                    && mine.open(QIODevice::ReadOnly) && copy.readAll() == mine.readAll();
         }},
        {"a project gone meanwhile", u"Object:DeleteV6Project",
         [&] { return rowOf(card, QStringLiteral("Projects"), QStringLiteral("South")); }, IDYES,
         [&] { writeFile(card + "/Projects/scanProjects.xml", "<block name=\"scanProjects\"/>"); },
         QStringLiteral("Do you want to delete the project 'South' from 'Unit7'?"),
         QStringLiteral("The project 'South' is no longer on 'Unit7'."), [&] { return namesIn("Projects").isEmpty(); }},
        {"the file system refuses", u"Object:CreateV6Project", [&] { return cardRow; }, IDYES,
         [&] {
             QDir(card + "/Projects").removeRecursively();
             writeFile(card + "/Projects", "no folder");
         },
         {}, QStringLiteral("The project could not be written to 'Unit7'."),
         [&] { return namesIn("Projects").isEmpty() && QFile::remove(card + "/Projects"); }},
        {"a new project", u"Object:CreateV6Project", [&] { return cardRow; }, IDYES, none, {}, {},
         [&] { return namesIn("Projects") == "Project"; }},
        {"a snapshot deleted", u"Object:DeleteScannerSnapshot", [&] { return old; }, IDYES, none,
         QStringLiteral("Do you want to delete the scanner snapshot 'Old' from 'Unit7'?"), {},
         [&] { return !exists("Backup/Old") && exists("Backup/_AUTO_BACKUP") && namesIn("Snapshots").isEmpty(); }},
        {"a new snapshot", u"Object:CreateScannerSnapshot", [&] { return cardRow; }, IDYES, none, {}, {},
         [&] { return namesIn("Snapshots").startsWith("Snapshot ") && exists("Backup/_PLOVA_BACKUP/operators.xml"); }},
        {"no settings to take a snapshot of", u"Object:CreateScannerSnapshot", [&] { return cardRow; }, IDYES,
         [&] { QDir(card + "/Backup/_PLOVA_BACKUP").removeRecursively(); }, {},
         QStringLiteral("'Unit7' holds no settings to take a snapshot of."),
         [&] { return namesIn("Snapshots").count(u',') == 0; }},
        {"no scanner's card is never erased", u"Object:EraseSDCard", [&] { return rowOf(bare, {}, {}); }, IDYES, none,
         QStringLiteral("Do you want to erase the SD card 'Stick'? Everything on it will be lost."),
         QStringLiteral("'Stick' is no scanner's SD card; nothing was erased."),
         [&] { return QFileInfo::exists(bare + "/photos"); }},
        {"all scans erased", u"Object:EraseAllScans", [&] { return cardRow; }, IDYES, none,
         QStringLiteral("Do you want to erase all scans on 'Unit7'?"), {},
         [&] { return QDir(card + "/Scans").isEmpty() && QDir(card + "/Preview").isEmpty() && exists("Backup")
                      && namesIn("Scans").isEmpty(); }},
        {"the card erased", u"Object:EraseSDCard", [&] { return cardRow; }, IDYES, none,
         QStringLiteral("Do you want to erase the SD card 'Unit7'? Everything on it will be lost."), {},
         [&] { return QFileInfo(card).isDir() && QDir(card).isEmpty() && namesIn("Snapshots").isEmpty(); }},
        {"the card gone meanwhile", u"Object:CreateV6Project", [&] { return cardRow; }, IDYES,
         [&] { QDir(card).removeRecursively(); }, {},
         QStringLiteral("'Unit7' is no longer available; nothing was changed."),
         [&] { return !QFileInfo::exists(card); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const SmartPtr<Object> row = c.row();
        ASSERT_NE(row, nullptr);
        Command *cmd = commandOf(c.command);
        SmartPtr<StateContext> st = state(row);
        // Offered while the object is there; what happens behind the
        // program's back comes between the menu and the command.
        EXPECT_EQ(cmd->evaluated(st.get()).accessibility, Enabled);
        c.before();
        questions.clear();
        boxReply = c.reply;
        cmd->execute(st.get());
        boxReply = IDNO;
        QStringList expected;
        if (!c.asked.isEmpty())
            expected << c.asked;
        if (!c.told.isEmpty())
            expected << c.told;
        EXPECT_EQ(QStringList(questions.begin(), questions.end()), expected);
        EXPECT_TRUE(c.after());
        // The tree shows what the card holds.
        EXPECT_EQ(scanRows(), namesIn(QStringLiteral("Scans")).isEmpty() ? 0 : int(namesIn(QStringLiteral("Scans")).count(u',') + 1));
    }
    // Gone: nothing is offered on it any more.
    EXPECT_EQ(commandOf(u"Object:EraseSDCard")->evaluated(state(cardRow).get()).accessibility, Disabled);
    Plova_ScannerGuiInterf::instance()->detachScannerFolder();
    cards->cardRemoved(String(card));
    cards->cardRemoved(String(bare));
}

// A workspace loaded for the web view ("-orbilo" with a file) goes on to it:
// in a scan repository the web view opens on the workspace file; elsewhere
// the project's data is asked of the web movie, into the user's private
// download folder. A load not marked so opens no web view.
TEST_F(WorkspaceOpsTest, WorkspaceLoadedForTheWebViewHandsOver)
{
    showFrame();
    const auto webViews = [] { return BaseViewer::getViewerList(BaseWindowDef::TypeWeb, -1); };
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("repo/Scans"))));
    const QString ws = path(QStringLiteral("repo/site.kvw"));
    ASSERT_EQ(ModelStorage(false).saveModel(String(ws), Models::instance()->theRoot(), true), 0);

    int rc = -1;
    ASSERT_NE(theApp().OpenDocumentFile(String(ws), &rc), nullptr);
    EXPECT_TRUE(webViews().empty());

    markNextLoadForWebView(true);
    ASSERT_NE(theApp().OpenDocumentFile(String(ws), &rc), nullptr);
    EXPECT_FALSE(takeWebViewLoadMark()); // taken by that load
    // Handed over once the document is open.
    ASSERT_TRUE(waitFor([&] {
        getDelayedOperations().processQueue();
        return webViews().size() == 1u;
    }));
    auto *web = dynamic_cast<CAppWebView *>(webViews().front());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->getLoadedMovie().toQString(), ws);
    frame->closeViewer(web);

    // Outside a repository: the request for the project's data waits for a
    // web movie, its file in the private folder.
    const QString other = path(QStringLiteral("elsewhere/site.kvw"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("elsewhere"))));
    ASSERT_EQ(ModelStorage(false).saveModel(String(other), Models::instance()->theRoot(), true), 0);
    const int waiting = Plova_OrbiloInterf::instance()->pendingCount();
    markNextLoadForWebView(true);
    ASSERT_NE(theApp().OpenDocumentFile(String(other), &rc), nullptr);
    ASSERT_TRUE(waitFor([&] {
        getDelayedOperations().processQueue();
        return Plova_OrbiloInterf::instance()->pendingCount() == waiting + 1;
    }));
    const QString downloads = path(QStringLiteral("cache/ZyPlova/web-downloads"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(downloads).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (BaseViewer *v : webViews())
        frame->closeViewer(v);
}

// The folder prompt for a scan project: "<Unknown>" without a stored folder,
// the nearest existing parent of a folder that went away, the chosen path
// only when confirmed.
TEST_F(WorkspaceOpsTest, LocateScanProjectStartsInTheNearestExistingFolder)
{
    QDir().mkpath(path(QStringLiteral("site/2026")));
    struct Case {
        const char *what;
        QString stored;
        QString reply;
        QString title, preset;
        bool answer;
    } cases[] = {
        {"no stored folder", QString(), QString(),
         QStringLiteral("The scan project '<Unknown>' could not be found. Please select its path:"), QString(), false},
        {"a folder gone two levels deep", path(QStringLiteral("site/2026/north/day1")), path(QStringLiteral("new")),
         QStringLiteral("The scan project 'day1' could not be found. Please select its path:"),
         path(QStringLiteral("site/2026")), true},
        {"an existing folder", path(QStringLiteral("site")), QString(),
         QStringLiteral("The scan project 'site' could not be found. Please select its path:"),
         path(QStringLiteral("site")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prompts.clear();
        promptReply = c.reply;
        SmartPtr<Object> project(new Object);
        project->init();
        if (!c.stored.isEmpty())
            project->attr<StringAttr>(2)->setValue(String(c.stored));
        String chosen(u"unchanged");
        EXPECT_EQ(AppInterface::the()->locateScanProject(project.get(), chosen), c.answer);
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].title, c.title);
        EXPECT_EQ(prompts[0].preset, c.preset);
        EXPECT_EQ(prompts[0].mode, int(PromptFilename::Folder));
        EXPECT_EQ(chosen.toQString(), c.answer ? c.reply : QStringLiteral("unchanged"));
    }
}

// What each model format does with and without an open workspace.
TEST(OpenOrImport, EveryFormatNumber)
{
    using A = CAppApp::FileAction;
    struct Case {
        int format;
        A withWorkspace, without;
    } cases[] = {
        {ModelFormat::Unknown, A::Open, A::Open},
        {ModelFormat::Scan, A::Import, A::Open},
        {ModelFormat::Vrml, A::Import, A::Refuse},
        {ModelFormat::Image, A::Import, A::Refuse},
        {ModelFormat::SurveyedPoints, A::Import, A::Refuse},
        {ModelFormat::Zyc, A::Import, A::Refuse},
        {ModelFormat::Ptx, A::Import, A::Refuse},
        {ModelFormat::Workspace, A::Open, A::Open},
        {ModelFormat::Ptz, A::Import, A::Refuse},
        {ModelFormat::Xyz, A::Import, A::Refuse},
        {ModelFormat::Pts, A::Import, A::Refuse},
        {ModelFormat::OldWorkspace, A::Open, A::Open},
        {ModelFormat::ScanFolder, A::Import, A::Refuse},
        {13, A::Open, A::Open},
        {-1, A::Open, A::Open},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CAppApp::formatAction(c.format, true), c.withWorkspace) << c.format;
        EXPECT_EQ(CAppApp::formatAction(c.format, false), c.without) << c.format;
    }
}

// On real files: a point file comes into the open workspace; without one it
// is refused with error 32 naming it, and nothing is opened; a workspace
// file replaces the open workspace.
TEST_F(WorkspaceOpsTest, OpenOrImportOnRealFiles)
{
    const QString xyz = path(QStringLiteral("cloud.xyz"));
    writeFile(xyz, "1 2 3\n4 5 6\n");
    CAppDoc *doc = theApp().findWorkspaceDocument();
    const int children = root->numChildren();
    AppInterface::the()->openOrImportFile(String(xyz));
    EXPECT_EQ(theApp().findWorkspaceDocument(), doc);
    EXPECT_GT(Models::instance()->theRoot()->numChildren(), children);

    const QString ws = path(QStringLiteral("other.kvw"));
    ASSERT_EQ(ModelStorage(false).saveModel(String(ws), Models::instance()->theRoot(), true), 0);
    theApp().closeWorkspaceDocument();
    ASSERT_EQ(theApp().findWorkspaceDocument(), nullptr);
    {
        ReportedCodes reported;
        AppInterface::the()->openOrImportFile(String(xyz));
        EXPECT_EQ(reported.codes, std::vector<int>{32});
        EXPECT_EQ(theApp().findWorkspaceDocument(), nullptr);
    }
    AppInterface::the()->openOrImportFile(String(ws));
    ASSERT_NE(theApp().findWorkspaceDocument(), nullptr);
    EXPECT_EQ(theApp().findWorkspaceDocument()->GetPathName().toQString(), ws);
}

// The recovery copy of a workspace never saved goes to the per-user 0700
// folder, never to the shared temporary folder; a saved one beside its file.
// A recovery folder that is a link to elsewhere is refused and reported.
TEST_F(WorkspaceOpsTest, RecoveryCopyLandsInThePrivateFolder)
{
    const QString folder = path(QStringLiteral("cache/zyplova/recovery"));
    EXPECT_EQ(AppInterface::the()->saveRecoverCopy(), 0);
    const QString copy = folder + QStringLiteral("/Untitled.recover.kvw");
    ASSERT_TRUE(QFileInfo::exists(copy));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ModelStorage(false).load(String(copy)).get() != nullptr, true);

    const QString ws = path(QStringLiteral("site.kvw"));
    ASSERT_EQ(ModelStorage(false).saveModel(String(ws), root, true), 0);
    theApp().findWorkspaceDocument()->SetPathName(String(ws), false);
    EXPECT_EQ(AppInterface::the()->saveRecoverCopy(), 0);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("site.recover.kvw"))));

    // A planted link in place of the folder is never written through.
    theApp().findWorkspaceDocument()->SetPathName(String(), false);
    QDir(folder).removeRecursively();
    QDir().mkpath(path(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere")), folder));
    ReportedCodes reported;
    EXPECT_NE(AppInterface::the()->saveRecoverCopy(), 0);
    EXPECT_EQ(reported.codes.size(), 1u);
    EXPECT_TRUE(QDir(path(QStringLiteral("elsewhere"))).isEmpty());

    EXPECT_EQ(getRecoverName(String(u"/a/b.kvw")).toQString(), QStringLiteral("/a/b.recover.kvw"));
    EXPECT_EQ(getRecoverName(String(u"/a/b")).toQString(), QStringLiteral("/a/b.recover"));
}

// Where the next recovery copy goes: beside the workspace, then the private
// folder (the name tagged by the workspace's folder). A copy newer than the
// workspace that an earlier run left is never replaced: the next takes the
// next number. One this run wrote, or one older than the workspace (saved
// since), is replaced. The copies newer than the workspace are found, and
// the ones this run wrote go when their work was saved.
TEST_F(WorkspaceOpsTest, RecoveryCopyNeverReplacesWorkNewerThanTheWorkspace)
{
    const QString ws = path(QStringLiteral("site.kvw"));
    ASSERT_EQ(ModelStorage(false).saveModel(String(ws), root, true), 0);
    theApp().findWorkspaceDocument()->SetPathName(String(ws), false);
    const QDateTime saved = QDateTime::currentDateTime().addSecs(-100);
    const auto touch = [](const QString &file, const QDateTime &when) {
        QFile f(file);
        return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
    };
    ASSERT_TRUE(touch(ws, saved));
    const QString copy1 = path(QStringLiteral("site.recover.kvw"));
    const QString copy2 = path(QStringLiteral("site.recover-2.kvw"));
    std::vector<String> targets = theApp().recoveryTargetsFor(String(ws));
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].toQString(), copy1);
    const QFileInfo privateCopy(targets[1].toQString());
    EXPECT_EQ(privateCopy.absolutePath(), path(QStringLiteral("cache/zyplova/recovery")));
    EXPECT_TRUE(privateCopy.fileName().startsWith(QStringLiteral("site-"))) << privateCopy.fileName().toStdString();
    EXPECT_TRUE(privateCopy.fileName().endsWith(QStringLiteral(".recover.kvw"))) << privateCopy.fileName().toStdString();
    EXPECT_TRUE(CAppApp::recoveryCopiesOf(String(ws)).isEmpty());

    // An earlier run's copy, newer than the workspace.
    ASSERT_TRUE(zytest::writeFile(copy1, "earlier work"));
    EXPECT_EQ(theApp().recoveryTargetsFor(String(ws)).front().toQString(), copy2);
    EXPECT_EQ(CAppApp::recoveryCopiesOf(String(ws)), QStringList{copy1});
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(AppInterface::the()->saveRecoverCopy(), 0);
        EXPECT_EQ(theApp().lastRecoveryCopy().toQString(), copy2); // its own again, the second time
    }
    EXPECT_EQ(zytest::readFile(copy1), "earlier work");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("site.recover-3.kvw"))));
    QStringList found = CAppApp::recoveryCopiesOf(String(ws));
    found.sort();
    EXPECT_EQ(found, (QStringList{copy2, copy1}));

    // Saved since: the earlier copy is older than the workspace.
    ASSERT_TRUE(touch(copy1, saved.addSecs(-10)));
    EXPECT_EQ(CAppApp::recoveryCopiesOf(String(ws)), QStringList{copy2});
    theApp().dropOwnRecoveryCopies();
    EXPECT_FALSE(QFileInfo::exists(copy2));
    EXPECT_TRUE(QFileInfo::exists(copy1));
    EXPECT_EQ(theApp().recoveryTargetsFor(String(ws)).front().toQString(), copy1);
}
