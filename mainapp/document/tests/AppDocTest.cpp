// The workspace document's save, question and replacement rules, on real files.
#include <app/App.h>
#include <zybase/Log.h>
#include <document/AppDoc.h>
#include <document/BatchExport.h>
#include <document/RecentFileList.h>

#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/GenericFunctor.h>

#include <zylib/command/Command.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/storage/ModelFormatLookup.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <utility>
#include <sys/resource.h>

using namespace Zy;

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class AppDocFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        m_app = std::make_unique<CAppApp>();
        m_app->init();
        m_app->createDocTemplates();
        m_templ = std::make_unique<CAppDocTemplate>(QStringLiteral("\n\n\nDorv Workspaces (*.kvw)\n.kvw"));
        m_oldBox = setMessageBoxResponder([this](const String &text, const String &, unsigned) {
            m_questions.push_back(text.toQString());
            return m_answer;
        });
        m_oldPrompt = PromptFilename::setPromptResponder([this](PromptFilename &p) {
            ++m_prompts;
            if (m_promptReply.isEmpty())
                return 2;
            p.setAnswer({String(m_promptReply)});
            return 1;
        });
    }
    void TearDown() override
    {
        m_templ.reset();
        setMessageBoxResponder(m_oldBox);
        PromptFilename::setPromptResponder(m_oldPrompt);
        m_app->closeDocuments();
        m_app.reset();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // A new workspace with a change not yet saved.
    CAppDoc *modifiedWorkspace()
    {
        // The workspace it replaces goes unsaved.
        const int answer = std::exchange(m_answer, IDNO);
        CAppDoc *doc = m_templ->OpenDocumentFile(String());
        m_answer = answer;
        m_questions.clear();
        if (doc)
            doc->SetModifiedFlag(true);
        return doc;
    }

    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
    std::unique_ptr<CAppApp> m_app;
    std::unique_ptr<CAppDocTemplate> m_templ;
    MessageBoxResponder m_oldBox;
    PromptFilename::Responder m_oldPrompt;
    std::vector<QString> m_questions;
    int m_answer = IDOK;
    int m_prompts = 0;
    QString m_promptReply;
};

} // namespace

// Yes saves (and the workspace may go only when it was written), No lets it go
// unsaved, Cancel keeps it; while dialogs are blocked nobody is asked.
TEST_F(AppDocFixture, SaveQuestionAnswers)
{
    const struct
    {
        int answer;
        const char *promptReply;
        bool blocked;
        bool mayGo;
        bool saved;
        bool asked;
    } cases[] = {
        {IDYES, "saved.kvw", false, true, true, true},
        {IDYES, "", false, false, false, true}, // Save As cancelled
        {IDNO, "", false, true, false, true},
        {IDCANCEL, "", false, false, false, true},
        {IDYES, "saved.kvw", true, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << " blocked " << c.blocked);
        QFile::remove(path("saved.kvw"));
        m_questions.clear();
        m_answer = c.answer;
        m_promptReply = *c.promptReply ? path(QString::fromLatin1(c.promptReply)) : QString();
        CAppDoc *doc = modifiedWorkspace();
        ASSERT_TRUE(doc);
        std::unique_ptr<DlgBaseBlock> block = c.blocked ? std::make_unique<DlgBaseBlock>() : nullptr;
        EXPECT_EQ(doc->SaveModified(), c.mayGo);
        block.reset();
        EXPECT_EQ(QFile::exists(path("saved.kvw")), c.saved);
        EXPECT_EQ(doc->IsModified(), !c.saved);
        ASSERT_EQ(m_questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(m_questions[0], QStringLiteral("The workspace was modified. Do you want to save it?"));
        }
    }
}

