// The "FrontEnd" entry of a workspace file: the open 2-D scan views are saved
// with their frames and reopened by the next load, the active one active;
// foreign headers, newer programs and placements off the screen.
#include <app/App.h>
#include <document/AppDoc.h>
#include <document/FrontEndEntry.h>
#include <frame/ChildFrm.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>

#include <zybase/Version.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/KvsWriter.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ZipArchive.h>
#include <zylib/storage/ZipExtStream.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/ui/ProgressBar.h>
#include <zylib/ui/ViewParam.h>
#include <zylib/ui/VisibilityManager.h>

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tests/SuiteApp.h>
#include <zytest/EventLoopWait.h>

#include <sstream>

using namespace Zy;

namespace {

using suiteapp::waitFor;

class FrontEndTest : public suiteapp::FrameSuite
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        FrameSuite::SetUp();
        if (HasFatalFailure())
            return;
        frame->resize(1000, 800);
        frame->setMdiTabs(false);
    }
    void TearDown() override
    {
        FrameSuite::TearDown();
        theApp().setIgnoreModelVersion(false);
    }
    // A scan of a small scan file of its own.
    void addScan(const char16_t *name)
    {
        const QString file = path(QString::fromUtf16(name) + QStringLiteral(".kvs"));
        KvsHeader h;
        h.fields = FieldDistance | FieldIntensity;
        h.pointsPerLine = 3;
        h.plannedLines = 4;
        h.rowStartAngle = 0.1;
        h.rowEndAngle = 1.0;
        h.colEndAngle = 1.0;
        KvsWriter w;
        w.open(file.toStdString(), h);
        std::vector<std::int32_t> d(3, 1000);
        std::vector<std::uint16_t> in(3, 500);
        for (int l = 0; l < 4; ++l) {
            KvsLine line;
            line.lineNumber = l;
            line.horizontal1 = 0.25 * l;
            line.rowStartAngle = h.rowStartAngle;
            line.rowEndAngle = h.rowEndAngle;
            line.count = 3;
            line.distance = d.data();
            line.intensity = in.data();
            w.appendLine(line);
        }
        w.close();
        AllocMain lock(Models::instance()->context().get());
        SmartPtr<PtSetObject> scan(new PtSetObject(String(name)));
        scan->setFilePath(String(file));
        Models::instance()->theRoot()->addChild(scan.get());
    }
    SmartPtr<PtSetObject> scanNamed(const char16_t *name)
    {
        return SmartPtr<PtSetObject>(
            dynamic_cast<PtSetObject *>(Models::instance()->theRoot()->findChild(String(name), true)));
    }
    QMdiSubWindow *childOf(BaseViewer *v)
    {
        BaseFrame *f = v && v->getWindow() ? BaseFrame::getFrameOf(v->getWindow()) : nullptr;
        return f ? qobject_cast<QMdiSubWindow *>(f->getFrameWindow()) : nullptr;
    }
    std::vector<CAppView *> scanViews()
    {
        std::vector<CAppView *> views;
        for (BaseViewer *v : BaseViewer::viewerList())
            if (auto *view = classCast<CAppView>(v))
                views.push_back(view);
        return views;
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Rewrites the entry of a saved workspace with `text`.
    void replaceEntry(const QString &file, const std::string &text)
    {
        ZipExtOStream out;
        ASSERT_TRUE(out.open(String(file), String(u"FrontEnd")));
        out << text;
        ASSERT_TRUE(out.close());
    }
    // Reads the entry as a load does, into the open workspace's root.
    int readEntry(const QString &file)
    {
        const StorageRecord record{String(file), String(u"ws.kvw"), String(u"FrontEnd")};
        return theApp().findWorkspaceDocument()->readFrontEnd(record, Models::instance()->theRoot(),
                                                              theApp().getIgnoreModelVersion(), nullptr);
    }

    QTemporaryDir m_dir;
};

} // namespace

