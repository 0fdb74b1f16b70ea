// The workspace's export commands and prompts on the real export dialog (its
// buttons clicked), with the questions answered by a message-box responder,
// writing real files.
#include <app/App.h>
#include <document/AppDoc.h>
#include <document/ModelCommands.h>
#include <dialogs/DlgExport.h>

#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/SafeFile.h>
#include <zylib/ui/MessageBox.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using namespace Zy;

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

int lineCount(const QString &path)
{
    return int(bytesOf(path).count('\n'));
}

// One run of the dialog: what is typed as file name (empty: cancel), and
// what the user sees when it opens.
struct DialogStep {
    QString fileName;
    QString seen = {};
};

class AppDocExportFixture : public ::testing::Test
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
        m_app->OnFileNew();
        m_doc = m_app->findWorkspaceDocument();
        ASSERT_TRUE(m_doc);
        m_oldBox = setMessageBoxResponder([this](const String &text, const String &, unsigned type) -> int {
            m_texts.push_back(text.toQString());
            if ((type & 0xF) == MB_YESNO && !m_answers.empty()) {
                const int a = m_answers.front();
                m_answers.pop_front();
                return a;
            }
            return int((type & 0xF) == MB_YESNO ? IDYES : IDOK);
        });
        // the real dialog, driven through its own controls
        QObject::connect(&m_driver, &QTimer::timeout, [this] {
            auto *dlg = qobject_cast<DlgExport *>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible())
                return;
            ++m_dialogs;
            auto *edit = dlg->item<QLineEdit>(DlgExport::IdFileName);
            DialogStep step = m_steps.empty() ? DialogStep{} : m_steps.front();
            if (!m_steps.empty())
                m_steps.pop_front();
            m_seen.push_back(edit ? edit->text() : QString());
            if (step.fileName.isEmpty() || !edit) {
                dlg->item<QPushButton>(2)->click();
                return;
            }
            edit->setText(step.fileName);
            dlg->item<QPushButton>(1)->click();
        });
        m_driver.start(5);
        addScan();
    }
    void TearDown() override
    {
        m_driver.stop();
        setMessageBoxResponder(m_oldBox);
        setSafeFileWriteLimitForTest(0);
        m_app->closeDocuments();
        m_app.reset();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    // A 4 x 3 scan, moved by (10, 0, 0), as the active scan.
    void addScan()
    {
        SmartPtr<ModelContext> ctx = Models::instance()->context(m_doc->contextId());
        AllocMain lock(true, ctx);
        auto *ps = new PointSet;
        ps->allocate(4, 3, FieldXYZ | FieldIntensity);
        for (std::uint32_t c = 0; c < 4; ++c)
            for (std::uint32_t r = 0; r < 3; ++r) {
                float *p = ps->xyz(c) + 3 * r;
                p[0] = float(c + 1), p[1] = float(r), p[2] = 1;
            }
        ps->validateData();
        SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Scan")));
        Mat4d<double> m = Mat4d<double>::identity();
        m.m[12] = 10;
        scan->setTrafoOut(m);
        scan->getScanDataInterf()->setPointSet(ps);
        findScansFolder(*ctx->getRoot(), true)->addChild(scan.get());
        ctx->setActiveScan(scan.get());
    }
    void useFormat(int format, bool selection = false)
    {
        ExportSettings s = m_app->getExportSettings();
        s.format = format;
        s.useSelection = selection;
        s.fileName = String();
        m_app->setExportSettings(s);
    }
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    bool runCommand(const char16_t *name)
    {
        Command *c = UIDispatcher::the().getCommand(String(name));
        if (!c)
            return false;
        StateContext state(Models::instance()->context(m_doc->contextId()).get());
        c->execute(&state);
        return true;
    }

    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
    std::unique_ptr<CAppApp> m_app;
    CAppDoc *m_doc = nullptr;
    MessageBoxResponder m_oldBox;
    QTimer m_driver;
    std::deque<DialogStep> m_steps;
    std::deque<int> m_answers;
    std::vector<QString> m_texts;
    std::vector<QString> m_seen;
    int m_dialogs = 0;
};

} // namespace