// Save writes in place only to an existing, writable workspace file (the
// extension compared ignoring case); anything else asks for a target.
TEST_F(AppDocFixture, SaveInPlaceOnlyToAWritableWorkspaceFile)
{
    QFile(path("other.txt")).open(QIODevice::WriteOnly);
    const struct
    {
        const char *name;
        bool create;
        bool readOnly;
        bool inPlace;
    } cases[] = {
        {"site.kvw", true, false, true},
        {"SITE2.KVW", true, false, true},
        {"missing.kvw", false, false, false},
        {"locked.kvw", true, true, false},
        {"other.txt", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CAppDoc *doc = modifiedWorkspace();
        ASSERT_TRUE(doc);
        const QString p = path(QString::fromLatin1(c.name));
        if (c.create) {
            m_promptReply = p;
            ASSERT_TRUE(doc->saveWorkspaceAs());
            doc->SetModifiedFlag(true);
        }
        if (c.readOnly)
            QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::ReadUser);
        doc->SetPathName(String(p));
        m_prompts = 0;
        m_promptReply.clear(); // the prompt, when it comes, is cancelled
        EXPECT_EQ(doc->saveWorkspace(), c.inPlace);
        EXPECT_EQ(m_prompts, c.inPlace ? 0 : 1);
        EXPECT_EQ(doc->IsModified(), !c.inPlace);
    }
}