// Two scan views, one normal and one maximised, the normal one active, and a
// picture-less empty view set: saved, the views closed, the file opened
// again: both views are back in their places, the active one active.
TEST_F(FrontEndTest, TwoViewsAndTheirFramesComeBack)
{
    addScan(u"North");
    addScan(u"South");
    BaseViewer *south = theApp().createView2d(scanNamed(u"South"));
    BaseViewer *north = theApp().createView2d(scanNamed(u"North"));
    QMdiSubWindow *southFrame = childOf(south), *northFrame = childOf(north);
    ASSERT_TRUE(southFrame && northFrame);
    southFrame->showNormal();
    southFrame->setGeometry(30, 40, 320, 240);
    northFrame->showNormal();
    northFrame->setGeometry(200, 100, 400, 300);
    frame->mdiArea()->setActiveSubWindow(southFrame);
    ASSERT_TRUE(waitFor([&] { return frame->mdiArea()->activeSubWindow() == southFrame; }));
    if (auto *vis = dynamic_cast<CanvasViewer *>(south)->getVisibilityManager())
        vis->setCamerasVisible(false);

    const QString file = path(QStringLiteral("views.kvw"));
    theApp().findWorkspaceDocument()->SetPathName(String(file), false);
    ASSERT_EQ(ModelStorage(false).saveModel(String(file), Models::instance()->theRoot(), true), 0);

    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-l"), file});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_TRUE(unzip.readAllStandardOutput().contains("FrontEnd"));

    frame->closeAllViewers();
    ASSERT_TRUE(waitFor([&] { return scanViews().empty(); }));
    suiteapp::forgetWorkspaceChanges(); // saved behind the document
    theApp().OnFileNew();
    ASSERT_NE(theApp().OpenDocumentFile(String(file)), nullptr);
    ASSERT_TRUE(waitFor([&] { return scanViews().size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return getDelayedOperations().pendingCount() == 0; }));

    for (CAppView *v : scanViews()) {
        const String name = v->getObject() ? v->getObject()->getName() : String();
        QMdiSubWindow *child = childOf(v);
        ASSERT_NE(child, nullptr);
        if (name == String(u"South")) {
            EXPECT_EQ(child->geometry(), QRect(30, 40, 320, 240));
            EXPECT_EQ(frame->mdiArea()->activeSubWindow(), child);
            auto *vis = v->getVisibilityManager();
            ASSERT_NE(vis, nullptr);
            EXPECT_FALSE(vis->getCamerasVisible());
        } else {
            EXPECT_EQ(name, String(u"North"));
            EXPECT_EQ(child->geometry(), QRect(200, 100, 400, 300));
        }
    }
}

// A load long enough for its progress window lets the user-interface queue
// run while the file is still read (a busy machine, a large workspace):
// the views still come back, into the workspace the file opened.
TEST_F(FrontEndTest, ViewsComeBackWhenTheLoadShowsItsProgress)
{
    addScan(u"North");
    addScan(u"South");
    theApp().createView2d(scanNamed(u"South"));
    theApp().createView2d(scanNamed(u"North"));
    const QString file = path(QStringLiteral("progress.kvw"));
    theApp().findWorkspaceDocument()->SetPathName(String(file), false);
    ASSERT_EQ(ModelStorage(false).saveModel(String(file), Models::instance()->theRoot(), true), 0);
    frame->closeAllViewers();
    ASSERT_TRUE(waitFor([&] { return scanViews().empty(); }));
    suiteapp::forgetWorkspaceChanges(); // saved behind the document
    theApp().OnFileNew();

    // The window shows at the load's first step, and each step lets events through.
    const int delay = ProgressBar::showDelay();
    ProgressBar::setShowDelay(0);
    CAppDoc *doc = theApp().OpenDocumentFile(String(file));
    ProgressBar::setShowDelay(delay);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(waitFor([&] { return scanViews().size() == 2; }));
    AllocMain lock(true, Models::instance()->context());
    for (CAppView *v : scanViews()) {
        ASSERT_NE(v->getObject(), nullptr);
        EXPECT_EQ(v->getObject()->getRootObject(), Models::instance()->theRoot()) << "a view of the opened workspace";
    }
}