// The format's extension is appended unless the name already ends in it, in
// any case; the file written is the one checked, and it holds the points.
TEST_F(AppDocExportFixture, ExtensionAppendedUnlessPresent)
{
    const struct {
        const char *typed;
        const char *written;
    } cases[] = {{"out", "out.xyz"}, {"OUT.XYZ", "OUT.XYZ"}, {"out.txt", "out.txt.xyz"}, {"a.b.Xyz", "a.b.Xyz"}};
    for (const auto &c : cases) {
        useFormat(ExportXYZ);
        m_steps = {{path(c.typed)}};
        String chosen;
        int format = -1;
        ASSERT_EQ(m_doc->promptScanPointExport(&chosen, &format, false, true, 0), 0) << c.typed;
        EXPECT_EQ(chosen.toQString(), path(c.written));
        EXPECT_EQ(format, ExportXYZ);
        EXPECT_EQ(m_app->getExportSettings().fileName.toQString(), path(c.written)) << "stored with its extension";
        ASSERT_TRUE(m_doc->exportScanPoints(chosen));
        EXPECT_EQ(lineCount(path(c.written)), 12);
        EXPECT_TRUE(bytesOf(path(c.written)).startsWith("11.0000 0.0000 1.0000 ")) << "placed by the scan's pose";
        EXPECT_EQ(m_doc->getExportPath().toQString(), path(c.written));
    }
    // the next dialog starts from the last export path
    m_steps = {{}};
    EXPECT_EQ(m_doc->promptScanPointExport(nullptr, nullptr, false, true, 0), 22);
    EXPECT_EQ(m_seen.back(), path("a.b.Xyz"));
}

// A folder: the message and no replace question; the dialog comes back and
// the folder stays. Existing and write-protected files are
// asked about; No shows the dialog again.
TEST_F(AppDocExportFixture, TargetChecksAskAndKeepWhatIsThere)
{
    useFormat(ExportXYZ);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.xyz")));
    m_steps = {{path("folder.xyz")}, {}};
    m_answers = {IDYES};
    EXPECT_EQ(m_doc->promptScanPointExport(nullptr, nullptr, false, true, 0), 22);
    ASSERT_EQ(m_texts.size(), 1u);
    EXPECT_EQ(m_texts[0], QStringLiteral("Export Scan Points: Please select a file name."));
    EXPECT_EQ(m_dialogs, 2);
    EXPECT_TRUE(QFileInfo(path("folder.xyz")).isDir());

    // write-protected: No to the second question keeps the file
    writeFile(path("old.xyz"), "old");
    QFile::setPermissions(path("old.xyz"), QFileDevice::ReadOwner);
    m_texts.clear();
    m_steps = {{path("old.xyz")}, {}};
    m_answers = {IDYES, IDNO};
    EXPECT_EQ(m_doc->promptScanPointExport(nullptr, nullptr, false, true, 0), 22);
    ASSERT_EQ(m_texts.size(), 2u);
    EXPECT_TRUE(m_texts[1].startsWith(QStringLiteral("File is write protected.")));
    EXPECT_EQ(bytesOf(path("old.xyz")), "old");
}

// Take selection ticked without a 2-D selection: Yes exports the full scan
// and stores the flag off; No shows the dialog again.
TEST_F(AppDocExportFixture, TakeSelectionWithoutSelection)
{
    useFormat(ExportXYZ, true);
    m_steps = {{path("sel")}, {path("sel")}};
    m_answers = {IDNO, IDYES};
    ASSERT_EQ(m_doc->promptScanPointExport(nullptr, nullptr, false, true, 0), 0);
    EXPECT_EQ(m_dialogs, 2);
    ASSERT_EQ(m_texts.size(), 2u);
    EXPECT_TRUE(m_texts[0].startsWith(QStringLiteral("Take selection was activated")));
    EXPECT_FALSE(m_app->getExportSettings().useSelection);
    ASSERT_TRUE(m_doc->exportScanPoints(String(path("sel.xyz"))));
    EXPECT_EQ(lineCount(path("sel.xyz")), 12);
}

// The commands: Export through the dialog; Direct Export without a stored
// name opens the dialog, with one it writes at once and leaves the export
// path empty; a failed write keeps the old file, is reported and keeps the
// export path.
TEST_F(AppDocExportFixture, CommandsAndAFailedWrite)
{
    useFormat(ExportPTS);
    m_steps = {{}};
    ASSERT_TRUE(runCommand(u"Model:Export2"));
    EXPECT_EQ(m_dialogs, 1) << "no stored name: the dialog";

    m_steps = {{path("cmd")}};
    ASSERT_TRUE(runCommand(u"Model:Export"));
    EXPECT_EQ(lineCount(path("cmd.pts")), 13);
    EXPECT_EQ(m_doc->getExportPath().toQString(), path("cmd.pts"));

    writeFile(path("cmd.pts"), "old");
    std::vector<QString> reported;
    ExceptionManager::the().setReporter([&](const ExceptionList &list) {
        for (const auto &e : list)
            reported.push_back(e->getInfo().toQString() + QLatin1Char(' ') + e->getInfo2().toQString());
    });
    setSafeFileWriteLimitForTest(20); // the disk fills up
    ASSERT_TRUE(runCommand(u"Model:Export2"));
    setSafeFileWriteLimitForTest(0);
    ExceptionManager::the().setReporter(nullptr);
    EXPECT_EQ(m_dialogs, 2) << "a stored name: no dialog";
    EXPECT_EQ(bytesOf(path("cmd.pts")), "old");
    ASSERT_EQ(reported.size(), 1u) << "the failure is reported when the export ends";
    EXPECT_TRUE(reported[0].startsWith(path("cmd.pts"))) << reported[0].toStdString();
    EXPECT_TRUE(reported[0].contains(QStringLiteral("No space left"))) << reported[0].toStdString();
    EXPECT_EQ(m_doc->getExportPath().toQString(), path("cmd.pts"));

    ASSERT_TRUE(runCommand(u"Model:Export2"));
    EXPECT_EQ(lineCount(path("cmd.pts")), 13);
    EXPECT_TRUE(m_doc->getExportPath().isEmpty()) << "a direct export leaves no export path";
}