namespace {

// Makes every write of this process fail for the scope's life.
class NoRoomToWrite
{
public:
    NoRoomToWrite()
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit none = m_old;
        none.rlim_cur = 0;
        m_ok = setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~NoRoomToWrite()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    bool ok() const { return m_ok; }

private:
    struct rlimit m_old {};
    void (*m_handler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

// A write that fails (here: no room for a single byte) is shown, leaves the
// file there as it was and the workspace modified, and stops a close.
TEST_F(AppDocFixture, FailedSaveKeepsOldFileAndModifiedFlag)
{
    CAppDoc *doc = modifiedWorkspace();
    ASSERT_TRUE(doc);
    const QString target = path("site.kvw");
    m_promptReply = target;
    ASSERT_TRUE(doc->saveWorkspaceAs());
    const QByteArray before = bytesOf(target);
    ASSERT_FALSE(before.isEmpty());
    doc->SetModifiedFlag(true);

    m_questions.clear();
    m_answer = IDYES;
    bool saved = true;
    bool mayGo = true;
    {
        NoRoomToWrite full;
        ASSERT_TRUE(full.ok());
        saved = doc->saveWorkspace();
        mayGo = doc->SaveModified();
    }

    EXPECT_FALSE(saved);
    EXPECT_FALSE(mayGo);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(bytesOf(target), before);
    EXPECT_EQ(doc->GetPathName().toQString(), target);
    ASSERT_GE(m_questions.size(), 2u);
    EXPECT_TRUE(m_questions[0].startsWith(QStringLiteral("The workspace ") + target + " could not be saved"))
        << m_questions[0].toStdString();
    EXPECT_TRUE(QDir(m_dir.path()).entryList({"*.tmp*", ".*tmp*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// Cancelling the question while another workspace is opened keeps the open
// one; No replaces it.
TEST_F(AppDocFixture, OpeningAnotherWorkspaceAsksFirst)
{
    CAppDoc *doc = modifiedWorkspace();
    ASSERT_TRUE(doc);
    m_answer = IDCANCEL;
    EXPECT_EQ(m_templ->OpenDocumentFile(String()), nullptr);
    ASSERT_EQ(m_templ->documents().size(), 1u);
    EXPECT_EQ(m_templ->documents().front().get(), doc);
    EXPECT_TRUE(doc->IsModified());

    m_answer = IDNO;
    CAppDoc *next = m_templ->OpenDocumentFile(String());
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(m_templ->documents().size(), 1u);
    EXPECT_FALSE(next->IsModified());
}


// The program's close: one question; Yes lets it end only when every
// modified workspace was written.
TEST_F(AppDocFixture, CloseQuestion)
{
    const struct
    {
        bool modified;
        int answer;
        bool blocked;
        bool failWrite;
        bool mayClose;
        bool asked;
    } cases[] = {
        {false, IDCANCEL, false, false, true, false},
        {true, IDCANCEL, false, false, false, true},
        {true, IDNO, false, false, true, true},
        {true, IDYES, false, false, true, true},
        {true, IDYES, false, true, false, true},
        {true, IDCANCEL, true, false, true, false},
    };
    const QString target = path("close.kvw");
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << " blocked " << c.blocked << " fail " << c.failWrite);
        m_answer = IDNO;
        m_app->OnFileNew();
        CAppDoc *doc = m_app->findWorkspaceDocument();
        ASSERT_TRUE(doc);
        m_promptReply = target;
        ASSERT_TRUE(doc->saveWorkspaceAs());
        const QByteArray before = bytesOf(target);
        doc->SetModifiedFlag(c.modified);
        m_questions.clear();
        m_answer = c.answer;
        std::unique_ptr<DlgBaseBlock> block = c.blocked ? std::make_unique<DlgBaseBlock>() : nullptr;
        bool mayClose = false;
        {
            std::unique_ptr<NoRoomToWrite> full = c.failWrite ? std::make_unique<NoRoomToWrite>() : nullptr;
            ASSERT_TRUE(!full || full->ok());
            mayClose = m_app->saveModifiedForClose();
        }
        block.reset();
        EXPECT_EQ(mayClose, c.mayClose);
        ASSERT_FALSE(m_questions.empty() && c.asked);
        if (c.asked) {
            EXPECT_EQ(m_questions[0], QStringLiteral("The workspace was modified. Do you want to save it?"));
        } else {
            EXPECT_TRUE(m_questions.empty());
        }
        // Saved only on Yes with room; a failed write leaves the file and the flag.
        const bool saved = c.modified && c.answer == IDYES && !c.failWrite && !c.blocked;
        EXPECT_EQ(doc->IsModified(), c.modified && !saved);
        if (!saved) {
            EXPECT_EQ(bytesOf(target), before);
        }
    }
}

// A file picked inside a scan folder (a "<name>.kvs" folder holding
// ".classid") opens the folder; anything else opens as picked.
TEST_F(AppDocFixture, PickedFileInsideAScanFolderOpensTheFolder)
{
    QDir(m_dir.path()).mkpath("Scan1.kvs");
    QDir(m_dir.path()).mkpath("Plain.kvs");
    QFile(path("Scan1.kvs/.classid")).open(QIODevice::WriteOnly);
    const struct
    {
        const char *picked;
        const char *opened;
    } cases[] = {
        {"Scan1.kvs/points.kvs", "Scan1.kvs"},
        {"Scan1.kvs/Scan1.classid.kvs", "Scan1.kvs"},
        {"Plain.kvs/x.classid.kvs", "Plain.kvs"},
        {"Plain.kvs/points.kvs", "Plain.kvs/points.kvs"},
        {"Scan1.kvs/notes.txt", "Scan1.kvs/notes.txt"},
        {"site.kvw", "site.kvw"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.picked);
        EXPECT_EQ(CAppApp::scanFolderOf(String(path(QString::fromLatin1(c.picked)))).toQString(),
                  path(QString::fromLatin1(c.opened)));
    }
}

// File > Open of the open workspace reads it afresh (after the question);
// the filter chosen last is preselected next time.
TEST_F(AppDocFixture, FileOpenOfTheOpenWorkspaceReadsItAgain)
{
    m_app->OnFileNew();
    CAppDoc *doc = m_app->findWorkspaceDocument();
    ASSERT_TRUE(doc);
    m_promptReply = path("site.kvw");
    ASSERT_TRUE(doc->saveWorkspaceAs());
    doc->SetModifiedFlag(true);

    int preselected = -1;
    PromptFilename::setPromptResponder([&](PromptFilename &p) {
        preselected = p.getFilterIndex();
        EXPECT_EQ(p.filters().size(), 3u);
        p.setAnswer({String(path("site.kvw"))}, 2);
        return 1;
    });
    m_answer = IDNO;
    m_questions.clear();
    m_app->OnFileOpen();
    EXPECT_EQ(preselected, 1);
    ASSERT_EQ(m_questions.size(), 1u);
    CAppDoc *reopened = m_app->findWorkspaceDocument();
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(reopened->IsModified());
    EXPECT_EQ(reopened->GetPathName().toQString(), path("site.kvw"));

    m_app->OnFileOpen();
    EXPECT_EQ(preselected, 2);
}

// A named workspace is entered in the model context and the recent files;
// each new workspace takes the minimized-memory setting; a closed
// document's guard answers null.
TEST_F(AppDocFixture, NamedWorkspaceIsRegisteredUntilItCloses)
{
    for (const bool minimized : {true, false}) {
        SCOPED_TRACE(minimized);
        m_app->setMinimizedMemoryDemand(minimized);
        m_answer = IDNO;
        m_app->OnFileNew();
        CAppDoc *doc = m_app->findWorkspaceDocument();
        ASSERT_TRUE(doc);
        SmartPtr<ModelContext> ctx = Models::instance()->context(doc->contextId());
        ASSERT_TRUE(ctx);
        EXPECT_EQ(ctx->isMinimizedMemory(), minimized);
        const CAppDoc::Guard guard = doc->guard();
        EXPECT_EQ(guard.get(), doc);

        const QString target = path(minimized ? "a.kvw" : "b.kvw");
        m_promptReply = target;
        ASSERT_TRUE(doc->saveWorkspaceAs());
        EXPECT_EQ(ctx->getFilePath().toQString(), target);
        EXPECT_EQ(m_app->recentFiles().entries().value(0), target);

        m_app->OnFileNew();
        EXPECT_EQ(guard.get(), nullptr);
    }
    EXPECT_EQ(m_app->recentFiles().entries(), (QStringList{path("b.kvw"), path("a.kvw")}));
}

// A workspace closed from inside a delayed operation keeps its model
// context until that operation is over: the context goes from the queue.
TEST_F(AppDocFixture, ContextOfAWorkspaceClosedInADelayedOperationGoesAfterIt)
{
    m_answer = IDNO;
    m_app->OnFileNew();
    CAppDoc *doc = m_app->findWorkspaceDocument();
    ASSERT_TRUE(doc);
    const int id = doc->contextId();
    bool keptWhileRunning = false;
    DelayedAppInterfaceOperations &queue = getDelayedOperations();
    queue.delayOperation(makeFunctor([&] {
        m_app->closeAllDocuments();
        keptWhileRunning = Models::instance()->context(id) != nullptr;
    }));
    for (int i = 0; i < 10 && queue.pendingCount() > 0; ++i)
        queue.processQueue();
    EXPECT_TRUE(keptWhileRunning);
    EXPECT_EQ(Models::instance()->context(id), nullptr);
    EXPECT_EQ(m_app->findWorkspaceDocument(), nullptr);
}

// The recent files: the latest first, each file once, ten at most, kept in
// the settings; an entry whose file is gone or cannot be read is reported
// and leaves the list, one kept by a cancelled question stays.
TEST_F(AppDocFixture, RecentFiles)
{
    m_app->targetSettingsKeys();
    m_app->readSettings();
    CRecentFileList &list = m_app->recentFiles();
    for (int i = 0; i < 12; ++i)
        list.Add(String(path(QStringLiteral("f%1.kvw").arg(i))));
    list.Add(String(path("x/../f5.kvw")));
    ASSERT_EQ(list.entries().size(), 10);
    EXPECT_EQ(list.entries().front(), path("f5.kvw"));
    EXPECT_EQ(list.entries().count(path("f5.kvw")), 1);
    EXPECT_EQ(list.entries().back(), path("f2.kvw"));
    EXPECT_EQ(list.menuText(0), "&1 " + path("f5.kvw"));

    // What a later start reads.
    CRecentFileList again;
    again.setKey(RegKeys(String(u"Software\\Dorv\\PLOVA\\Recent File List"), HKEY_CURRENT_USER));
    again.ReadList();
    EXPECT_EQ(again.entries(), list.entries());

    // One real workspace, one damaged file, and f5 which does not exist.
    m_answer = IDNO;
    m_app->OnFileNew();
    m_promptReply = path("real.kvw");
    ASSERT_TRUE(m_app->findWorkspaceDocument()->saveWorkspaceAs());
    QFile damaged(path("damaged.kvw"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("PK\x03\x04 not a workspace");
    damaged.close();
    list.Add(String(path("damaged.kvw")));
    list.Add(String(path("f5.kvw")));
    ASSERT_EQ(list.entries().mid(0, 3), (QStringList{path("f5.kvw"), path("damaged.kvw"), path("real.kvw")}));

    m_questions.clear();
    EXPECT_EQ(m_app->OnOpenRecentFile(0), nullptr);
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_TRUE(m_questions[0].contains("no longer exists")) << m_questions[0].toStdString();
    EXPECT_FALSE(list.entries().contains(path("f5.kvw")));

    m_questions.clear();
    EXPECT_EQ(m_app->OnOpenRecentFile(0), nullptr);
    ASSERT_FALSE(m_questions.empty());
    EXPECT_TRUE(m_questions.back().contains("could not be opened")) << m_questions.back().toStdString();
    EXPECT_FALSE(list.entries().contains(path("damaged.kvw")));
    // the file is refused before anything is given up: the open workspace stays
    ASSERT_TRUE(m_app->findWorkspaceDocument());
    EXPECT_EQ(m_app->findWorkspaceDocument()->GetPathName().toQString(), path("real.kvw"));

    // Cancel keeps the modified workspace and the entry.
    m_app->findWorkspaceDocument()->SetModifiedFlag(true);
    ASSERT_EQ(list.entries().front(), path("real.kvw"));
    m_answer = IDCANCEL;
    EXPECT_EQ(m_app->OnOpenRecentFile(0), nullptr);
    EXPECT_EQ(list.entries().front(), path("real.kvw"));
    EXPECT_TRUE(m_app->findWorkspaceDocument()->IsModified());
    m_answer = IDNO;
    CAppDoc *opened = m_app->OnOpenRecentFile(0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->GetPathName().toQString(), path("real.kvw"));
}

// "-print" keeps a command whose first "%s" gets the file, literally: a path
// with "%" in it stays as it is, and nothing else in the command is a format.
TEST(StartupFileActions, PendingCommandIsFilledLiterally)
{
    const struct
    {
        const char16_t *command, *path, *filled;
    } cases[] = {
        {u"[print(\"%s\")]", u"/d/site.kvw", u"[print(\"/d/site.kvw\")]"},
        {u"[print(\"%s\")]", u"/d/%s%n%x.kvw", u"[print(\"/d/%s%n%x.kvw\")]"},
        {u"[open(\"%s\")] %s %n", u"/a.kvw", u"[open(\"/a.kvw\")] %s %n"},
        {u"[print(\"x\")]", u"/a.kvw", u"[print(\"x\")]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CAppApp::fillPendingCommand(String(c.command), String(c.path)).toQString(),
                  QString::fromUtf16(c.filled));
}

// The batch export writes beside the workspace, named after it; a backslash
// is part of a name here, never a folder separator.
TEST(StartupFileActions, BatchExportPathIsBesideTheWorkspace)
{
    const struct
    {
        const char16_t *workspace, *target;
    } cases[] = {
        {u"/d/site.kvw", u"/d/site.xyz"},
        {u"/d/site.v2.KVW", u"/d/site.v2.xyz"},
        {u"/d/a\\b.kvw", u"/d/a\\b.xyz"},
        {u"/d\\e/f/g.kvw", u"/d\\e/f/g.xyz"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(batchExportPath(String(c.workspace)).toQString(), QString::fromUtf16(c.target));
}

// A workspace without a scan to export: the batch export is refused with a
// clear message in the log (nobody watches a batch start: no box), and
// nothing is written.
TEST_F(AppDocFixture, BatchExportRefusalIsLoggedNotAsked)
{
    m_answer = IDNO;
    m_app->OnFileNew();
    CAppDoc *doc = m_app->findWorkspaceDocument();
    ASSERT_TRUE(doc);
    m_promptReply = path("site.kvw");
    ASSERT_TRUE(doc->saveWorkspaceAs());
    m_questions.clear();
    QStringList logged;
    const int sink = Log::addSink([&](int level, const QString &, int, const QString &text) {
        if (level == Log::Error)
            logged << text;
    });
    EXPECT_FALSE(m_app->exportForBatch(*doc));
    Log::removeSink(sink);
    EXPECT_TRUE(m_questions.empty());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(path("site.xyz"))) << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains(QStringLiteral("Nothing  to export"))) << logged[0].toStdString();
    EXPECT_FALSE(QFile::exists(path("site.xyz")));
}

// File > Import offers "All supported files" first, which shows a file of
// every kind the import reads and none it refuses; each kind has an entry
// of its own; "All files (*)" comes last.
TEST_F(AppDocFixture, ImportPromptOffersEveryImportableKind)
{
    m_answer = IDNO;
    m_app->OnFileNew();
    ASSERT_TRUE(m_app->findWorkspaceDocument());
    std::vector<std::pair<String, String>> filters;
    PromptFilename::setPromptResponder([&](PromptFilename &p) {
        filters = p.filters();
        return 2;
    });
    Command *import = UIDispatcher::the().getCommand(String(u"Model:Import"));
    ASSERT_TRUE(import);
    import->execute(nullptr);
    ASSERT_GE(filters.size(), 3u);
    EXPECT_EQ(filters.front().first.toQString(), QStringLiteral("All supported files"));
    EXPECT_EQ(filters.back().first.toQString(), QStringLiteral("All files (*)"));

    // As the file dialog matches: wildcards, case ignored.
    auto shows = [](const String &patterns, const QString &file) {
        for (const QString &p : patterns.toQString().split(QLatin1Char(';')))
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p.trimmed()),
                                   QRegularExpression::CaseInsensitiveOption)
                    .match(file)
                    .hasMatch())
                return true;
        return false;
    };
    const struct {
        const char *file;
        bool read;
    } cases[] = {{"scan.kvs", true},   {"old.Zyscan", true},  {"mesh.wrl", true},    {"mesh.wrl.gz", true},
                 {"photo.BMP", true},  {"photo.jpg", true},   {"photo.jpeg", true},  {"photo.png", true},
                 {"site.kvw", true},   {"site.Zywsp", true},  {"site.zymod", true},  {"fix.cor", true},
                 {"fix.csv", true},    {"scan.ptx", true},    {"scan.xyz", true},    {"scan.pts", true},
                 {"scan.zyc", false},  {"scan.ptz", false}};
    for (const auto &c : cases) {
        const QString file = QString::fromLatin1(c.file);
        const int format = lookupModelFormat(String(file));
        // the table agrees with what the import reads
        EXPECT_EQ(format != ModelFormat::Unknown && format != ModelFormat::Zyc && format != ModelFormat::Ptz, c.read)
            << c.file;
        EXPECT_EQ(shows(filters.front().second, file), c.read) << c.file;
        EXPECT_TRUE(shows(filters.back().second, file)) << c.file;
        int own = 0;
        for (std::size_t i = 1; i + 1 < filters.size(); ++i)
            own += shows(filters[i].second, file) ? 1 : 0;
        EXPECT_EQ(own, 1) << c.file;
    }
}