// Views opened the usual way come maximised; making another one active
// leaves the first one behind it at its normal size. Saved and opened again,
// neither comes back as a small window: each is maximised or at least three
// quarters of the workspace area.
TEST_F(FrontEndTest, ViewsBehindAMaximisedOneKeepARealSize)
{
    addScan(u"North");
    addScan(u"South");
    BaseViewer *south = theApp().createView2d(scanNamed(u"South"));
    BaseViewer *north = theApp().createView2d(scanNamed(u"North"));
    QMdiSubWindow *southFrame = childOf(south), *northFrame = childOf(north);
    ASSERT_TRUE(southFrame && northFrame);
    frame->mdiArea()->setActiveSubWindow(northFrame);
    ASSERT_TRUE(waitFor([&] { return frame->mdiArea()->activeSubWindow() == northFrame; }));
    ASSERT_TRUE(northFrame->isMaximized());

    const QString file = path(QStringLiteral("maximised.kvw"));
    theApp().findWorkspaceDocument()->SetPathName(String(file), false);
    ASSERT_EQ(ModelStorage(false).saveModel(String(file), Models::instance()->theRoot(), true), 0);
    frame->closeAllViewers();
    ASSERT_TRUE(waitFor([&] { return scanViews().empty(); }));
    suiteapp::forgetWorkspaceChanges(); // saved behind the document
    theApp().OnFileNew();
    ASSERT_NE(theApp().OpenDocumentFile(String(file)), nullptr);
    ASSERT_TRUE(waitFor([&] { return scanViews().size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return getDelayedOperations().pendingCount() == 0; }));
    const QSize area = frame->mdiArea()->viewport()->size();
    for (CAppView *v : scanViews()) {
        QMdiSubWindow *child = childOf(v);
        ASSERT_NE(child, nullptr);
        const QSize normal = child->isMaximized() ? area : child->size();
        EXPECT_GE(normal.width(), area.width() * 3 / 4 - 1) << v->getObject()->getName().toUtf8();
        EXPECT_GE(normal.height(), area.height() * 3 / 4 - 1) << v->getObject()->getName().toUtf8();
    }
}

// Header and version checks: absent entry 0, header in other letter case 11,
// a newer program 19 (reported with the file and its version) unless the
// version check is off, a later patch level is read.
TEST_F(FrontEndTest, HeaderAndVersionChecks)
{
    const QString file = path(QStringLiteral("checks.kvw"));
    // Saved while no application is installed: no entry is written.
    Models::instance()->setAppInterface(nullptr);
    const int saved = ModelStorage(false).saveModel(String(file), Models::instance()->theRoot(), true);
    Models::instance()->setAppInterface(&theApp());
    ASSERT_EQ(saved, 0);
    EXPECT_EQ(readEntry(file), 0); // older files: no entry

    const VersionNum v = Version::current();
    const auto entry = [](const std::string &header, const VersionNum &version) {
        return "\"" + header + "\"\n\"" + version.toString().toUtf8() + "\"\nObject \"Views\" {\n}\n";
    };
    const VersionNum newer(v.major() + 1, 0);
    const VersionNum patched(v.major(), v.minor(), v.revision(), uint16_t(v.patchLevel() + 5));
    struct Case {
        const char *what;
        std::string text;
        bool ignoreVersion;
        int code;
        int exceptions;
    } cases[] = {
        {"this program", entry(FrontEndEntry::kHeader, v), false, 0, 0},
        {"header in other case", entry("/** ZYPLOVA: Front End **/", v), false, 11, 0},
        {"no header", "Object \"Views\" {\n}\n", false, 11, 0},
        {"a newer program", entry(FrontEndEntry::kHeader, newer), false, 19, 1},
        {"a newer program, check off", entry(FrontEndEntry::kHeader, newer), true, 0, 0},
        {"a later patch level", entry(FrontEndEntry::kHeader, patched), false, 0, 0},
        {"views cut short", entry(FrontEndEntry::kHeader, v).substr(0, entry(FrontEndEntry::kHeader, v).size() - 2),
         false, 31, 0},
    };
    RootObject *root = Models::instance()->theRoot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        replaceEntry(file, c.text);
        root->clearExceptions();
        theApp().setIgnoreModelVersion(c.ignoreVersion);
        const int children = root->numChildren();
        EXPECT_EQ(readEntry(file), c.code);
        EXPECT_EQ(root->numChildren(), children);
        EXPECT_EQ(root->getNumExceptions(), c.exceptions);
    }
}