TEST_F(AppDocExportFixture, NothingToExportAndTheBatchExport)
{
    {
        SmartPtr<ModelContext> ctx = Models::instance()->context(m_doc->contextId());
        AllocMain lock(true, ctx);
        ctx->setActiveScan(nullptr);
    }
    ASSERT_TRUE(runCommand(u"Model:Export"));
    EXPECT_EQ(m_dialogs, 0);
    ASSERT_EQ(m_texts.size(), 1u);
    EXPECT_EQ(m_texts[0], QStringLiteral("Export scan points: Nothing  to export - please load a scan."));

    // the batch export writes XYZ beside the workspace and leaves the record as it was
    {
        SmartPtr<ModelContext> ctx = Models::instance()->context(m_doc->contextId());
        AllocMain lock(true, ctx);
        ctx->setActiveScan(findScansFolder(*ctx->getRoot(), false)->getChild(0));
    }
    useFormat(ExportIGES);
    ExportSettings stored = m_app->getExportSettings();
    stored.fileName = String(path("unrelated.igs"));
    m_app->setExportSettings(stored);
    m_doc->SetPathName(String(path("site.kvw")));
    ASSERT_TRUE(m_doc->exportXYZBesideWorkspace());
    EXPECT_EQ(lineCount(path("site.xyz")), 12);
    EXPECT_FALSE(QFile::exists(path("unrelated.igs")));
    EXPECT_TRUE(m_app->getExportSettings() == stored);
}

// The scan active when the user asked is exported, though the active scan
// goes while the dialog runs (the focus left the view that made it active).
// Direct Export with nothing active or selected says there is nothing to
// export. The batch export takes the only scan of a workspace, and with two
// scans and none chosen answers why it wrote nothing.
TEST_F(AppDocExportFixture, TheScanOfTheAskingMomentAndNothingToExport)
{
    SmartPtr<ModelContext> ctx = Models::instance()->context(m_doc->contextId());
    useFormat(ExportXYZ);
    // The dialog takes the focus as it is shown: the active scan goes.
    struct FocusLeaves : QObject
    {
        SmartPtr<ModelContext> ctx;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show && qobject_cast<DlgExport *>(o)) {
                AllocMain lock(true, ctx);
                ctx->setActiveScan(nullptr);
            }
            return false;
        }
    } focusLeaves;
    focusLeaves.ctx = ctx;
    qApp->installEventFilter(&focusLeaves);
    m_steps = {{path("asked")}};
    ASSERT_TRUE(runCommand(u"Model:Export"));
    qApp->removeEventFilter(&focusLeaves);
    {
        AllocMain lock(true, ctx);
        EXPECT_EQ(ctx->getActiveScan(), nullptr);
    }
    EXPECT_EQ(lineCount(path("asked.xyz")), 12);
    EXPECT_TRUE(m_texts.empty());

    // A stored name, nothing active or selected: no dialog, the reason.
    ExportSettings s = m_app->getExportSettings();
    s.fileName = String(path("direct.xyz"));
    m_app->setExportSettings(s);
    ASSERT_TRUE(runCommand(u"Model:Export2"));
    EXPECT_FALSE(QFile::exists(path("direct.xyz")));
    ASSERT_EQ(m_texts.size(), 1u);
    EXPECT_EQ(m_texts[0], QStringLiteral("Export scan points: Nothing  to export - please load a scan."));

    String why;
    ASSERT_TRUE(m_doc->exportXYZTo(String(path("only.xyz")), &why));
    EXPECT_EQ(lineCount(path("only.xyz")), 12);
    {
        AllocMain lock(true, ctx);
        SmartPtr<PtSetObject> second(new PtSetObject(String(u"Second")));
        findScansFolder(*ctx->getRoot(), true)->addChild(second.get());
    }
    EXPECT_FALSE(m_doc->exportXYZTo(String(path("two.xyz")), &why));
    EXPECT_FALSE(QFile::exists(path("two.xyz")));
    EXPECT_TRUE(why.toQString().contains(QStringLiteral("Nothing  to export"))) << why.toUtf8();
}