// An entry that is there but cannot be read (its bytes fail their checksum)
// leaves the views out and tells the workspace why; the load goes on.
TEST_F(FrontEndTest, AnEntryThatCannotBeReadIsToldAndTheWorkspaceOpens)
{
    const QString file = path(QStringLiteral("damaged.kvw"));
    Models::instance()->setAppInterface(nullptr);
    const int saved = ModelStorage(false).saveModel(String(file), Models::instance()->theRoot(), true);
    Models::instance()->setAppInterface(&theApp());
    ASSERT_EQ(saved, 0);
    const QByteArray views(4000, 'v');
    {
        ZipExtOStream out(String::NIL, String::NIL, 0); // stored: its bytes are in the file as they are
        ASSERT_TRUE(out.open(String(file), String(u"FrontEnd")));
        out << "\"" << FrontEndEntry::kHeader << "\"\n" << views.constData();
        ASSERT_TRUE(out.close());
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(views);
    ASSERT_GE(at, 0);
    bytes[at + 100] = 'w';
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();

    RootObject *root = Models::instance()->theRoot();
    root->clearExceptions();
    const int children = root->numChildren();
    EXPECT_EQ(readEntry(file), 0);
    EXPECT_EQ(root->numChildren(), children);
    ASSERT_EQ(root->getNumExceptions(), 1);
    const std::string said = root->getException(0)->getText().toUtf8();
    EXPECT_NE(said.find("FrontEnd"), std::string::npos) << said;
    EXPECT_NE(said.find("its views are not restored"), std::string::npos) << said;
}

// Placements read from a file are kept on the workspace area: a frame far
// off and larger than the area is moved and cut to fit.
TEST_F(FrontEndTest, PlacementsOffTheAreaAreClamped)
{
    addScan(u"North");
    auto param = SmartPtr<ViewParam>(new ViewParam);
    param->init();
    param->attr<StringAttr>(ViewParam::AttrScanName)->setValue(String(u"North"));
    const std::pair<int, int> values[] = {{ViewParam::AttrWidth, 50000}, {ViewParam::AttrHeight, 200},
                                          {ViewParam::AttrLeft, -90000}, {ViewParam::AttrTop, 70000},
                                          {ViewParam::AttrShowCommand, ViewParam::ShowNormal}};
    for (auto [n, value] : values)
        param->attr<IntAttr>(n)->setValue(value);
    BaseViewer *v = theApp().restoreView2d(scanNamed(u"North"), param.get());
    QMdiSubWindow *child = childOf(v);
    ASSERT_NE(child, nullptr);
    const QRect area(QPoint(0, 0), frame->mdiArea()->viewport()->size());
    EXPECT_TRUE(area.contains(child->geometry())) << child->geometry().x() << "," << child->geometry().y();
    EXPECT_EQ(child->geometry().width(), area.width());
    EXPECT_EQ(child->geometry().height(), 200);
}

// A workspace with no 2-D scan view writes the header, the version and an
// empty "Views" object that reads back.
TEST(FrontEndEntryText, EmptyViewsRoundTrip)
{
    std::ostringstream out;
    EXPECT_EQ(FrontEndEntry::write(out, *FrontEndEntry::newViews()), 0);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("\"/** Zyplova: Front End **/\"\n", 0), 0u) << text;
    EXPECT_NE(text.find("Object \"Views\""), std::string::npos) << text;
    std::istringstream in(text);
    SmartPtr<RootObject> root(new RootObject);
    root->init();
    EXPECT_EQ(FrontEndEntry::read(in, root.get(), String(u"x.kvw"), false), 0);
    EXPECT_EQ(root->numChildren(), 0);
}

// Views nested beyond any real entry are refused, not followed down the
// stack: the workspace is told so and keeps nothing of them; up to the limit
// they read.
TEST(FrontEndEntryText, DeeplyNestedViewsAreRefusedAndTheWorkspaceIsTold)
{
    for (const int depth : {10, 60'000}) {
        SCOPED_TRACE(depth);
        std::string text = "\"" + std::string(FrontEndEntry::kHeader) + "\"\n\"4.8.0.0\"\nObject \"Views\" {";
        for (int i = 0; i < depth; ++i)
            text += "\nObject \"v\" {";
        text += std::string(std::size_t(depth) + 1, '}');
        std::istringstream in(text);
        SmartPtr<RootObject> root(new RootObject);
        root->init();
        const int r = FrontEndEntry::read(in, root.get(), String(u"x.kvw"), false);
        EXPECT_EQ(root->numChildren(), 0);
        if (depth < 100) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(root->getNumExceptions(), 0);
            continue;
        }
        EXPECT_NE(r, 0);
        ASSERT_EQ(root->getNumExceptions(), 1);
        EXPECT_NE(root->getException(0)->getText().toUtf8().find("nested too deeply"), std::string::npos)
            << root->getException(0)->getText().toUtf8();
    }
}

// What the entry keeps after the views: the tree's selection in its order
// and the active scan, as paths of names. Entries without them (older
// programs), items of a later program and a damaged tail read as far as
// they make sense; the views are read in every case.
TEST(FrontEndEntryText, SelectionAndActiveScanAfterTheViews)
{
    using FrontEndEntry::Kept;
    using FrontEndEntry::ObjectPath;
    const ObjectPath north{String(u"Scans"), String(u"Cluster \"1\""), String(u"North")};
    const ObjectPath picture{String(u"Pictures"), String(u"photo")};
    Kept kept;
    kept.selection = {north, picture};
    kept.activeScan = north;
    std::ostringstream out;
    ASSERT_EQ(FrontEndEntry::write(out, *FrontEndEntry::newViews(), kept), 0);
    const std::string written = out.str();
    const std::string views = written.substr(0, written.find("Selected"));

    struct Case {
        const char *what;
        std::string text;
        std::vector<ObjectPath> selection;
        ObjectPath active;
    } cases[] = {
        {"as written", written, {north, picture}, north},
        {"an older entry", views, {}, {}},
        {"an item of a later program", views + "Layers { \"a\" { 1 2 } }\nActiveScan { \"Pictures\" \"photo\" }\n",
         {}, picture},
        {"a path cut short", views + "Selected { \"Pictures\" \"photo\" }\nSelected { \"Scans\"", {picture}, {}},
        {"an empty path", views + "Selected { }\nActiveScan { \"Scans\" }\n", {}, {}},
        {"a bare word in a path", views + "Selected { Scans }\nActiveScan { \"Scans\" }\n", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        SmartPtr<RootObject> root(new RootObject);
        root->init();
        Kept read;
        EXPECT_EQ(FrontEndEntry::read(in, root.get(), String(u"x.kvw"), false, &read), 0);
        EXPECT_EQ(read.selection, c.selection);
        EXPECT_EQ(read.activeScan, c.active);
        EXPECT_EQ(root->numChildren(), 0);
    }
}

// Saved with objects selected in the tree and a scan active, the workspace
// opens with the same selection; an object's path finds it again, and a
// path that names nothing finds nothing.
TEST_F(FrontEndTest, TheTreeSelectionComesBack)
{
    addScan(u"North");
    addScan(u"South");
    addScan(u"West");
    RootObject *root = Models::instance()->theRoot();
    {
        AllocMain lock(true, Models::instance()->context());
        root->getCurrentSelection().set({SmartPtr<Object>(scanNamed(u"West").get()), SmartPtr<Object>(scanNamed(u"North").get())});
        Models::instance()->context()->setActiveScan(scanNamed(u"South").get());
    }
    const QString file = path(QStringLiteral("selected.kvw"));
    theApp().findWorkspaceDocument()->SetPathName(String(file), false);
    ASSERT_EQ(ModelStorage(false).saveModel(String(file), root, true), 0);

    suiteapp::forgetWorkspaceChanges(); // saved behind the document
    theApp().OnFileNew();
    ASSERT_NE(theApp().OpenDocumentFile(String(file)), nullptr);
    AllocMain lock(true, Models::instance()->context());
    root = Models::instance()->theRoot();
    std::vector<String> selected;
    for (const SmartPtr<Object> &o : root->getCurrentSelection().objects())
        selected.push_back(o->getName());
    EXPECT_EQ(selected, (std::vector<String>{String(u"West"), String(u"North")}));
    EXPECT_EQ(FrontEndEntry::resolve(*root, FrontEndEntry::pathOf(*scanNamed(u"South"), *root)),
              scanNamed(u"South").get());
    EXPECT_EQ(FrontEndEntry::resolve(*root, {String(u"South"), String(u"Nothing")}), nullptr);
    EXPECT_EQ(FrontEndEntry::resolve(*root, {}), nullptr);
}
