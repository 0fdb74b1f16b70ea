// The object tree view in a real main frame: rows of a workspace, clicks and
// selection runs, double-clicks, context menus, rename, drags, locate and
// the refresh after model changes.
#include <app/App.h>
#include <frame/AppTreeView.h>
#include <frame/MainFrm.h>
#include <frame/ViewerPane.h>
#include <frame/ZyTreeDropTarget.h>
#include <view2d/App2dView.h>
#include <dialogs/DlgScanPointFilter.h>

#include <zybase/Module.h>
#include <zybase/ZyClass.h>
#include <zylib/command/ResourceAssembler.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/Action.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Attr.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/AutomaticName.h>
#include <zylib/model/FileSystemObject.h>
#include <zylib/model/Folder.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/Plane.h>
#include <zylib/model/Sphere.h>
#include <zylib/algo/ScanManager.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>
#include <zylib/algo/MeasureObject.h>
#include <zylib/algo/PipeFit.h>
#include <zylib/storage/Picture.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/CellSetSelection.h>
#include <zylib/scan/PtReference.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/app/AppInterface.h>
#include <zylib/ui/DlgBaseBlockLift.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/DataExchange.h>
#include <zylib/ui/DlgObjectProperties.h>
#include <zylib/ui/DragSources.h>
#include <zylib/ui/PromptFilename.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/ui/MeasureObjectHandler.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/ViewParam.h>
#include <zytest/Files.h>

#include <QApplication>
#include <cmath>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QDockWidget>
#include <QDrag>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <tests/SuiteApp.h>
#include <zytest/EventLoopWait.h>

#include <set>
#include <thread>

using namespace Zy;

namespace {

// The event loop and the user-interface queue run while `cond` is awaited.
template <typename F>
bool waitFor(F cond)
{
    return zytest::waitFor(cond, 10000, [] { getDelayedOperations().processQueue(); });
}

// The action keys written to objects' attribute 1 by double-clicks.
std::vector<std::pair<String, int>> g_opened;
int recordOpen(int key, Object &obj)
{
    g_opened.emplace_back(obj.getName(), key);
    return Action::Done;
}
// The test's own reactions to the open keys, for every object: while they
// are registered they decide, not the framework's view-opening fallbacks.
struct RecordOpenKeys {
    ActionRegistration open15{AttrStrings::Open, Object::Class(),
                              [](Object &o, Attribute &, Observer *) { return recordOpen(AttrStrings::Open, o); }};
    ActionRegistration open50{AttrStrings::OpenObject, Object::Class(), [](Object &o, Attribute &, Observer *) {
                                  return recordOpen(AttrStrings::OpenObject, o);
                              }};
};

// Once started, notes the item texts of the next popup menu and closes it,
// as a user who looks and then presses Esc.
struct PopupCloser {
    PopupCloser()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!popup)
                return;
            for (QAction *a : popup->actions())
                if (!a->isSeparator())
                    seen << a->text();
            popup->close();
            timer.stop();
        });
    }
    void start() { timer.start(); }
    QTimer timer;
    QStringList seen;
};

class AppTreeViewTest : public suiteapp::WorkspaceSuite
{
protected:
    void SetUp() override
    {
        WorkspaceSuite::SetUp();
        if (HasFatalFailure())
            return;
        {
            AllocMain lock(ctx.get());
            scans = new PtSetFolder(u"Scans");
            root->addChild(scans.get());
            for (const char16_t *n : {u"S1", u"S2", u"S3", u"S4", u"S5"}) {
                SmartPtr<PtSetObject> s(new PtSetObject(String(n)));
                scans->addChild(s.get());
            }
            pic = new Picture(u"P1");
            scans->getChild(0)->addChild(pic.get());
            folder = new Folder(u"Things");
            root->addChild(folder.get());
            ctx->setModified(false);
        }
        frame = suiteapp::showMainFrame();
        ASSERT_NE(frame, nullptr);
        tree = new CAppTreeView;
        tree->setViewerRole(BaseWindowDef::RoleWorkspaceTree);
        ASSERT_EQ(frame->createViewerPane(QStringLiteral("Structure"), tree.get()), 1);
        ASSERT_TRUE(tree->isCreated());
        ctrl = tree->treeCtrl();
        ASSERT_NE(ctrl, nullptr);
        ctrl->parentWidget()->resize(300, 400);
    }
    void TearDown() override
    {
        frame->closeAllViewers();
        tree = nullptr;
        theApp().setMainWnd(nullptr);
        delete frame;
        QCoreApplication::processEvents();
    }

    void init() { tree->initTree(root, nullptr, true); }
    QModelIndex rowOf(Object *o) const
    {
        TreeLinkedObject *t = TreeLinkedObject::treeObject(o, tree->treeModel());
        return t ? t->getItem() : QModelIndex();
    }
    // A right click on `row`'s label, then `path` chosen in its menu (once the
    // rows are where the last change put them); whether the item was enabled.
    bool runRowMenu(Object *row, const QStringList &path);
    QPoint labelPoint(Object *o) const
    {
        const QRect r = ctrl->visualRect(rowOf(o));
        return QPoint(r.left() + 26, r.center().y());
    }
    QString selection() const
    {
        AllocMain lock(ctx.get());
        QStringList names;
        for (const auto &o : root->getCurrentSelection().objects())
            names << o->getName().toQString();
        return names.join(u',');
    }
    QString ranges() const
    {
        QStringList out;
        for (const SelectionRange &r : tree->selectionRanges()) {
            auto name = [](const QModelIndex &i) { return i.data().toString(); };
            out << name(r.first()) + QStringLiteral("..") + name(r.last());
        }
        return out.join(u' ');
    }
    Object *scan(int i) const { return scans->getChild(i); }

    SmartPtr<PtSetFolder> scans;
    SmartPtr<Picture> pic;
    SmartPtr<Folder> folder;
    CMainFrame *frame = nullptr;
    SmartPtr<CAppTreeView> tree;
    CAppTreeCtrl *ctrl = nullptr;
};

} // namespace

TEST_F(AppTreeViewTest, EmptyTreeThenRootScanFoldersOpenAndTitle)
{
    auto *pane = qobject_cast<QDockWidget *>(ctrl->parentWidget());
    ASSERT_NE(pane, nullptr);
    TreeObjectModel *model = tree->treeModel();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex unloaded = model->index(0, 0);
    EXPECT_EQ(unloaded.data().toString(), QStringLiteral("Unloaded"));
    EXPECT_TRUE(unloaded.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(TreeObject::itemToObject(unloaded), nullptr);

    init();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Workspace"));
    EXPECT_TRUE(ctrl->isExpanded(model->index(0, 0)));
    EXPECT_TRUE(ctrl->isExpanded(rowOf(scans.get())));
    EXPECT_FALSE(ctrl->isExpanded(rowOf(folder.get())));
    EXPECT_FALSE(ctrl->isExpanded(rowOf(scan(0))));
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Structure"));
    EXPECT_EQ(tree->getObject(), root);
    // Images come from the strips, one icon per row.
    EXPECT_EQ(tree->typeImages().size(), QSize(784, 16));
    EXPECT_EQ(tree->stateImages().size(), QSize(152, 16));
    EXPECT_FALSE(tree->rowIcon(3, 2, 1).isNull());

    // A second initTree refreshes; it does not rebind.
    TreeObject *top = TreeObject::treeRoot(model);
    tree->initTree(folder.get(), nullptr, false);
    EXPECT_EQ(TreeObject::treeRoot(model), top);
    EXPECT_EQ(tree->getObject(), root);
}

TEST_F(AppTreeViewTest, RefreshOncePerChangeAndNotWhileHidden)
{
    init();
    ASSERT_NE(tree->getModelChangeMarker(), nullptr);
    QCoreApplication::processEvents();
    tree->onRefreshTimer();
    EXPECT_EQ(tree->getModelChangeMarker()->getValue(), 1);
    {
        AllocMain lock(ctx.get());
        folder->setName(u"Renamed");
    }
    EXPECT_EQ(tree->getModelChangeMarker()->getValue(), 0);
    // The posted refresh event brings the row up to date.
    ASSERT_TRUE(waitFor([&] { return rowOf(folder.get()).data().toString() == QStringLiteral("Renamed"); }));
    EXPECT_EQ(tree->getModelChangeMarker()->getValue(), 1);
    EXPECT_FALSE(tree->onRefreshTimer());

    ctrl->parentWidget()->hide();
    {
        AllocMain lock(ctx.get());
        folder->setName(u"Hidden");
    }
    EXPECT_FALSE(tree->onRefreshTimer());
    EXPECT_EQ(tree->getModelChangeMarker()->getValue(), 1);
    EXPECT_EQ(rowOf(folder.get()).data().toString(), QStringLiteral("Renamed"));
}

TEST_F(AppTreeViewTest, ClickRules)
{
    init();
    ctrl->setFocus();
    QCoreApplication::processEvents();
    struct Step {
        const char *what;
        int target; // scan index; -1: the folder "Things"; -2: blank area right of S1
        Qt::KeyboardModifiers mods;
        const char *selection;
        const char *ranges;
    };
    const Step steps[] = {
        {"plain click", 0, Qt::NoModifier, "S1", "S1..S1"},
        {"ctrl click a sibling", 2, Qt::ControlModifier, "S1,S3", "S1..S1 S3..S3"},
        {"plain click on an unselected row", 1, Qt::NoModifier, "S2", "S2..S2"},
        {"shift click below the caret", 3, Qt::ShiftModifier, "S2,S3,S4", "S2..S4"},
        {"ctrl click inside the run splits it", 2, Qt::ControlModifier, "S2,S4", "S2..S2 S4..S4"},
        {"ctrl+shift click replaces", 4, Qt::ControlModifier | Qt::ShiftModifier, "S5", "S5..S5"},
        {"shift click on the caret changes nothing", 4, Qt::ShiftModifier, "S5", "S5..S5"},
        {"shift click above runs to the anchor", 2, Qt::ShiftModifier, "S3,S4,S5", "S3..S5"},
        {"shift click under another parent acts as a plain click", -1, Qt::ShiftModifier, "Things", "Things..Things"},
        {"ctrl click under another parent toggles in", 0, Qt::ControlModifier, "Things,S1", "S1..S1"},
        {"blank area right of a row empties", -2, Qt::NoModifier, "", ""},
    };
    for (const Step &s : steps) {
        QPoint p;
        if (s.target == -2) {
            const QRect r = ctrl->visualRect(rowOf(scan(0)));
            p = QPoint(ctrl->viewport()->width() - 5, r.center().y());
        } else {
            p = labelPoint(s.target == -1 ? static_cast<Object *>(folder.get()) : scan(s.target));
        }
        QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, s.mods, p);
        EXPECT_EQ(selection(), QLatin1String(s.selection)) << s.what;
        EXPECT_EQ(ranges(), QLatin1String(s.ranges)) << s.what;
        // Qt's selection mirrors the framework's.
        EXPECT_EQ(ctrl->selectionModel()->selectedRows().size(),
                  QString::fromLatin1(s.selection).isEmpty() ? 0 : QString::fromLatin1(s.selection).count(u',') + 1)
            << s.what;
    }
}

TEST_F(AppTreeViewTest, RunsSurviveRowsThatAModelChangeRemoved)
{
    init();
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(scan(1)));
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::ShiftModifier, labelPoint(scan(3)));
    ASSERT_EQ(ranges(), QStringLiteral("S2..S4"));
    SmartPtr<Object> gone(scan(3));
    {
        AllocMain lock(ctx.get());
        gone->remove();
    }
    ASSERT_TRUE(waitFor([&] { return !rowOf(gone.get()).isValid(); }));
    // The run's end is gone: the next click drops the run instead of walking it.
    EXPECT_FALSE(tree->selectionRanges().front().isValid());
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::ControlModifier, labelPoint(scan(2)));
    EXPECT_EQ(ranges(), QStringLiteral("S3..S3"));
    EXPECT_FALSE(selection().contains(u"S3"));
}

TEST_F(AppTreeViewTest, DoubleClickWritesTheOpenKeys)
{
    RecordOpenKeys recording;
    init();
    const auto tabs = frame->mdiArea()->subWindowList().size();
    ctrl->expand(rowOf(scan(0)));
    QCoreApplication::processEvents();
    struct Case {
        Object *obj;
        Qt::KeyboardModifiers mods;
        int key; // 0: nothing written
    } cases[] = {
        {scan(1), Qt::NoModifier, AttrStrings::OpenObject},
        {pic.get(), Qt::NoModifier, AttrStrings::Open},
        {pic.get(), Qt::ShiftModifier, AttrStrings::OpenObject},
        {root, Qt::NoModifier, 0},
    };
    for (const Case &c : cases) {
        g_opened.clear();
        const bool wasExpanded = ctrl->isExpanded(rowOf(c.obj));
        QTest::mouseDClick(ctrl->viewport(), Qt::LeftButton, c.mods, labelPoint(c.obj));
        if (c.key) {
            ASSERT_EQ(g_opened.size(), 1u) << c.obj->getName().toQString().toStdString();
            EXPECT_EQ(g_opened.front().first, c.obj->getName());
            EXPECT_EQ(g_opened.front().second, c.key);
            EXPECT_EQ(ctrl->isExpanded(rowOf(c.obj)), wasExpanded);
        } else {
            EXPECT_TRUE(g_opened.empty());
            EXPECT_NE(ctrl->isExpanded(rowOf(c.obj)), wasExpanded); // the root row only opens or closes
        }
    }
    // The test's reactions decided: the framework opened no view.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), tabs);
}

// Without reactions of its own, the program leaves the open keys to the
// framework: a double-clicked scan opens its 2-D view in a new tab and a
// picture its picture view; double-clicked again, each brings its tab back
// instead of making another. Opening views leaves the workspace unmodified.
TEST_F(AppTreeViewTest, DoubleClickOpensTheViewAndAgainBringsItBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picPath = dir.filePath(QStringLiteral("p1.png"));
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    ASSERT_TRUE(image.save(picPath));
    PointSet *points = new PointSet;
    {
        AllocMain lock(ctx.get());
        pic->setFilePath(String(picPath));
        points->allocate(8, 4, FieldDistance | FieldIntensity);
        for (uint32_t c = 0; c < 8; ++c)
            for (uint32_t r = 0; r < 4; ++r) {
                points->distance(c)[r] = 1000;
                points->intensity(c)[r] = uint16_t(c < 4 ? 100 : 900);
            }
        points->validateData(true);
        static_cast<PtSetObject *>(scan(1))->getScanDataInterf()->setPointSet(points);
        ctx->setModified(false);
    }
    init();
    ctrl->expand(rowOf(scan(0)));
    QCoreApplication::processEvents();
    QMdiArea *mdi = frame->mdiArea();
    const auto tabs0 = mdi->subWindowList().size();
    auto viewIn = [](QMdiSubWindow *tab) -> BaseViewer * {
        for (BaseViewer *v : BaseViewer::getViewerList())
            if (tab && v->getWindow() && tab->isAncestorOf(v->getWindow()))
                return v;
        return nullptr;
    };

    QTest::mouseDClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(scan(1)));
    ASSERT_TRUE(waitFor([&] { return mdi->subWindowList().size() == tabs0 + 1; }));
    QPointer<QMdiSubWindow> scanTab = mdi->subWindowList().last();
    auto *scanView = dynamic_cast<CAppView *>(viewIn(scanTab));
    ASSERT_NE(scanView, nullptr);
    EXPECT_EQ(scanView->shownPointSet(), points);
    EXPECT_EQ(scanTab->windowTitle(), QStringLiteral("S2"));
    // Left half dark, right half bright: the reflectance stretched to grey.
    const QImage shown = scanView->shownImage();
    ASSERT_EQ(shown.size(), QSize(8, 4));
    EXPECT_EQ(qGray(shown.pixel(1, 1)), 0);
    EXPECT_EQ(qGray(shown.pixel(6, 1)), 255);

    QTest::mouseDClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(pic.get()));
    ASSERT_TRUE(waitFor([&] { return mdi->subWindowList().size() == tabs0 + 2; }));
    QPointer<QMdiSubWindow> picTab = mdi->subWindowList().last();
    auto *picView = dynamic_cast<CAppImageView *>(viewIn(picTab));
    ASSERT_NE(picView, nullptr);
    EXPECT_EQ(picView->getPicture(), pic.get());
    EXPECT_EQ(picTab->windowTitle(), QStringLiteral("P1"));
    // The picture of the manual (docs/views.md).
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->grab().save(qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/zyplova-open-views.png")));
    // The picture fills the window's width, aspect kept, centred.
    QWidget *canvas = picView->getWindow();
    canvas->resize(200, 200);
    const QImage grabbed = canvas->grab().toImage();
    EXPECT_EQ(QColor(grabbed.pixel(100, 100)), QColor(200, 30, 40));
    EXPECT_NE(QColor(grabbed.pixel(100, 10)), QColor(200, 30, 40));

    struct Again {
        Object *obj;
        QMdiSubWindow *tab;
    } again[] = {{scan(1), scanTab}, {pic.get(), picTab}, {scan(1), scanTab}};
    for (const Again &a : again) {
        QTest::mouseDClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(a.obj));
        EXPECT_TRUE(waitFor([&] { return mdi->activeSubWindow() == a.tab; }))
            << a.obj->getName().toQString().toStdString();
        EXPECT_EQ(mdi->subWindowList().size(), tabs0 + 2);
    }
    EXPECT_FALSE(ctx->isModified());
    EXPECT_EQ(root->getNumExceptions(), 0);
}

TEST_F(AppTreeViewTest, RightClickInsideAMultiSelectionKeepsItAndTheMenuNamesIt)
{
    init();
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(scan(0)));
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::ControlModifier, labelPoint(scan(1)));
    ASSERT_EQ(selection(), QStringLiteral("S1,S2"));
    PopupCloser closer;
    QStringList &seen = closer.seen;
    closer.start();
    QTest::mouseClick(ctrl->viewport(), Qt::RightButton, Qt::NoModifier, labelPoint(scan(1)));
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    EXPECT_TRUE(seen.contains(QStringLiteral("Delete '2 objects'"))) << seen.join(u'|').toStdString();
    EXPECT_EQ(selection(), QStringLiteral("S1,S2"));

    // A right click on another object makes it the only one.
    seen.clear();
    closer.start();
    QTest::mouseClick(ctrl->viewport(), Qt::RightButton, Qt::NoModifier, labelPoint(scan(3)));
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(selection(), QStringLiteral("S4"));
    EXPECT_TRUE(seen.contains(QStringLiteral("Delete 'S4'"))) << seen.join(u'|').toStdString();
}

TEST_F(AppTreeViewTest, RenameInPlaceEscSameNameAndNewName)
{
    init();
    Command *rename = UIDispatcher::the().getCommand(String(u"Object:Rename"));
    ASSERT_NE(rename, nullptr);
    EXPECT_GT(rename->getID(), 0);
    auto start = [&] {
        QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(folder.get()));
        SmartPtr<StateContext> state(new StateContext(ctx.get()));
        state->setViewers(tree.get());
        state->setSelectedObjects({SmartPtr<Object>(folder.get())});
        ASSERT_EQ(rename->evaluated(state.get()).accessibility, int(Enabled));
        EXPECT_EQ(rename->execute(state.get()).get(), folder.get());
        ASSERT_TRUE(waitFor([&] { return ctrl->editControl() != nullptr; }));
        EXPECT_TRUE(tree->isLabelEditing());
    };
    struct Case {
        const char *typed; // null: Esc
        const char *name;
        bool modified;
    } cases[] = {
        {nullptr, "Things", false},
        {"Things", "Things", false},
        {"Stuff", "Stuff", true},
    };
    for (const Case &c : cases) {
        {
            AllocMain lock(ctx.get());
            ctx->setModified(false);
        }
        start();
        auto *edit = qobject_cast<QLineEdit *>(ctrl->editControl());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QStringLiteral("Things").left(edit->text().size()));
        if (c.typed) {
            edit->setText(QString::fromLatin1(c.typed));
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            edit->setText(QStringLiteral("Cancelled"));
            QTest::keyClick(edit, Qt::Key_Escape);
        }
        ASSERT_TRUE(waitFor([&] { return ctrl->editControl() == nullptr; }));
        EXPECT_FALSE(tree->isLabelEditing());
        AllocMain lock(ctx.get());
        EXPECT_EQ(folder->getName(), String(QString::fromLatin1(c.name))) << (c.typed ? c.typed : "Esc");
        EXPECT_EQ(ctx->isModified(), c.modified) << (c.typed ? c.typed : "Esc");
        if (c.modified)
            folder->setName(u"Things");
    }
}

// A rename through the label editor switches the automatic name off only
// for a registration target that lies in a scan folder; other objects keep
// the mark, and so does an edit that changes nothing.
TEST_F(AppTreeViewTest, RenameKeepsTheUsersNameOfAnAutomaticallyNamedTarget)
{
    const double at[3] = {1, 2, 3};
    SmartPtr<ReferencePoint> target(new ReferencePoint(u"Point 1", at[0], at[1], at[2]));
    SmartPtr<ReferencePoint> same(new ReferencePoint(u"Point 2", at[0], at[1], at[2]));
    SmartPtr<ReferencePoint> outside(new ReferencePoint(u"Point 3", at[0], at[1], at[2]));
    SmartPtr<Folder> plain(new Folder(u"Group 1"));
    {
        AllocMain lock(ctx.get());
        for (Object *o : {(Object *)target.get(), (Object *)same.get(), (Object *)plain.get()}) {
            setAutomaticName(*o, true);
            scan(1)->addChild(o);
        }
        setAutomaticName(*outside, true);
        folder->addChild(outside.get());
    }
    init();
    ctrl->expand(rowOf(scan(1)));
    ctrl->expand(rowOf(folder.get()));
    QCoreApplication::processEvents();
    struct Case {
        const char *what;
        Object *obj;
        const char *typed;
        bool automaticAfter;
    } cases[] = {
        {"target in the scans folder", target.get(), "Corner NE", false},
        {"target, same name", same.get(), "Point 2", true},
        {"target outside any scan folder", outside.get(), "Corner SW", true},
        {"no target", plain.get(), "Group A", true},
    };
    for (const Case &c : cases) {
        const QModelIndex row = rowOf(c.obj);
        ASSERT_TRUE(row.isValid()) << c.what;
        ASSERT_EQ(tree->beginRename(row), 0) << c.what;
        const String typed(QString::fromLatin1(c.typed));
        tree->endRename(row, &typed);
        AllocMain lock(ctx.get());
        EXPECT_EQ(c.obj->getName(), typed) << c.what;
        EXPECT_EQ(hasAutomaticName(*c.obj), c.automaticAfter) << c.what;
    }
}

TEST_F(AppTreeViewTest, RenameEvaluation)
{
    init();
    Command *rename = UIDispatcher::the().getCommand(String(u"Object:Rename"));
    ASSERT_NE(rename, nullptr);
    SmartPtr<Folder> locked(new Folder(u"Locked"));
    {
        AllocMain lock(ctx.get());
        root->addChild(locked.get());
        locked->setObjFlags(Object::Locked);
    }
    tree->onRefreshTimer();
    // States hold their viewers by reference count: viewers live on the heap.
    SmartPtr<BaseViewer> view2d(new BaseViewer(BaseWindowDef::Type2d, BaseWindowDef::Role2dScan));
    SmartPtr<BaseViewer> view3d(new BaseViewer(BaseWindowDef::Type3d, BaseWindowDef::Role3d));
    SmartPtr<CAppTreeView> admin(new CAppTreeView);
    admin->setViewerRole(BaseWindowDef::RoleScannerAdminTree);
    struct Case {
        const char *what;
        BaseViewer *viewer;
        std::vector<Object *> objs;
        int expected;
    } cases[] = {
        {"folder in the workspace tree", tree.get(), {folder.get()}, Enabled},
        {"scan in the workspace tree", tree.get(), {scan(0)}, Disabled},
        {"locked object", tree.get(), {locked.get()}, Disabled},
        {"object without a row", tree.get(), {pic.get()}, Disabled},
        {"2-D view active", view2d.get(), {folder.get()}, NotAvailable},
        {"3-D view active, scan", view3d.get(), {scan(0)}, Disabled},
        {"3-D view active, locked", view3d.get(), {locked.get()}, Disabled},
        {"scanner administration", admin.get(), {folder.get()}, NotAvailable},
        {"no viewer", nullptr, {folder.get()}, NotAvailable},
        {"no object", tree.get(), {}, Disabled},
    };
    for (const Case &c : cases) {
        SmartPtr<StateContext> state(new StateContext(ctx.get()));
        state->setViewers(c.viewer);
        std::vector<SmartPtr<Object>> objs(c.objs.begin(), c.objs.end());
        state->setSelectedObjects(objs);
        EXPECT_EQ(rename->evaluated(state.get()).accessibility, c.expected) << c.what;
    }
    // Labels open only where the command allows it.
    EXPECT_EQ(tree->beginRename(rowOf(folder.get())), 0);
    tree->endRename(rowOf(folder.get()), nullptr);
    EXPECT_EQ(tree->beginRename(rowOf(scan(0))), 1);
}

TEST_F(AppTreeViewTest, EveryObjectMenuItemResolvesToACommandName)
{
    const char *menus[] = {"ROOTOBJECT", "OBJECT", "OBJECT2D", "OBJECT3D", "_3OBJECT", "_3TRANSFORM", "TRANSFORM",
                           "PTSETFOLDER", "PTSETOBJECT", "SCANMANAGER", "PICTURE", "FILEDATAOBJECT", "PTREFERENCE",
                           "PTMOVEREF", "OBJECTFIT", "OBJECTMARKER", "ORIGIN", "POINT3D", "LINE", "PIPE", "PLANE",
                           "PLANEEX", "SPHERE", "CHESSBOARDTARGET", "VIEWS", "VIEWTREEMENU", "SCANNERADMIN"};
    ResourceAssembler assembler(frame, nullptr, true, getResourceModule());
    int items = 0;
    QStringList unbound;
    std::function<void(const MenuNode &)> walk = [&](const MenuNode &n) {
        for (const MenuNode &c : n.children) {
            if (c.kind == MenuNode::Popup)
                walk(c);
            else if (c.kind == MenuNode::Item && !c.isPlaceholder()) {
                ++items;
                if (UIDispatcher::the().getBindingName(c.id).isEmpty())
                    unbound << c.text;
            }
        }
    };
    QStringList names;
    for (const char *m : menus) {
        const MenuNode node = assembler.loadMenu(QString::fromLatin1(m));
        EXPECT_FALSE(node.children.empty()) << m;
        walk(node);
    }
    EXPECT_GT(items, 250);
    EXPECT_TRUE(unbound.isEmpty()) << unbound.join(u'|').toStdString();
    // Names kept as they are, odd ones too.
    const MenuNode rootMenu = assembler.loadMenu(QStringLiteral("ROOTOBJECT"));
    const MenuNode *place = rootMenu.findPopup(QStringLiteral("Common"))->findPopup(QStringLiteral("Operations"))
                                ->findPopup(QStringLiteral("Registration"));
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(UIDispatcher::the().getBindingName(place->children.at(0).id), String(u"PtSetFolder::PlaceClusterInternal"));
    EXPECT_EQ(UIDispatcher::the().getGlobalID(String(u"Object:Rename")), UIDispatcher::the().getGlobalID(getResourceModule(), 45468));
}

TEST_F(AppTreeViewTest, LocateAnswersAndDefersFromWorkers)
{
    init();
    EXPECT_EQ(tree->locate(nullptr, 0), int(CAppTreeView::LocateNoObject));
    SmartPtr<Folder> outside(new Folder(u"Outside"));
    EXPECT_EQ(tree->locate(outside.get(), 0), int(CAppTreeView::LocateOutside));
    const QModelIndex caretBefore = ctrl->currentIndex();
    EXPECT_EQ(tree->locate(root, 0), 0);
    EXPECT_EQ(ctrl->currentIndex(), caretBefore);
    // The picture lies inside a closed scan row: the path opens.
    EXPECT_EQ(tree->locate(pic.get(), 0), 0);
    EXPECT_EQ(ctrl->currentIndex(), rowOf(pic.get()));

    // From a worker: 0 at once, the caret moves later on this thread.
    int answer = -1;
    std::thread worker([&] { answer = tree->locate(folder.get(), 0); });
    worker.join();
    EXPECT_EQ(answer, 0);
    EXPECT_NE(ctrl->currentIndex(), rowOf(folder.get()));
    ASSERT_TRUE(waitFor([&] { return ctrl->currentIndex() == rowOf(folder.get()); }));
}

TEST_F(AppTreeViewTest, DraggingAnUnselectedRowSelectsItAndOffersOnlyInProcessData)
{
    init();
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(scan(0)));
    ASSERT_EQ(selection(), QStringLiteral("S1"));
    QString during;
    bool accepted = false, foreignRefused = false, onStack = false;
    QTimer::singleShot(0, [&] {
        during = selection();
        DropSourceBase *top = DropSourceBase::top();
        onStack = top && top == tree->dragSource();
        accepted = top && ZyTreeDropTarget::accepts(top->dataSource());
        // The same format name from elsewhere carries nothing of ours.
        QMimeData foreign;
        foreign.setData(MultiObjectDataSource::clipboardFormat(), QByteArray("0"));
        foreignRefused = !ZyTreeDropTarget::accepts(&foreign);
        QDrag::cancel();
    });
    const QPoint p = labelPoint(scan(2));
    QTest::mousePress(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    QMouseEvent move(QEvent::MouseMove, QPointF(p + QPoint(0, 30)), ctrl->viewport()->mapToGlobal(QPointF(p + QPoint(0, 30))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ctrl->viewport(), &move);
    QTest::mouseRelease(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_EQ(during, QStringLiteral("S3"));
    EXPECT_TRUE(onStack);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(foreignRefused);
    EXPECT_EQ(DropSourceBase::top(), nullptr);
    EXPECT_EQ(tree->dragSource(), nullptr);
}

TEST(DragSources, FormatsStackAndImages)
{
    // The format names the program and this process: another instance has another.
    EXPECT_TRUE(ObjectDataSource::clipboardFormat().contains(QString::number(QCoreApplication::applicationPid())));
    EXPECT_NE(ObjectDataSource::clipboardFormat(), MultiObjectDataSource::clipboardFormat());
    MultiObjectDataSource data;
    EXPECT_EQ(data.setObjects({}), 1);
    EXPECT_FALSE(data.hasFormat(MultiObjectDataSource::clipboardFormat()));
    SmartPtr<Folder> f(new Folder(u"F"));
    EXPECT_EQ(data.setObjects({SmartPtr<Object>(f.get())}), 0);
    EXPECT_TRUE(data.hasFormat(MultiObjectDataSource::clipboardFormat()));
    EXPECT_EQ(data.data(MultiObjectDataSource::clipboardFormat()), QByteArray::number(QCoreApplication::applicationPid()));

    // Nested drags stack; the lower one going first leaves the newer on top.
    auto *lower = new MultiObjectDropSource;
    lower->setDataSource(&data);
    EXPECT_EQ(DropSourceBase::acceptedSource(&data), lower);
    DropSource upper;
    EXPECT_EQ(DropSourceBase::top(), &upper);
    EXPECT_EQ(DropSourceBase::acceptedSource(&data), nullptr); // not the drag in progress
    delete lower;
    EXPECT_EQ(DropSourceBase::liveDropSources().size(), 1u);
    EXPECT_EQ(DropSourceBase::top(), &upper);

    // An empty list builds no image and keeps nothing.
    MultiObjectDropSource empty;
    EXPECT_FALSE(empty.buildListDragImage({}, nullptr, QPoint()));
    EXPECT_TRUE(empty.dragImage().isNull());
    EXPECT_TRUE(upper.buildObjectDragImage(f.get()));
    EXPECT_FALSE(upper.dragImage().isNull());
}

TEST_F(AppTreeViewTest, KeysRunCommandsOfTheSelectionsClassOnlyWithBothModifiers)
{
    init();
    int setRuns = 0, inspectRuns = 0, deleteRuns = 0;
    FunctionCommand set(String(u"Folder:SetAttributes"), [&](StateContext *) { ++setRuns; return SmartPtr<BaseNode>(); });
    FunctionCommand inspect(String(u"Object:InspectAttributes"),
                            [&](StateContext *) { ++inspectRuns; return SmartPtr<BaseNode>(); });
    FunctionCommand del(String(u"Object:Delete"), [&](StateContext *) { ++deleteRuns; return SmartPtr<BaseNode>(); });
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(folder.get()));
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int set, inspect, del;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, 0, 0, 0},
        {Qt::Key_A, Qt::ShiftModifier, 0, 0, 0},
        {Qt::Key_A, Qt::ControlModifier, 0, 0, 0},
        {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, 1, 0, 0},
        {Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier, 1, 1, 0},
        {Qt::Key_Delete, Qt::NoModifier, 1, 1, 1},
        {Qt::Key_Escape, Qt::NoModifier, 1, 1, 1},
    };
    for (const Case &c : cases) {
        QTest::keyClick(ctrl, c.key, c.mods);
        EXPECT_EQ(setRuns, c.set) << c.key << " " << int(c.mods);
        EXPECT_EQ(inspectRuns, c.inspect) << c.key;
        EXPECT_EQ(deleteRuns, c.del) << c.key;
    }
    EXPECT_EQ(selection(), QStringLiteral("Things"));
}

namespace {
struct NoOpHandler : EventHandler {
    explicit NoOpHandler(int id) : EventHandler(id) {}
    bool handleEvent(EventTarget &, const InputEvent &) override { return false; }
};
} // namespace

TEST_F(AppTreeViewTest, EscNeverPopsTheLastInputHandlerAndANestedLocateIsDeferred)
{
    init();
    std::shared_ptr<EventHandlerStack> stack = EventHandlerStack::of(ctx.get());
    ASSERT_TRUE(stack);
    while (!stack->empty())
        stack->pop();
    stack->push(std::make_shared<NoOpHandler>(1));
    EXPECT_FALSE(CAppTreeView::popActiveInputHandler());
    stack->push(std::make_shared<NoOpHandler>(2));
    QTest::keyClick(ctrl, Qt::Key_Escape);
    EXPECT_EQ(stack->size(), 1u);
    QTest::keyClick(ctrl, Qt::Key_Escape);
    EXPECT_EQ(stack->size(), 1u);
    EXPECT_EQ(CAppTreeView::topInputHandler()->getId(), 1);

    // Inside a held model lock the view is not changed at once.
    {
        AllocMain outer(ctx.get());
        EXPECT_EQ(tree->locate(folder.get(), 0), 0);
        EXPECT_NE(ctrl->currentIndex(), rowOf(folder.get()));
    }
    ASSERT_TRUE(waitFor([&] { return ctrl->currentIndex() == rowOf(folder.get()); }));
}

// With the object measuring tool on top, two rows clicked in the tree give
// the distance between the two objects; a row without a place (a folder) is
// no pick and selects as usual.
TEST_F(AppTreeViewTest, MeasuringBetweenTwoObjectsClickedInTheTree)
{
    SmartPtr<ReferencePoint> a(new ReferencePoint(u"A", 1, 2, 3)), b(new ReferencePoint(u"B", 4, 6, 3));
    {
        AllocMain lock(ctx.get());
        root->addChild(a.get());
        root->addChild(b.get());
    }
    init();
    ctrl->setFocus();
    QCoreApplication::processEvents();
    std::shared_ptr<EventHandlerStack> stack = EventHandlerStack::of(ctx.get());
    ASSERT_TRUE(stack);
    auto tool = std::make_shared<MeasureObjectHandler>(tree.get());
    stack->push(tool);
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(folder.get()));
    EXPECT_EQ(tool->firstObject(), nullptr);
    EXPECT_EQ(selection(), QStringLiteral("Things"));
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(a.get()));
    EXPECT_EQ(tool->firstObject(), a.get());
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(b.get()));
    auto *m = classCast<MeasureObject>(tool->lastResult());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getParent(), root);
    EXPECT_DOUBLE_EQ(m->getLength(), 5.0);
    EXPECT_EQ(m->getKind(), MeasureObject::BetweenObjects);
    stack->pop();
}

TEST_F(AppTreeViewTest, KeysTypedIntoTheLabelEditorNeverReachTheFramesShortcuts)
{
    init();
    int fired = 0;
    auto *action = new QAction(frame);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    action->setShortcutContext(Qt::ApplicationShortcut);
    frame->addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++fired; });
    // Keys go through the window, as typed, so the shortcut map sees them.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    ctrl->setFocus();
    QTest::keyClick(frame->windowHandle(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(fired, 1); // the shortcut works elsewhere

    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(folder.get()));
    ctrl->edit(rowOf(folder.get()));
    ASSERT_TRUE(waitFor([&] { return ctrl->editControl() != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == ctrl->editControl(); }));
    QTest::keyClick(frame->windowHandle(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
    QTest::keyClick(ctrl->editControl(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return ctrl->editControl() == nullptr; }));
}

TEST_F(AppTreeViewTest, RenameFromAnotherThreadIsQueuedToTheUserInterfaceThread)
{
    init();
    Command *rename = UIDispatcher::the().getCommand(String(u"Object:Rename"));
    ASSERT_NE(rename, nullptr);
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(tree.get());
    state->setSelectedObjects({SmartPtr<Object>(folder.get())});
    SmartPtr<BaseNode> answer(folder.get());
    std::thread worker([&] { answer = rename->execute(state.get()); });
    worker.join();
    EXPECT_EQ(answer.get(), nullptr);
    EXPECT_EQ(ctrl->editControl(), nullptr);
    ASSERT_TRUE(waitFor([&] { return ctrl->editControl() != nullptr; }));
    EXPECT_EQ(ctrl->currentIndex(), rowOf(folder.get()));
    QTest::keyClick(ctrl->editControl(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return ctrl->editControl() == nullptr; }));
}

// ---- tips

namespace {

// A row with a tip of its own.
class TipRow : public TreeObject
{
public:
    TipRow(const QString &name, const QString &tip, int image) : m_tip(tip), m_image(image)
    {
        setNameText(String(name));
    }
    String getTooltipText() const override { return String(m_tip); }
    int getImage() const override { return m_image; }

private:
    QString m_tip;
    int m_image;
};

QString lines(int n)
{
    QStringList l;
    for (int i = 1; i <= n; ++i)
        l << QStringLiteral("line %1").arg(i);
    return l.join(u'\n');
}

} // namespace

TEST(TreeTips, AtMostSeventeenLinesTheLastEndingInAnEllipsis)
{
    struct Row {
        int lines;
        int shown;
        bool cut;
    } rows[] = {{1, 1, false}, {17, 17, false}, {18, 17, true}, {40, 17, true}};
    for (const Row &r : rows) {
        const QString out = CAppTreeView::limitTipLines(lines(r.lines));
        EXPECT_EQ(out.count(u'\n') + 1, r.shown) << r.lines;
        EXPECT_EQ(out.endsWith(QStringLiteral("[...]")), r.cut) << r.lines;
        if (r.cut) {
            EXPECT_EQ(out, lines(17) + QStringLiteral("[...]"));
        }
    }
    EXPECT_EQ(CAppTreeView::limitTipLines(QString()), QString());
}

TEST_F(AppTreeViewTest, TipsShowTitleAndIconReusedForTheSameImage)
{
    SmartPtr<TipRow> top(new TipRow(QStringLiteral("Top"), QString(), 3));
    SmartPtr<TipRow> a(new TipRow(QStringLiteral("A & <b>"), lines(18), 13));
    SmartPtr<TipRow> b(new TipRow(QStringLiteral("B"), lines(17), 13));
    SmartPtr<TipRow> c(new TipRow(QStringLiteral("C"), QStringLiteral("short"), 14));
    SmartPtr<TipRow> d(new TipRow(QStringLiteral("D"), QString(), 14));
    {
        AllocMain lock(ctx.get());
        tree->initTree(nullptr, top.get(), false);
        for (TipRow *r : {a.get(), b.get(), c.get(), d.get()})
            top->insertChild(top->getNumChildren(), r);
    }
    ctrl->expandAll();
    auto at = [&](TreeObject *t) {
        const QRect r = ctrl->visualRect(t->getItem());
        return QPoint(r.left() + 26, r.center().y());
    };

    CAppTreeView::RowTip tip;
    ASSERT_TRUE(tree->rowTipAt(at(a.get()), tip));
    EXPECT_EQ(tip.title, QStringLiteral("A & <b>"));
    EXPECT_EQ(tip.text, lines(17) + QStringLiteral("[...]"));
    ASSERT_FALSE(tip.icon.isNull());
    const qint64 first = tip.icon.cacheKey();
    EXPECT_EQ(tree->tipIconImage(), 13);

    ASSERT_TRUE(tree->rowTipAt(at(b.get()), tip));
    EXPECT_EQ(tip.text, lines(17));
    EXPECT_EQ(tip.icon.cacheKey(), first); // the same image: the same icon

    ASSERT_TRUE(tree->rowTipAt(at(c.get()), tip));
    EXPECT_EQ(tree->tipIconImage(), 14);
    EXPECT_NE(tip.icon.cacheKey(), first);
    EXPECT_FALSE(tree->rowTipAt(at(d.get()), tip)); // no text, no tip
    EXPECT_FALSE(tree->rowTipAt(QPoint(at(c.get()).x() + 250, at(c.get()).y()), tip)); // right of the label

    // The real road: the tooltip event of the viewport shows the balloon,
    // texts as they stand, at most 500 pixels wide; leaving the row hides it.
    QHelpEvent help(QEvent::ToolTip, at(a.get()), ctrl->viewport()->mapToGlobal(at(a.get())));
    QCoreApplication::sendEvent(ctrl->viewport(), &help);
    QWidget *balloon = tree->tipWindow();
    ASSERT_NE(balloon, nullptr);
    ASSERT_TRUE(waitFor([&] { return balloon->isVisible(); }));
    auto *title = balloon->findChild<QLabel *>(QStringLiteral("TreeTipTitle"));
    auto *text = balloon->findChild<QLabel *>(QStringLiteral("TreeTipText"));
    ASSERT_TRUE(title && text);
    EXPECT_EQ(title->text(), QStringLiteral("A & <b>"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->text().endsWith(QStringLiteral("line 17[...]")));
    EXPECT_LE(balloon->width(), CAppTreeView::MaxTipWidth);
    QPointer<QWidget> gone = balloon;
    QTest::mouseMove(ctrl->viewport(), QPoint(at(a.get()).x(), ctrl->viewport()->height() - 2));
    // The move reaches the viewport through the display server: wait for it.
    EXPECT_TRUE(waitFor([&] { return tree->tipWindow() == nullptr; }));
    EXPECT_TRUE(waitFor([&] { return gone.isNull(); }));
}

TEST_F(AppTreeViewTest, InfoTipShowsThePathFromTheTreesRootOnlyWithShift)
{
    init();
    const QPoint p = labelPoint(scan(1));
    EXPECT_EQ(tree->infoTipAt(p, false), QString());
    const QString path = root->getDisplayName().toQString() + QStringLiteral("/Scans/S2");
    EXPECT_EQ(tree->infoTipAt(p, true), path);
    EXPECT_EQ(tree->infoTipAt(labelPoint(root), true), root->getDisplayName().toQString());
    // Too long for the buffer: shortened to its size less one.
    const QString shortened = tree->infoTipAt(p, true, 8);
    EXPECT_EQ(shortened.size(), 7);
    EXPECT_EQ(shortened, String(path).shortenString(7, 10).toQString());
    EXPECT_EQ(tree->infoTipAt(QPoint(5, ctrl->viewport()->height() - 2), true), QString());
}

// ---- drops of objects

namespace {

// A drop command whose evaluation the test sets; it records its calls.
class DropCommand : public Command
{
public:
    explicit DropCommand(const char16_t *name) : Command(String(name)) {}
    void evaluate(StateContext *, int &accessibility, int &switchability) override
    {
        ++evaluations;
        accessibility = on ? Enabled : Disabled;
        switchability = NoMark;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        ++runs;
        target = state->getDropTarget();
        objects.clear();
        for (const auto &o : state->getContextObjects())
            objects << o->getName().toQString();
        return answer;
    }
    bool on = true;
    int evaluations = 0;
    int runs = 0;
    SmartPtr<Object> target;
    QStringList objects;
    SmartPtr<BaseNode> answer;
};

struct DropCommands {
    DropCommand copy{u"Object:CopyLocal"};
    DropCommand copyGlobal{u"Object:CopyGlobal"};
    DropCommand move{u"Object:MoveLocal"};
    DropCommand moveGlobal{u"Object:MoveGlobal"};
};

// A drag of objects in progress: the live drag source and its data.
struct LiveDrag {
    explicit LiveDrag(const std::vector<SmartPtr<Object>> &objs, bool right)
    {
        data.setObjects(objs);
        source.setDataSource(&data);
        source.setRightButtonDrag(right);
    }
    MultiObjectDataSource data;
    MultiObjectDropSource source;
};

} // namespace

TEST_F(AppTreeViewTest, DropEffectsFollowTheButtonTheKeysAndTheCommands)
{
    init();
    DropCommands cmds;
    ZyTreeDropTarget *target = tree->dropTarget();
    ASSERT_NE(target, nullptr);
    const QPoint over = labelPoint(folder.get());
    const Qt::DropActions none = Qt::IgnoreAction;
    struct Row {
        bool right, ctrlKey, copyOn, moveOn;
        Qt::DropActions effects;
    } rows[] = {
        {false, false, true, true, Qt::MoveAction},  {false, false, true, false, none},
        {false, true, true, true, Qt::CopyAction},   {false, true, false, true, none},
        {true, false, true, true, Qt::CopyAction | Qt::MoveAction},
        {true, true, true, false, Qt::CopyAction},   {true, false, false, true, Qt::MoveAction},
        {true, true, false, false, none},
    };
    for (const Row &r : rows) {
        LiveDrag drag({SmartPtr<Object>(scan(0))}, r.right);
        cmds.copy.on = r.copyOn;
        cmds.move.on = r.moveOn;
        EXPECT_EQ(target->OnDragOver(nullptr, &drag.data, r.ctrlKey ? Qt::ControlModifier : Qt::NoModifier, over),
                  r.effects)
            << r.right << r.ctrlKey << r.copyOn << r.moveOn;
        EXPECT_EQ(tree->dropHighlight(), rowOf(folder.get()));
    }
    target->OnDragLeave(nullptr);
    EXPECT_FALSE(tree->dropHighlight().isValid());
    EXPECT_EQ(target->hoverObject(), nullptr);

    // Data of our name that is not the live drag's is never read: no
    // command is even asked.
    const int asked = cmds.copy.evaluations + cmds.move.evaluations;
    LiveDrag other({SmartPtr<Object>(scan(0))}, false);
    MultiObjectDataSource stale;
    stale.setObjects({SmartPtr<Object>(scan(1))});
    EXPECT_EQ(target->OnDragOver(nullptr, &stale, Qt::NoModifier, over), none);
    EXPECT_EQ(target->OnDrop(nullptr, &stale, Qt::MoveAction, over), false);
    EXPECT_EQ(cmds.copy.evaluations + cmds.move.evaluations, asked);
    EXPECT_EQ(cmds.move.runs, 0);
}

TEST_F(AppTreeViewTest, LeftDropRunsTheCommandAndLeavesNoSelection)
{
    init();
    DropCommands cmds;
    ZyTreeDropTarget *target = tree->dropTarget();
    cmds.move.answer = SmartPtr<BaseNode>(folder.get());
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(scan(0)));
    ASSERT_EQ(selection(), QStringLiteral("S1"));
    {
        LiveDrag drag({SmartPtr<Object>(scan(0))}, false);
        EXPECT_TRUE(target->OnDrop(nullptr, &drag.data, Qt::MoveAction, labelPoint(folder.get())));
    }
    EXPECT_EQ(cmds.move.runs, 1);
    EXPECT_EQ(cmds.move.target.get(), folder.get());
    EXPECT_EQ(cmds.move.objects, QStringList{QStringLiteral("S1")});
    EXPECT_EQ(selection(), QString());
    EXPECT_FALSE(ctrl->currentIndex().isValid());
    EXPECT_FALSE(tree->dropHighlight().isValid());

    // Copy on empty space: a null target; a command without an answer answers false.
    {
        LiveDrag drag({SmartPtr<Object>(scan(1))}, false);
        EXPECT_FALSE(target->OnDrop(nullptr, &drag.data, Qt::CopyAction, QPoint(5, ctrl->viewport()->height() - 2)));
    }
    EXPECT_EQ(cmds.copy.runs, 1);
    EXPECT_EQ(cmds.copy.target, nullptr);
    // Not enabled any more by the time of the drop: nothing runs.
    cmds.move.on = false;
    {
        LiveDrag drag({SmartPtr<Object>(scan(1))}, false);
        EXPECT_FALSE(target->OnDrop(nullptr, &drag.data, Qt::MoveAction, labelPoint(folder.get())));
    }
    EXPECT_EQ(cmds.move.runs, 1);
}

TEST_F(AppTreeViewTest, RightDropShowsTheDropMenuAndCancelAnswersFalse)
{
    init();
    DropCommands cmds;
    cmds.move.answer = SmartPtr<BaseNode>(folder.get());
    ZyTreeDropTarget *target = tree->dropTarget();

    // The real menu, closed by the user: nothing runs.
    PopupCloser closer;
    const QStringList &seen = closer.seen;
    closer.start();
    {
        LiveDrag drag({SmartPtr<Object>(scan(0))}, true);
        EXPECT_FALSE(target->OnDrop(nullptr, &drag.data, Qt::MoveAction, labelPoint(folder.get())));
    }
    for (const char *t : {"Copy Here", "Copy, keep position", "Move Here", "Move, keep position", "Cancel"})
        EXPECT_TRUE(seen.contains(QString::fromLatin1(t))) << t << " in " << seen.join(u'|').toStdString();
    EXPECT_EQ(cmds.copy.runs + cmds.move.runs, 0);

    // Cancel, then "Move Here", chosen in the same menu.
    auto choose = [](const QString &text) {
        return [text](QMenu *m) -> QAction * {
            for (QAction *a : m->actions())
                if (a->text() == text)
                    return a;
            return nullptr;
        };
    };
    target->setMenuChooser(choose(QStringLiteral("Cancel")));
    {
        LiveDrag drag({SmartPtr<Object>(scan(0))}, true);
        EXPECT_FALSE(target->OnDrop(nullptr, &drag.data, Qt::MoveAction, labelPoint(folder.get())));
    }
    EXPECT_EQ(cmds.move.runs, 0);
    target->setMenuChooser(choose(QStringLiteral("Move Here")));
    {
        LiveDrag drag({SmartPtr<Object>(scan(0)), SmartPtr<Object>(scan(1))}, true);
        EXPECT_TRUE(target->OnDrop(nullptr, &drag.data, Qt::CopyAction, labelPoint(folder.get())));
    }
    EXPECT_EQ(cmds.move.runs, 1);
    EXPECT_EQ(cmds.move.objects, (QStringList{QStringLiteral("S1"), QStringLiteral("S2")}));
    EXPECT_EQ(cmds.move.target.get(), folder.get());
    target->setMenuChooser(nullptr);
}

TEST_F(AppTreeViewTest, AClosedRowOpensOnceAfterTheDelay)
{
    init();
    ZyTreeDropTarget *target = tree->dropTarget();
    const QModelIndex s1 = rowOf(scan(0)); // holds a picture, closed
    ASSERT_FALSE(ctrl->isExpanded(s1));
    LiveDrag drag({SmartPtr<Object>(scan(2))}, false);

    // A long delay: resting on the row does not open it yet.
    if (!theApp().getAttribute(ZyTreeDropTarget::AttrDropExpandDelay))
        theApp().define<CustAttr<double>>(ZyTreeDropTarget::AttrDropExpandDelay);
    theApp().setAttrValue(ZyTreeDropTarget::AttrDropExpandDelay, 3600.0);
    ASSERT_EQ(theApp().doubleAttr(ZyTreeDropTarget::AttrDropExpandDelay), 3600.0);
    target->OnDragOver(nullptr, &drag.data, Qt::NoModifier, labelPoint(scan(0)));
    EXPECT_GT(target->hoverStart(), 0);
    target->OnDragOver(nullptr, &drag.data, Qt::NoModifier, labelPoint(scan(0)));
    EXPECT_FALSE(ctrl->isExpanded(s1));
    target->OnDragLeave(nullptr);

    // No delay: the second drag-over on the same row opens it, once.
    theApp().setAttrValue(ZyTreeDropTarget::AttrDropExpandDelay, 0.0);
    target->OnDragOver(nullptr, &drag.data, Qt::NoModifier, labelPoint(scan(0)));
    EXPECT_EQ(target->hoverObject(), scan(0));
    EXPECT_FALSE(ctrl->isExpanded(s1));
    target->OnDragOver(nullptr, &drag.data, Qt::NoModifier, labelPoint(scan(0)));
    EXPECT_TRUE(ctrl->isExpanded(s1));
    EXPECT_EQ(target->hoverStart(), 0);
    ctrl->collapse(s1);
    target->OnDragOver(nullptr, &drag.data, Qt::NoModifier, labelPoint(scan(0)));
    EXPECT_FALSE(ctrl->isExpanded(s1));
    target->OnDragLeave(nullptr);
}

// ---- drops of files

namespace {

// Sends a drag of `data` over the viewport and drops it at `pos`, as the
// platform's drag does: answers whether the drag-over was accepted.
bool dropOn(QWidget *viewport, QMimeData *data, const QPoint &pos)
{
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(viewport, &leave);
        return false;
    }
    QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    return true;
}

QMimeData *urlData(const QList<QUrl> &urls)
{
    auto *m = new QMimeData;
    m->setUrls(urls);
    return m;
}

// Message boxes answer by themselves; their texts are kept.
struct CapturedBoxes {
    CapturedBoxes()
    {
        old = setMessageBoxResponder([this](const String &text, const String &, unsigned type) {
            texts << text.toQString();
            return defaultMessageBoxAnswer(type);
        });
    }
    ~CapturedBoxes() { setMessageBoxResponder(old); }
    QStringList texts;
    MessageBoxResponder old;
};

} // namespace

TEST_F(AppTreeViewTest, FilesDroppedOnTheWorkspaceTreeOpenInDropOrderAfterTheDrag)
{
    init();
    QTemporaryDir dir;
    QStringList paths;
    for (const char *n : {"first.nothing", "second.nothing", "third nothing with a long name.nothing"}) {
        paths << dir.filePath(QString::fromLatin1(n));
        QFile f(paths.back());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a model");
    }
    CapturedBoxes boxes;
    const QPoint on = labelPoint(folder.get());
    // Other URLs are refused whole: nothing is taken from such a drop.
    std::unique_ptr<QMimeData> web(
        urlData({QUrl::fromLocalFile(paths[0]), QUrl(QStringLiteral("https://example.invalid/x.kvw"))}));
    EXPECT_FALSE(dropOn(ctrl->viewport(), web.get(), on));
    QCoreApplication::processEvents();

    std::unique_ptr<QMimeData> data(urlData({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1]),
                                              QUrl::fromLocalFile(paths[2])}));
    ASSERT_TRUE(dropOn(ctrl->viewport(), data.get(), on));
    // Nothing opens while the drop is handled.
    EXPECT_TRUE(boxes.texts.isEmpty());
    // Each file takes the open-or-import road (here: refused, each said so), in drop order.
    ASSERT_TRUE(waitFor([&] { return boxes.texts.size() >= 3; })) << boxes.texts.join(u'|').toStdString();
    ASSERT_EQ(boxes.texts.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(boxes.texts[i].contains(paths[i])) << boxes.texts[i].toStdString();
}

TEST_F(AppTreeViewTest, FilesDroppedOnAScannerFolderAreCopiedLastFirst)
{
    QTemporaryDir dir;
    const QString admin = dir.filePath(QStringLiteral("admin"));
    const QString scanner = admin + QStringLiteral("/Scanner 1");
    ASSERT_TRUE(QDir().mkpath(scanner));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("x"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("y"))));
    auto write = [&](const QString &rel, const QByteArray &bytes) {
        QFile f(dir.filePath(rel));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(rel);
    };
    const QString firstA = write(QStringLiteral("x/a.txt"), "first");
    const QString setup = write(QStringLiteral("x/fw.TarqSetup"), "package");
    const QString secondA = write(QStringLiteral("y/a.txt"), "second");
    const QString folderAsFile = dir.filePath(QStringLiteral("y"));

    SmartPtr<FileSystemObject> top = FileSystemObject::createFrom(String(admin), FileSystemObject::KindFolder);
    SmartPtr<FileSystemObject> folderObj = FileSystemObject::createFrom(String(scanner), FileSystemObject::KindFolder);
    {
        AllocMain lock(ctx.get());
        top->addChild(folderObj.get());
    }
    SmartPtr<CAppTreeView> admintree(new CAppTreeView);
    admintree->setViewerRole(BaseWindowDef::RoleScannerAdminTree);
    ASSERT_EQ(frame->createViewerPane(QStringLiteral("Scanner Administration"), admintree.get()), 1);
    admintree->initTree(top.get(), nullptr, true);
    CAppTreeCtrl *actrl = admintree->treeCtrl();
    actrl->expandAll();
    QStringList asked;
    admintree->setReplaceQuestion([&](const String &t) {
        asked << t.toQString();
        return true;
    });
    const QRect r = actrl->visualRect(TreeLinkedObject::treeObject(folderObj.get(), admintree->treeModel())->getItem());
    const QPoint on(r.left() + 26, r.center().y());

    CapturedBoxes boxes;
    // Outside any row: nothing is copied and nothing opens.
    std::unique_ptr<QMimeData> data(urlData({QUrl::fromLocalFile(firstA), QUrl::fromLocalFile(setup),
                                              QUrl::fromLocalFile(secondA), QUrl::fromLocalFile(folderAsFile)}));
    ASSERT_TRUE(dropOn(actrl->viewport(), data.get(), QPoint(5, actrl->viewport()->height() - 2)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(QDir(scanner).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(boxes.texts.isEmpty());

    // On the folder: the last dropped first, so the first a.txt replaces the second.
    ASSERT_TRUE(dropOn(actrl->viewport(), data.get(), on));
    EXPECT_EQ(asked, QStringList{QDir(scanner).filePath(QStringLiteral("a.txt"))});
    QFile a(scanner + QStringLiteral("/a.txt"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), QByteArray("first"));
    // The setup package went into a new "Updates" folder.
    EXPECT_TRUE(QFileInfo::exists(scanner + QStringLiteral("/Updates/fw.TarqSetup")));
    EXPECT_FALSE(QFileInfo::exists(scanner + QStringLiteral("/fw.TarqSetup")));
    // The folder that could not be copied is named with the destination.
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(boxes.texts[0], QStringLiteral("Error copying file %1 to %2!").arg(folderAsFile, scanner));
    frame->closeViewer(admintree.get());
}

// The tree left for the view beside it: a view whose parameters ask to be
// followed (follow flags bit 0 or 1) gets the tree's follow value; one that
// does not ask keeps its own.
TEST_F(AppTreeViewTest, LeavingTheTreeHandsItsFollowValueToAViewThatAsksForIt)
{
    init();
    SmartPtr<BaseViewer> other(new BaseViewer(BaseWindowDef::Type3d, BaseWindowDef::Role3d));
    ASSERT_EQ(BaseViewer::getViewer(1), other.get());
    SmartPtr<BaseViewParam> mine = tree->getBaseViewParam(), theirs = other->getBaseViewParam();
    ASSERT_TRUE(mine && theirs);
    auto intOf = [](BaseViewParam *p, int n) { return p->attr<IntAttr>(n); };
    for (const int asks : {0, 1, 2}) {
        SCOPED_TRACE(asks);
        {
            AllocMain lock(ctx.get());
            intOf(mine.get(), BaseViewParam::AttrFollowFlags)->setValue(5 + asks);
            intOf(theirs.get(), BaseViewParam::AttrFollowFlags)->setValue(asks);
            intOf(theirs.get(), BaseViewParam::AttrFollowValue)->setValue(-1);
        }
        QApplication::setActiveWindow(frame);
        ctrl->clearFocus();
        QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(scan(0)));
        ASSERT_TRUE(suiteapp::waitFor([&] { return tree->isActiveViewer(); }));
        other->makeActiveViewer();
        AllocMain lock(ctx.get());
        EXPECT_EQ(intOf(theirs.get(), BaseViewParam::AttrFollowValue)->getValue(), asks ? 5 + asks : -1);
    }
}

// ---- the framework's object commands: delete, properties, drops keeping place

namespace {

// Once started, picks the item of the next popup menu whose text is `text`
// with the keyboard, as a user would.
struct PopupPicker {
    explicit PopupPicker(QString pick) : text(std::move(pick))
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!popup)
                return;
            timer.stop();
            for (QAction *a : popup->actions())
                if (a->text() == text) {
                    found = true;
                    enabled = a->isEnabled();
                    popup->setActiveAction(a);
                    QTest::keyClick(popup, Qt::Key_Return);
                    return;
                }
            popup->close();
        });
        timer.start();
    }
    QString text;
    QTimer timer;
    bool found = false;
    bool enabled = false;
};

Mat4d<double> translation(double x, double y, double z)
{
    Mat4d<double> m = Mat4d<double>::identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

} // namespace

TEST_F(AppTreeViewTest, DeleteKeyAsksThenRemovesTheSelectedObjects)
{
    init();
    QStringList asked;
    int answer = IDNO;
    MessageBoxResponder before = setMessageBoxResponder([&](const String &text, const String &, unsigned type) {
        asked << text.toQString();
        // No is the default: a question nobody answers deletes nothing.
        EXPECT_EQ(defaultMessageBoxAnswer(type), IDNO);
        return answer;
    });
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::NoModifier, labelPoint(scan(0)));
    QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, Qt::ControlModifier, labelPoint(scan(1)));
    ASSERT_EQ(selection(), QStringLiteral("S1,S2"));

    // No: nothing goes, the workspace is not modified.
    QTest::keyClick(ctrl, Qt::Key_Delete);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("2 objects"))) << asked[0].toStdString();
    EXPECT_EQ(scans->numChildren(), 5);
    EXPECT_FALSE(ctx->isModified());

    // Yes: both go with their rows and their picture; the selection is empty.
    answer = IDYES;
    SmartPtr<Object> s1(scan(0)), s2(scan(1));
    QTest::keyClick(ctrl, Qt::Key_Delete);
    EXPECT_EQ(asked.size(), 2);
    {
        AllocMain lock(ctx.get());
        EXPECT_EQ(scans->numChildren(), 3);
        EXPECT_EQ(s1->getParent(), nullptr);
        EXPECT_EQ(s2->getParent(), nullptr);
        EXPECT_EQ(pic->findRoot(), s1.get());
        EXPECT_TRUE(root->getCurrentSelection().isEmpty());
    }
    EXPECT_TRUE(ctx->isModified());
    EXPECT_TRUE(waitFor([&] { return !rowOf(s1.get()).isValid() && !rowOf(s2.get()).isValid(); }));
    EXPECT_TRUE(rowOf(scan(0)).isValid());

    // The root and locked objects are never offered for deletion.
    Command *del = UIDispatcher::the().getCommand(String(u"Object:Delete"));
    ASSERT_NE(del, nullptr);
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(tree.get());
    struct Case {
        Object *obj;
        int accessibility;
    } cases[] = {{root, Disabled}, {folder.get(), Enabled}};
    for (const Case &c : cases) {
        state->setSelectedObjects({SmartPtr<Object>(c.obj)});
        EXPECT_EQ(del->evaluated(state.get()).accessibility, c.accessibility) << c.obj->getName().toQString().toStdString();
    }
    folder->setObjFlags(folder->getObjFlags() | Object::Locked);
    EXPECT_EQ(del->evaluated(state.get()).accessibility, int(Disabled));
    folder->setObjFlags(folder->getObjFlags() & ~unsigned(Object::Locked));
    state->setSelectedObjects({});
    EXPECT_EQ(del->evaluated(state.get()).accessibility, int(Disabled));
    setMessageBoxResponder(before);
}

TEST_F(AppTreeViewTest, PropertiesFromTheContextMenuEditTheObjectOnlyWhenEveryValueIsValid)
{
    init();
    QStringList told;
    MessageBoxResponder before = setMessageBoxResponder([&](const String &text, const String &, unsigned) {
        told << text.toQString();
        return IDOK;
    });
    // The sheet, shown modal: a bad number first (the sheet stays, nothing
    // changes), then a valid one with a new name.
    int steps = 0;
    QString rowsSeen;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<DlgObjectProperties *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        auto *table = qobject_cast<QTableWidget *>(findControl(dlg, DlgObjectAttributesPage::IdTable));
        if (!table)
            return;
        auto rowOfName = [&](const QString &name) {
            for (int r = 0; r < table->rowCount(); ++r)
                if (table->item(r, 0)->text() == name)
                    return r;
            return -1;
        };
        const int name = rowOfName(QStringLiteral("Name")), type = rowOfName(QStringLiteral("placementtype"));
        if (name < 0 || type < 0)
            return;
        auto *ok = qobject_cast<QPushButton *>(findControl(dlg, 1));
        if (steps == 0) {
            rowsSeen = table->item(name, 1)->text() + u'|' + table->item(type, 1)->text();
            table->item(name, 1)->setText(QStringLiteral("Survey"));
            table->item(type, 1)->setText(QStringLiteral("many"));
            ++steps;
            QTest::mouseClick(ok, Qt::LeftButton);
        } else if (steps == 1 && !told.isEmpty()) {
            table->item(type, 1)->setText(QStringLiteral("2"));
            ++steps;
            driver.stop();
            QTest::mouseClick(ok, Qt::LeftButton);
        }
    });
    driver.start();
    PopupPicker picker(QStringLiteral("Properties..."));
    QTest::mouseClick(ctrl->viewport(), Qt::RightButton, Qt::NoModifier, labelPoint(scans.get()));
    ASSERT_TRUE(waitFor([&] { return steps == 2 && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(picker.found);
    EXPECT_TRUE(picker.enabled);
    EXPECT_EQ(rowsSeen, QStringLiteral("Scans|0"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("placementtype"))) << told[0].toStdString();
    {
        AllocMain lock(ctx.get());
        EXPECT_EQ(scans->getName().toQString(), QStringLiteral("Survey"));
        EXPECT_EQ(scans->getPlacementType(), 2);
    }
    EXPECT_TRUE(ctx->isModified());

    // Not with two objects selected.
    Command *props = UIDispatcher::the().getCommand(String(u"Object:Properties"));
    ASSERT_NE(props, nullptr);
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setSelectedObjects({SmartPtr<Object>(scan(0)), SmartPtr<Object>(scan(1))});
    EXPECT_EQ(props->evaluated(state.get()).accessibility, int(Disabled));
    setMessageBoxResponder(before);
}

TEST_F(AppTreeViewTest, RightDropKeepingPositionLeavesObjectsWhereTheyAre)
{
    init();
    ZyTreeDropTarget *target = tree->dropTarget();
    auto choose = [](const QString &text) {
        return [text](QMenu *m) -> QAction * {
            for (QAction *a : m->actions())
                if (a->text() == text)
                    return a;
            return nullptr;
        };
    };
    SmartPtr<PtSetObject> s1(classCast<PtSetObject>(scan(0))), s2(classCast<PtSetObject>(scan(1)));
    {
        AllocMain lock(ctx.get());
        scans->setLocalTrafo(translation(10, 0, 0));
        s1->setLocalTrafo(translation(1, 2, 3));
        s2->setLocalTrafo(translation(0, 5, 0));
    }
    auto worldX = [&](Object *o) {
        AllocMain lock(ctx.get());
        const Mat4d<double> m = o->calcTrafoToRoot();
        return QStringLiteral("%1,%2,%3").arg(m.m[12]).arg(m.m[13]).arg(m.m[14]);
    };
    ASSERT_EQ(worldX(s1.get()), QStringLiteral("11,2,3"));

    // Move: under the folder, same place in the workspace.
    target->setMenuChooser(choose(QStringLiteral("Move, keep position")));
    {
        LiveDrag drag({SmartPtr<Object>(s1.get())}, true);
        EXPECT_TRUE(target->OnDrop(nullptr, &drag.data, Qt::MoveAction, labelPoint(folder.get())));
    }
    EXPECT_EQ(s1->getParent(), folder.get());
    EXPECT_EQ(worldX(s1.get()), QStringLiteral("11,2,3"));
    EXPECT_EQ(pic->getParent(), s1.get());

    // Copy: the original stays, the copy is in the same place under the folder.
    target->setMenuChooser(choose(QStringLiteral("Copy, keep position")));
    {
        LiveDrag drag({SmartPtr<Object>(s2.get())}, true);
        EXPECT_TRUE(target->OnDrop(nullptr, &drag.data, Qt::CopyAction, labelPoint(folder.get())));
    }
    EXPECT_EQ(s2->getParent(), scans.get());
    Object *copy = nullptr;
    {
        AllocMain lock(ctx.get());
        copy = folder->findChild(String(u"S2"));
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, s2.get());
    EXPECT_EQ(worldX(copy), worldX(s2.get()));

    // A picture has no placement of its own: it cannot keep its place in
    // another frame, so nothing moves.
    target->setMenuChooser(choose(QStringLiteral("Move, keep position")));
    {
        LiveDrag drag({SmartPtr<Object>(pic.get())}, true);
        EXPECT_FALSE(target->OnDrop(nullptr, &drag.data, Qt::MoveAction, labelPoint(s2.get())));
    }
    EXPECT_EQ(pic->getParent(), s1.get());
    // Nor does anything move into itself.
    {
        LiveDrag drag({SmartPtr<Object>(scans.get())}, true);
        EXPECT_FALSE(target->OnDrop(nullptr, &drag.data, Qt::MoveAction, labelPoint(s2.get())));
    }
    EXPECT_EQ(scans->getParent(), root);
    target->setMenuChooser(nullptr);
}

namespace {

// Chooses an item of the next context menu by its path of texts, opening
// each sub-menu with the Right key as a user does; notes whether the item
// was there and enabled. A missing or grey item closes the menus.
struct PathPicker {
    explicit PathPicker(QStringList pick) : path(std::move(pick))
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!popup || popup == opened)
                return;
            for (QAction *a : popup->actions()) {
                if (a->text() != path.at(step))
                    continue;
                popup->setActiveAction(a);
                if (step + 1 < path.size()) {
                    opened = popup;
                    ++step;
                    QTest::keyClick(popup, Qt::Key_Right);
                    return;
                }
                timer.stop();
                found = true;
                enabled = a->isEnabled();
                QTest::keyClick(popup, enabled ? Qt::Key_Return : Qt::Key_Escape);
                closeAll();
                return;
            }
            timer.stop();
            closeAll();
        });
        timer.start();
    }
    static void closeAll()
    {
        while (QWidget *w = QApplication::activePopupWidget())
            w->close();
    }
    QStringList path;
    int step = 0;
    QMenu *opened = nullptr;
    QTimer timer;
    bool found = false;
    bool enabled = false;
};

} // namespace

bool AppTreeViewTest::runRowMenu(Object *row, const QStringList &path)
{
    EXPECT_TRUE(waitFor([&] { return tree->getModelChangeMarker()->getValue() == 1; }));
    QCoreApplication::processEvents();
    PathPicker picker(path);
    QTest::mouseClick(ctrl->viewport(), Qt::RightButton, Qt::NoModifier, labelPoint(row));
    EXPECT_TRUE(waitFor([&] { return !picker.timer.isActive() && !QApplication::activePopupWidget(); }));
    EXPECT_TRUE(picker.found) << path.join(u'/').toStdString();
    return picker.enabled;
}

// The "New" entries of the object menus make an object of their class under
// the object the menu was opened on (named uniquely, made the selection);
// "Structure View" opens a tree of the object; "Loaded" unloads and loads a
// picture; a scan folder takes one scan manager.
// "Place Scans Auto" of a cluster's menu places its scans by their
// correspondences (the first stays); "Place Cluster" places them and then
// the cluster as a whole among the other scans of its folder. A folder
// that is no cluster has no "Place Cluster".
TEST_F(AppTreeViewTest, PlaceScansAutoAndPlaceClusterFromTheFoldersMenu)
{
    SmartPtr<PtSetFolder> cluster(new PtSetFolder(u"C"));
    SmartPtr<PtSetObject> c1(new PtSetObject(String(u"C1"))), c2(new PtSetObject(String(u"C2")));
    const double world[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    auto at = [](double x, double y) {
        Mat4d<double> m = Mat4d<double>::identity();
        m.m[12] = x;
        m.m[13] = y;
        return m;
    };
    {
        AllocMain lock(ctx.get());
        scans->addChild(cluster.get());
        cluster->addChild(c1.get());
        cluster->addChild(c2.get());
        c2->setLocalTrafo(at(2, 0));
        ScanManager *inner = ScanManager::getActiveIn(cluster.get(), true);
        ScanManager *outer = ScanManager::getActiveIn(scans.get(), true);
        for (const auto &w : world) {
            // C2 fits C1 once moved to x = 3; the cluster fits S1 once moved to y = 5.
            SmartPtr<ReferencePoint> t1(new ReferencePoint(String(u"T"), w[0], w[1], w[2]));
            SmartPtr<ReferencePoint> t2(new ReferencePoint(String(u"T"), w[0] - 3, w[1], w[2]));
            SmartPtr<ReferencePoint> t0(new ReferencePoint(String(u"T"), w[0], w[1] + 5, w[2]));
            c1->addChild(t1.get());
            c2->addChild(t2.get());
            scan(0)->addChild(t0.get());
            ASSERT_TRUE(inner->addCorrespondence(t1.get(), t2.get(), true));
            ASSERT_TRUE(outer->addCorrespondence(t0.get(), t1.get(), true));
        }
    }
    init();
    auto placed = [&](Object *o, double x, double y) {
        return waitFor([&] {
            AllocMain lock(ctx.get());
            Mat4d<double> m = Mat4d<double>::identity(); // none set: where its parent is
            o->getLocalTrafo(m);
            return std::fabs(m.m[12] - x) < 1e-6 && std::fabs(m.m[13] - y) < 1e-6;
        });
    };
    const QStringList autoPath{"Operations", "Registration", "Place Scans Auto"};
    const QStringList clusterPath{"Operations", "Registration", "Place Cluster"};
    EXPECT_FALSE(runRowMenu(scans.get(), clusterPath));
    EXPECT_TRUE(runRowMenu(cluster.get(), autoPath));
    EXPECT_TRUE(placed(c2.get(), 3, 0));
    EXPECT_TRUE(placed(cluster.get(), 0, 0));
    EXPECT_TRUE(ctx->isModified());
    {
        AllocMain lock(ctx.get());
        c2->setLocalTrafo(at(2, 0));
    }
    EXPECT_TRUE(runRowMenu(cluster.get(), clusterPath));
    EXPECT_TRUE(placed(c2.get(), 3, 0));
    EXPECT_TRUE(placed(cluster.get(), 0, 5));
    EXPECT_TRUE(placed(c1.get(), 0, 0));
}

// "Force By Manual Target Names" pairs, confirmed, the targets the user
// named alike in different scans (not automatic names, not a name twice in
// one scan); "Place Scan" places that scan alone; "Delete
// Correspondences..." asks (No by default) and takes the scan's pairs away;
// "Place Scans (Force By Manual Target Names)" pairs and places.
TEST_F(AppTreeViewTest, CorrespondencesByNameAndPlaceScanFromTheMenus)
{
    SmartPtr<PtSetFolder> cluster(new PtSetFolder(u"C"));
    SmartPtr<PtSetObject> c1(new PtSetObject(String(u"C1"))), c2(new PtSetObject(String(u"C2")));
    auto at = [](double x) {
        Mat4d<double> m = Mat4d<double>::identity();
        m.m[12] = x;
        return m;
    };
    {
        AllocMain lock(ctx.get());
        scans->addChild(cluster.get());
        cluster->addChild(c1.get());
        cluster->addChild(c2.get());
        c2->setLocalTrafo(at(2));
        // C2 fits C1 once moved to x = 3.
        const struct {
            const char16_t *name;
            double x, y, z;
            bool automatic;
        } targets[] = {{u"A", 0, 0, 0, false}, {u"B", 1, 0, 0, false}, {u"c", 0, 1, 0, false},
                       {u"D", 0, 0, 1, false}, {u"T", 1, 1, 1, true}};
        for (const auto &t : targets) {
            SmartPtr<ReferencePoint> t1(new ReferencePoint(String(t.name), t.x, t.y, t.z));
            SmartPtr<ReferencePoint> t2(new ReferencePoint(String(t.name).toUpper(), t.x - 3, t.y, t.z));
            setAutomaticName(*t1, t.automatic);
            setAutomaticName(*t2, t.automatic);
            c1->addChild(t1.get());
            c2->addChild(t2.get());
        }
        // "A" twice in C2 pairs nothing there.
        SmartPtr<ReferencePoint> twice(new ReferencePoint(String(u"A"), 7, 7, 7));
        c2->addChild(twice.get());
        ctx->setModified(false);
    }
    init();
    auto pairs = [&] {
        AllocMain lock(ctx.get());
        QStringList out;
        if (ScanManager *m = ScanManager::getActiveIn(cluster.get()))
            for (const TargetCorrespondence &c : m->getCorrespondences())
                out << c.a->getName().toQString() + (c.confirmed ? u'+' : u'-');
        out.sort();
        return out.join(u',');
    };
    auto xOf = [&](Object *o) {
        AllocMain lock(ctx.get());
        Mat4d<double> m = Mat4d<double>::identity();
        o->getLocalTrafo(m);
        return m.m[12];
    };
    ctrl->expand(rowOf(scans.get()));
    ctrl->expand(rowOf(cluster.get()));
    ASSERT_TRUE(waitFor([&] { return ctrl->visualRect(rowOf(c2.get())).isValid(); }));
    const QStringList byName{"Operations", "Correspondences", "Force By Manual Target Names"};
    const QStringList placeScan{"Operations", "Registration", "Place Scan"};
    const QStringList deletePairs{"Operations", "Correspondences", "Delete Correspondences..."};
    const QStringList placeByName{"Operations", "Registration", "Place Scans (Force By Manual Target Names)"};

    EXPECT_FALSE(runRowMenu(c2.get(), deletePairs)) << "no pairs yet";
    EXPECT_TRUE(runRowMenu(cluster.get(), byName));
    EXPECT_EQ(pairs(), QStringLiteral("B+,D+,c+"));
    EXPECT_TRUE(ctx->isModified());

    EXPECT_TRUE(runRowMenu(c2.get(), placeScan));
    EXPECT_TRUE(waitFor([&] { return std::fabs(xOf(c2.get()) - 3) < 1e-6; })) << xOf(c2.get());
    EXPECT_NEAR(xOf(c1.get()), 0, 1e-9);

    QStringList asked;
    int answer = IDNO;
    MessageBoxResponder before = setMessageBoxResponder([&](const String &text, const String &, unsigned type) {
        asked << text.toQString();
        EXPECT_EQ(defaultMessageBoxAnswer(type), IDNO);
        return answer;
    });
    EXPECT_TRUE(runRowMenu(c2.get(), deletePairs));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("3 correspondence"))) << asked[0].toStdString();
    EXPECT_EQ(pairs(), QStringLiteral("B+,D+,c+"));
    answer = IDYES;
    EXPECT_TRUE(runRowMenu(c2.get(), deletePairs));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(pairs(), QString());
    setMessageBoxResponder(before);

    {
        AllocMain lock(ctx.get());
        c2->setLocalTrafo(at(2));
    }
    EXPECT_TRUE(runRowMenu(cluster.get(), placeByName));
    EXPECT_EQ(pairs(), QStringLiteral("B+,D+,c+"));
    EXPECT_TRUE(waitFor([&] { return std::fabs(xOf(c2.get()) - 3) < 1e-6; })) << xOf(c2.get());
}

// "Unload All Scans And Pictures" lets the images below the folder go (they
// load again from their files); while a view shows one it refuses and says
// why, unloading nothing.
TEST_F(AppTreeViewTest, UnloadAllScansAndPicturesRefusesWhileAViewShowsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("p1.png"));
    {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(png));
    }
    {
        AllocMain lock(ctx.get());
        pic->setFilePath(String(png));
        ASSERT_EQ(pic->load(), 0);
    }
    init();
    const QStringList unload{"Unload All Scans And Pictures"};
    CapturedBoxes boxes;
    {
        // A planar view of the picture.
        SmartPtr<BaseViewer> view(theApp().createViewImg(pic));
        ASSERT_TRUE(view);
        EXPECT_TRUE(runRowMenu(scans.get(), unload));
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("P1"))) << boxes.texts[0].toStdString();
        EXPECT_TRUE(pic->isLoaded());
        frame->closeViewer(view.get());
    }
    EXPECT_TRUE(runRowMenu(scans.get(), unload));
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_FALSE(pic->isLoaded());
    EXPECT_FALSE(runRowMenu(scans.get(), unload)) << "nothing left to unload";

    // A scan's "Unload All Pictures": its pictures alone, refused as well
    // while a view shows one.
    {
        AllocMain lock(ctx.get());
        ASSERT_EQ(pic->load(), 0);
    }
    const bool scanLoaded = classCast<PtSetObject>(scan(0))->isLoaded();
    const QStringList unloadPictures{"Operations", "Color/Pictures", "Unload All Pictures"};
    {
        SmartPtr<BaseViewer> view(theApp().createViewImg(pic));
        ASSERT_TRUE(view);
        EXPECT_TRUE(runRowMenu(scan(0), unloadPictures));
        ASSERT_EQ(boxes.texts.size(), 2);
        EXPECT_TRUE(boxes.texts[1].contains(QStringLiteral("pictures stay loaded"))) << boxes.texts[1].toStdString();
        EXPECT_TRUE(pic->isLoaded());
        frame->closeViewer(view.get());
    }
    EXPECT_TRUE(runRowMenu(scan(0), unloadPictures));
    EXPECT_FALSE(pic->isLoaded());
    EXPECT_EQ(classCast<PtSetObject>(scan(0))->isLoaded(), scanLoaded);
    EXPECT_FALSE(runRowMenu(scan(0), unloadPictures)) << "nothing left to unload";
}

// "Export Image" writes a picture's image, or a loaded scan's grey picture
// of its grid, to the file the user names, in the format of its extension;
// a file that cannot be written is reported and nothing of it is left.
TEST_F(AppTreeViewTest, ExportImageWritesThePictureOrTheScansPicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("p1.png"));
    {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(png));
    }
    {
        AllocMain lock(ctx.get());
        pic->setFilePath(String(png)); // not loaded: read for the export
        auto *points = new PointSet;
        points->allocate(6, 5, FieldDistance | FieldIntensity);
        for (std::uint32_t c = 0; c < 6; ++c)
            for (int r = 0; r < 5; ++r) {
                points->distance(c)[r] = 20000;
                points->intensity(c)[r] = std::uint16_t(100 * c + r);
            }
        points->validateData(true);
        classCast<PtSetObject>(scan(1))->getScanDataInterf()->setPointSet(points);
    }
    init();
    ctrl->expand(rowOf(scan(0)));
    ASSERT_TRUE(waitFor([&] { return ctrl->visualRect(rowOf(pic.get())).isValid(); }));
    QString answer;
    PromptFilename::Responder old = PromptFilename::setPromptResponder([&](PromptFilename &p) {
        p.setAnswer({String(answer)});
        return 1;
    });
    CapturedBoxes boxes;
    const struct {
        Object *row;
        QString file;
        QSize size;
        const char *format;
    } cases[] = {
        {pic.get(), QStringLiteral("picture.jpg"), QSize(4, 3), "jpeg"},
        {scan(1), QStringLiteral("scan.png"), QSize(6, 5), "png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        answer = dir.filePath(c.file);
        EXPECT_TRUE(runRowMenu(c.row, {"Import/Export", "Export Image"}));
        QImageReader reader(answer);
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        EXPECT_EQ(reader.read().size(), c.size);
    }
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    // A folder that is not there: told, nothing written.
    answer = dir.filePath(QStringLiteral("missing/scan.png"));
    EXPECT_TRUE(runRowMenu(scan(1), {"Import/Export", "Export Image"}));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("cannot be written"))) << boxes.texts[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(answer));
    PromptFilename::setPromptResponder(old);
    // A scan without points has no image to export.
    EXPECT_FALSE(runRowMenu(scan(2), {"Import/Export", "Export Image"}));
}

TEST_F(AppTreeViewTest, ObjectMenusMakeNewObjectsAndViews)
{
    SmartPtr<Transform> station(new Transform(String(u"Station")));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("p1.png"));
    {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(png));
    }
    {
        AllocMain lock(ctx.get());
        root->addChild(station.get());
        pic->setFilePath(String(png));
        ASSERT_EQ(pic->load(), 0);
    }
    init();
    // The children of a class, by name.
    auto childrenOf = [&](Object *o, const ZyClass *cls) {
        AllocMain lock(ctx.get());
        QStringList names;
        for (const auto &c : o->children())
            if (c->getClassType()->isDerivedFrom(cls))
                names << c->getName().toQString();
        return names;
    };
    const struct Case {
        Object *row;
        QStringList path;
        const ZyClass *cls;
    } cases[] = {
        {scans.get(), {"New", "Scan Folder"}, PtSetFolder::Class()},
        {station.get(), {"New", "Folder"}, Transform::Class()},
        {station.get(), {"New", "Sphere"}, Sphere::Class()},
        {scan(1), {"New", "Plane"}, Plane::Class()},
        {scans.get(), {"New", "Scan Manager"}, ScanManager::Class()},
        {station.get(), {"New", "Point"}, ReferencePoint::Class()},
        {scan(1), {"New", "Point"}, ReferencePoint::Class()},
        {station.get(), {"New", "Slab"}, Plane::Class()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.join(u'/').toStdString());
        const QStringList before = childrenOf(c.row, c.cls);
        EXPECT_TRUE(runRowMenu(c.row, c.path));
        const QStringList after = childrenOf(c.row, c.cls);
        ASSERT_EQ(after.size(), before.size() + 1) << after.join(u',').toStdString();
        AllocMain lock(ctx.get());
        ASSERT_EQ(root->getCurrentSelection().objects().size(), 1u);
        Object *made = root->getCurrentSelection().objects().front().get();
        EXPECT_EQ(made->getParent(), c.row);
        EXPECT_TRUE(made->getClassType()->isDerivedFrom(c.cls));
        EXPECT_TRUE(c.row->isNameUnique(made->getName(), made));
        if (auto *point = classCast<ReferencePoint>(made)) {
            EXPECT_EQ(made->getName().toQString(), QStringLiteral("Point"));
            EXPECT_EQ(point->getPosition()[0], 0.0);
        }
        if (c.path.last() == "Slab") {
            EXPECT_EQ(made->getName().toQString(), QStringLiteral("Slab"));
        }
    }
    EXPECT_TRUE(ctx->isModified());
    // One scan manager per scan folder.
    EXPECT_FALSE(runRowMenu(scans.get(), {"New", "Scan Manager"}));

    // A tree of the scan folder in a pane of its own.
    const auto treesOf = [](Object *o) { return BaseViewer::getViewerList(BaseViewer::TypeTree, -1, o).size(); };
    const size_t trees = treesOf(scans.get());
    EXPECT_TRUE(runRowMenu(scans.get(), {"View", "Structure View"}));
    EXPECT_EQ(treesOf(scans.get()), trees + 1);

    // "Loaded" shows the picture's state and switches it.
    ctrl->expand(rowOf(scan(0)));
    ASSERT_TRUE(waitFor([&] { return ctrl->visualRect(rowOf(pic.get())).isValid(); }));
    EXPECT_TRUE(runRowMenu(pic.get(), {"Loaded"}));
    EXPECT_FALSE(pic->isLoaded());
    EXPECT_TRUE(runRowMenu(pic.get(), {"Loaded"}));
    EXPECT_TRUE(pic->isLoaded());
    EXPECT_EQ(pic->getImage().size(), QSize(4, 3));
}

// "Copy Here" and "Move Here" (and a plain left drag, which moves) put the
// dragged objects under the target with their own coordinates; a move
// never takes a locked object, nor one onto its own parent.
TEST_F(AppTreeViewTest, DropHereMovesAndCopiesWithTheirOwnCoordinates)
{
    init();
    ZyTreeDropTarget *target = tree->dropTarget();
    auto choose = [](const QString &text) {
        return [text](QMenu *m) -> QAction * {
            for (QAction *a : m->actions())
                if (a->text() == text)
                    return a;
            return nullptr;
        };
    };
    SmartPtr<PtSetObject> s1(classCast<PtSetObject>(scan(0))), s2(classCast<PtSetObject>(scan(1))),
        s3(classCast<PtSetObject>(scan(2)));
    {
        AllocMain lock(ctx.get());
        scans->setLocalTrafo(translation(10, 0, 0));
        s1->setLocalTrafo(translation(1, 2, 3));
        s2->setLocalTrafo(translation(0, 5, 0));
        ctx->setModified(false);
    }
    auto local = [&](Object *o) {
        AllocMain lock(ctx.get());
        Mat4d<double> m;
        o->getLocalTrafo(m);
        return QStringLiteral("%1,%2,%3").arg(m.m[12]).arg(m.m[13]).arg(m.m[14]);
    };

    target->setMenuChooser(choose(QStringLiteral("Move Here")));
    {
        LiveDrag drag({SmartPtr<Object>(s1.get())}, true);
        EXPECT_TRUE(target->OnDrop(nullptr, &drag.data, Qt::MoveAction, labelPoint(folder.get())));
    }
    EXPECT_EQ(s1->getParent(), folder.get());
    EXPECT_EQ(local(s1.get()), QStringLiteral("1,2,3"));
    EXPECT_EQ(pic->getParent(), s1.get()) << "its children go with it";
    EXPECT_TRUE(ctx->isModified());

    target->setMenuChooser(choose(QStringLiteral("Copy Here")));
    {
        LiveDrag drag({SmartPtr<Object>(s2.get())}, true);
        EXPECT_TRUE(target->OnDrop(nullptr, &drag.data, Qt::CopyAction, labelPoint(folder.get())));
    }
    EXPECT_EQ(s2->getParent(), scans.get());
    Object *copy = nullptr;
    {
        AllocMain lock(ctx.get());
        copy = folder->findChild(String(u"S2"));
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, s2.get());
    EXPECT_EQ(local(copy).toStdString(), "0,5,0");
    target->setMenuChooser(nullptr);

    // The left drag moves; onto the object's own parent nothing is offered
    // but the copy, and a locked object only copies.
    {
        LiveDrag drag({SmartPtr<Object>(s3.get())}, false);
        EXPECT_EQ(target->OnDragOver(nullptr, &drag.data, Qt::NoModifier, labelPoint(scans.get())),
                  Qt::DropActions(Qt::IgnoreAction));
        EXPECT_EQ(target->OnDragOver(nullptr, &drag.data, Qt::NoModifier, labelPoint(folder.get())),
                  Qt::DropActions(Qt::MoveAction));
        EXPECT_TRUE(target->OnDrop(nullptr, &drag.data, Qt::MoveAction, labelPoint(folder.get())));
    }
    EXPECT_EQ(s3->getParent(), folder.get());
    {
        AllocMain lock(ctx.get());
        s2->setObjFlags(s2->getObjFlags() | Object::Locked);
    }
    {
        LiveDrag drag({SmartPtr<Object>(s2.get())}, true);
        EXPECT_EQ(target->OnDragOver(nullptr, &drag.data, Qt::NoModifier, labelPoint(folder.get())),
                  Qt::DropActions(Qt::CopyAction));
    }
}

namespace {

// Answers the next scan-point filter dialogs with OK or Cancel, as the
// user's click on the button; counts them.
struct FilterDialogAnswer {
    explicit FilterDialogAnswer(bool ok) : ok(ok)
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *dlg = qobject_cast<DlgScanPointFilter *>(QApplication::activeModalWidget());
            if (!dlg || dlg == last)
                return;
            last = dlg;
            ++shown;
            titles << dlg->windowTitle();
            QTest::mouseClick(dlg->item<QPushButton>(this->ok ? IDOK : IDCANCEL), Qt::LeftButton);
        });
        timer.start(20);
    }
    bool ok;
    int shown = 0;
    QStringList titles;
    QPointer<QDialog> last;
    DlgBaseBlockLift lift;
    QTimer timer;
};

} // namespace

// The scan menu's "Filter" entries on a scan file: Stray, Distance Based and
// Dark mark their points as the workspace's point selection (a point
// reference's command only inside its points), Cancel in the dialog leaves
// the selection, Smooth makes a smoothed scan "<scan> Smoothed" beside the
// scan in a new file; no filter changes the scan's file. Scans without
// points or file offer no filter. The filters' values are the user's
// settings: what another test of the run keeps meanwhile, in a process of
// its own, does not reach these dialogs.
TEST_F(AppTreeViewTest, ScanPointFiltersMarkPointsOrMakeASmoothedScan)
{
    zytest::PrivateUserSettings shared; // the run's settings
    ASSERT_TRUE(shared.isValid());
    zytest::PrivateUserSettings own;
    ASSERT_TRUE(own.isValid());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("wall.kvs")).toStdString();
    // A wall at 2 m, reflectance 1000, with a flying point at 5 m in (3, 3),
    // a near point at 0.5 m in (8, 2) and a dark point in (5, 5).
    {
        PointSet points;
        points.allocate(12, 8, FieldDistance | FieldIntensity);
        for (std::uint32_t c = 0; c < 12; ++c) {
            points.lineRecord(c).lineNumber = int(c);
            points.lineRecord(c).count = 8;
            points.lineRecord(c).horizontal1 = 0.01 * c;
            points.lineRecord(c).rowStartAngle = 1.5;
            points.lineRecord(c).rowEndAngle = 1.6;
            for (int r = 0; r < 8; ++r) {
                points.distance(c)[r] = c == 3 && r == 3 ? 50000 : c == 8 && r == 2 ? 5000 : 20000 + (r % 2) * 30;
                points.intensity(c)[r] = c == 5 && r == 5 ? 0 : 1000;
            }
        }
        points.validateData(true);
        writeScanFile(path, points);
    }
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Wall")));
    {
        AllocMain lock(ctx.get());
        scan->setFilePath(String::fromUtf8(path));
        ASSERT_EQ(scan->load(), 0);
        scans->addChild(scan.get());
    }
    // The defaults the marks below expect: other tests of the run keep other values.
    for (const auto kind : {ScanPointFilter::Stray, ScanPointFilter::DistanceZone, ScanPointFilter::Dark,
                            ScanPointFilter::Smooth})
        DlgScanPointFilter::remember(kind, ScanPointFilter::Params{});
    {
        // Another test keeps values that would mark or smooth otherwise.
        ScanPointFilter::Params other;
        other.maxRangeDifference = 0.001;
        other.maxDistance = 1.5;
        const QByteArray mine = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(shared.path()));
        for (const auto kind : {ScanPointFilter::Stray, ScanPointFilter::DistanceZone, ScanPointFilter::Smooth})
            DlgScanPointFilter::remember(kind, other);
        qputenv("XDG_CONFIG_HOME", mine);
    }
    init();
    auto selected = [&] {
        std::set<std::pair<int, int>> cells;
        if (SmartPtr<PtSelectionBase> sel = AppInterface::currentPointSelection(ctx.get()))
            for (int c = 0; c < 12; ++c)
                for (int r = 0; r < 8; ++r)
                    if (sel->isInside(c, r))
                        cells.insert({c, r});
        return cells;
    };
    ctrl->expand(rowOf(scans.get()));
    ASSERT_TRUE(waitFor([&] { return ctrl->visualRect(rowOf(scan.get())).isValid(); }));
    using Cells = std::set<std::pair<int, int>>;
    const struct {
        const char *item, *title;
        Cells marked;
    } cases[] = {
        {"Stray", "Stray Scan Points", {{3, 3}, {8, 2}}},
        {"Distance Based", "Distance Based Filter", {{8, 2}}},
        {"Dark Scan Points", "Dark Scan Points", {{5, 5}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        const QStringList item{"Operations", "Filter", c.item};
        {
            FilterDialogAnswer cancel(false);
            const Cells before = selected();
            EXPECT_TRUE(runRowMenu(scan.get(), item));
            EXPECT_EQ(cancel.shown, 1);
            EXPECT_EQ(selected(), before) << "cancelled";
        }
        FilterDialogAnswer ok(true);
        EXPECT_TRUE(runRowMenu(scan.get(), item));
        EXPECT_EQ(ok.titles, QStringList{QString::fromLatin1(c.title)});
        EXPECT_EQ(selected(), c.marked);
        EXPECT_FALSE(runRowMenu(scans->getChild(1), item)) << "a scan without points or file";
    }

    // A point reference's points: only the marks inside them.
    {
        SmartPtr<CellSetSelection> left(new CellSetSelection(scan->getScanDataInterf(), 12, 8));
        for (int c = 0; c < 6; ++c)
            for (int r = 0; r < 8; ++r)
                left->add(c, r);
        SmartPtr<PtReference> ref(new PtReference);
        ref->setSelectionData(left.get());
        SmartPtr<StateContext> state(new StateContext(ctx.get()));
        state->setContextObjects({SmartPtr<Object>(ref.get())});
        Command *stray = UIDispatcher::the().getCommand(String(u"FilterUI:Stray"));
        ASSERT_NE(stray, nullptr);
        EXPECT_EQ(stray->evaluated(state.get()).accessibility, Enabled);
        FilterDialogAnswer ok(true);
        stray->execute(state.get());
        EXPECT_EQ(ok.shown, 1);
        EXPECT_EQ(selected(), (Cells{{3, 3}}));
    }

    // Smooth: a new scan beside the scan, in a new file next to its file.
    {
        FilterDialogAnswer ok(true);
        const int children = scans->numChildren();
        EXPECT_TRUE(runRowMenu(scan.get(), {"Operations", "Filter", "Smooth"}));
        EXPECT_EQ(ok.titles, QStringList{QStringLiteral("Smooth Scan Points")});
        ASSERT_EQ(scans->numChildren(), children + 1);
        auto *copy = classCast<PtSetObject>(scans->getChild(children));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getName().toQString(), QStringLiteral("Wall Smoothed"));
        EXPECT_EQ(copy->getFilePath().toQString(), dir.filePath(QStringLiteral("wall-smoothed.kvs")));
        EXPECT_TRUE(ctx->isModified());
        // The file holds the smoothed points: the rough wall at its mean,
        // the flying point where it was.
        SmartPtr<PtSetObject> again(new PtSetObject(String(u"Again")));
        again->setFilePath(copy->getFilePath());
        ASSERT_EQ(again->load(), 0);
        const PointSet &smoothed = *again->getPointSet();
        EXPECT_EQ(smoothed.distance(3)[3], 50000);
        EXPECT_NEAR(smoothed.distance(1)[4], 20015, 6);
        EXPECT_EQ(smoothed.intensity(5)[5], 0);
    }

    // New > Scan: the selected point (the flying one, marked above) alone in
    // a new scan beside the scan, in a new file; a scan without selected
    // points offers none.
    {
        ASSERT_EQ(selected(), (Cells{{3, 3}}));
        const int children = scans->numChildren();
        EXPECT_TRUE(runRowMenu(scan.get(), {"New", "Scan"}));
        ASSERT_EQ(scans->numChildren(), children + 1);
        auto *copy = classCast<PtSetObject>(scans->getChild(children));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getName().toQString(), QStringLiteral("Wall Selection"));
        EXPECT_EQ(copy->getFilePath().toQString(), dir.filePath(QStringLiteral("wall-selection.kvs")));
        SmartPtr<PtSetObject> again(new PtSetObject(String(u"Again")));
        again->setFilePath(copy->getFilePath());
        ASSERT_EQ(again->load(), 0);
        const PointSet &points = *again->getPointSet();
        ASSERT_EQ(points.sizeCols(), 12);
        ASSERT_EQ(points.sizeRows(), 8);
        int kept = 0;
        for (int c = 0; c < 12; ++c)
            for (int r = 0; r < 8; ++r)
                kept += points.isPoint(c, r);
        EXPECT_EQ(kept, 1);
        EXPECT_EQ(points.distance(3)[3], 50000);
        EXPECT_EQ(points.intensity(3)[3], 1000);
        EXPECT_FALSE(runRowMenu(scans->getChild(1), {"New", "Scan"}));
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes) << "the scan's file is untouched";
}

namespace {

// Answers the next visible file dialog as a user does: the name typed, the
// filter picked, Save or Open pressed; notes the dialog's title.
struct FileDialogAnswer {
    FileDialogAnswer(QString file, QString filter) : file(std::move(file)), filter(std::move(filter))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible() || dlg == last)
                return;
            last = dlg;
            titles << dlg->windowTitle();
            filters = dlg->nameFilters();
            if (!this->filter.isEmpty())
                dlg->selectNameFilter(this->filter);
            dlg->selectFile(this->file);
            QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
        });
        timer.start(20);
    }
    QString file, filter;
    QStringList titles, filters;
    QPointer<QDialog> last;
    DlgBaseBlockLift lift;
    QTimer timer;
};

} // namespace

// "Import/Export" > "Export Image" of a scan's row: the real save dialog,
// the JPEG filter picked and a name typed without extension: the scan's
// picture as the planar view paints it is written as "<name>.jpg", the
// scan stays unloaded and nothing else is left in the folder. The
// picture's "Export Image" copies its own file; "Exchange Image" with an
// image of another size asks first (No keeps the picture); "Export Scan
// Parameters" of a scan without recorded parameters says so and writes
// nothing. "Export All Pictures..." and "Import All Pictures..." carry a
// scan's pictures through a folder by name; "Export Images" of the scans
// folder asks before it replaces a file; "Export Positions" of the
// workspace writes the CSV.
TEST_F(AppTreeViewTest, ExportImageOfAScanThroughTheRealSaveDialog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString kvs = dir.filePath(QStringLiteral("wall.kvs"));
    PointSet points;
    points.allocate(12, 8, FieldDistance | FieldIntensity);
    for (std::uint32_t c = 0; c < 12; ++c) {
        points.lineRecord(c).lineNumber = int(c);
        points.lineRecord(c).count = 8;
        points.lineRecord(c).horizontal1 = 0.01 * c;
        points.lineRecord(c).rowStartAngle = 1.5;
        points.lineRecord(c).rowEndAngle = 1.6;
        for (int r = 0; r < 8; ++r) {
            points.distance(c)[r] = 20000;
            points.intensity(c)[r] = std::uint16_t(c * 1000 + r * 100);
        }
    }
    points.validateData(true);
    writeScanFile(kvs.toStdString(), points);
    const QString png = dir.filePath(QStringLiteral("p1.png"));
    {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(png));
    }
    SmartPtr<PtSetObject> wall(new PtSetObject(String(u"Wall")));
    {
        AllocMain lock(ctx.get());
        wall->setFilePath(String(kvs));
        scans->addChild(wall.get());
        pic->setFilePath(String(png));
        ctx->setModified(false);
    }
    init();
    ctrl->expand(rowOf(scan(0)));
    ASSERT_TRUE(waitFor([&] { return ctrl->visualRect(rowOf(wall.get())).isValid(); }));
    ASSERT_TRUE(waitFor([&] { return ctrl->visualRect(rowOf(pic.get())).isValid(); }));

    const QStringList exportImage{"Import/Export", "Export Image"};
    {
        FileDialogAnswer user(dir.filePath(QStringLiteral("wall picture")), QStringLiteral("JPEG Image (*.jpg *.jpeg)"));
        EXPECT_TRUE(runRowMenu(wall.get(), exportImage));
        EXPECT_EQ(user.titles, QStringList{QStringLiteral("Export Image")});
        EXPECT_TRUE(user.filters.value(0).startsWith(QStringLiteral("PNG Image"))) << user.filters.join(u';').toStdString();
    }
    QImageReader written(dir.filePath(QStringLiteral("wall picture.jpg")));
    EXPECT_EQ(written.format(), QByteArray("jpeg"));
    const QImage image = written.read();
    ASSERT_EQ(image.size(), QSize(12, 8));
    const QImage painted = AutoContrastBitmapPainter::paintImage(points, 0);
    for (const QPoint at : {QPoint(0, 0), QPoint(11, 7), QPoint(6, 3)})
        EXPECT_NEAR(qGray(image.pixel(at)), qGray(painted.pixel(at)), 12) << at.x() << "," << at.y();
    EXPECT_FALSE(wall->isLoaded());
    EXPECT_FALSE(ctx->isModified());

    // The other commands, the dialogs answered by a stand-in.
    QString answer;
    PromptFilename::Responder before = PromptFilename::setPromptResponder([&](PromptFilename &p) {
        if (answer.isEmpty())
            return 2;
        p.setAnswer({String(answer)}, 1);
        return 1;
    });
    CapturedBoxes boxes;
    answer = dir.filePath(QStringLiteral("copy.png"));
    EXPECT_TRUE(runRowMenu(pic.get(), exportImage));
    QFile original(png), copy(answer);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original.readAll()) << "the picture's own file, as it is";

    const QString bigger = dir.filePath(QStringLiteral("bigger.png"));
    {
        QImage other(8, 6, QImage::Format_RGB32);
        other.fill(Qt::blue);
        ASSERT_TRUE(other.save(bigger));
    }
    answer = bigger;
    EXPECT_TRUE(runRowMenu(pic.get(), {"Import/Export", "Exchange Image"}));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("8 x 6"))) << boxes.texts[0].toStdString();
    EXPECT_EQ(pic->getFilePath().toQString(), png) << "No keeps the picture";
    EXPECT_FALSE(ctx->isModified());

    answer = dir.filePath(QStringLiteral("params.txt"));
    EXPECT_TRUE(runRowMenu(wall.get(), {"Import/Export", "Export Scan Parameters"}));
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(boxes.texts[1].contains(QStringLiteral("no scanner parameters"))) << boxes.texts[1].toStdString();
    EXPECT_FALSE(QFileInfo::exists(answer));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"bigger.png", "copy.png", "p1.png", "wall picture.jpg", "wall.kvs"}));

    // "Export All Pictures..." of S1 and "Import All Pictures..." into the
    // wall: the names go with the files.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    answer = out.path();
    const QStringList pictures{"Operations", "Color/Pictures"};
    EXPECT_FALSE(runRowMenu(wall.get(), pictures + QStringList{"Export All Pictures..."})) << "no pictures";
    EXPECT_TRUE(runRowMenu(scan(0), pictures + QStringList{"Export All Pictures..."}));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"P1.png"});
    EXPECT_TRUE(runRowMenu(wall.get(), pictures + QStringList{"Import All Pictures..."}));
    Object *imported = nullptr;
    {
        AllocMain lock(ctx.get());
        imported = wall->findChild(String(u"P1"));
    }
    ASSERT_NE(classCast<Picture>(imported), nullptr);
    EXPECT_EQ(classCast<Picture>(imported)->getImage().size(), QSize(4, 3));
    EXPECT_EQ(classCast<Picture>(imported)->getFilePath().toQString(), QDir(out.path()).filePath(QStringLiteral("P1.png")));
    EXPECT_TRUE(ctx->isModified());

    // "Export Images" of the scans folder: the wall's picture as "Wall.png";
    // the second time the file is there: No (the default) leaves it.
    EXPECT_TRUE(runRowMenu(scans.get(), {"Import/Export", "Export Images"}));
    const QString wallPng = QDir(out.path()).filePath(QStringLiteral("Wall.png"));
    EXPECT_EQ(QImage(wallPng).size(), QSize(12, 8));
    QFile(wallPng).resize(0);
    const int asked = int(boxes.texts.size());
    EXPECT_TRUE(runRowMenu(scans.get(), {"Import/Export", "Export Images"}));
    ASSERT_EQ(boxes.texts.size(), asked + 1);
    EXPECT_TRUE(boxes.texts.back().contains(QStringLiteral("Wall.png"))) << boxes.texts.back().toStdString();
    EXPECT_EQ(QFileInfo(wallPng).size(), 0) << "left as it was";
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{"P1.png", "Wall.png"}));

    // "Export Positions" of the workspace: every object below it.
    answer = out.filePath(QStringLiteral("positions.csv"));
    EXPECT_TRUE(runRowMenu(root, {"Import/Export", "Export Positions"}));
    QFile csv(answer);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    EXPECT_EQ(lines.value(0), QByteArray("Name,X,Y,Z\r"));
    EXPECT_TRUE(lines.contains("Wall,0.000000,0.000000,0.000000\r")) << lines.join('|').toStdString();
    PromptFilename::setPromptResponder(before);
}

// "Alignment" of a plane's menu turns its normal to the side named, in the
// workspace's frame (north +Y, east +X, a ceiling faces down): only the
// sense changes, the plane stays where it is. A side the plane lies along
// is grey. "Custom" asks for the direction.
TEST_F(AppTreeViewTest, PlaneAlignmentTurnsTheNormalToTheSideNamed)
{
    // The station turned a quarter about the vertical: its +X is north.
    SmartPtr<Transform> station(new Transform(String(u"Station")));
    Mat4d<double> quarter = Mat4d<double>::identity();
    quarter.m[0] = 0, quarter.m[1] = 1, quarter.m[4] = -1, quarter.m[5] = 0;
    quarter.m[12] = 5;
    const double origin[3] = {1, 2, 3};
    const double wallNormal[3] = {1, 0, 0}, floorNormal[3] = {0, 0, 1};
    SmartPtr<Plane> wall(new Plane(String(u"Wall"), origin, wallNormal));
    SmartPtr<Plane> floor(new Plane(String(u"Floor"), origin, floorNormal));
    {
        AllocMain lock(ctx.get());
        station->setLocalTrafo(quarter);
        root->addChild(station.get());
        station->addChild(wall.get());
        station->addChild(floor.get());
        ctx->setModified(false);
    }
    init();
    ctrl->expand(rowOf(station.get()));
    ASSERT_TRUE(waitFor([&] { return ctrl->visualRect(rowOf(floor.get())).isValid(); }));
    const struct {
        Plane *plane;
        const char *item;
        bool enabled;
        double localX, localZ; // the plane's normal afterwards, its own frame
    } cases[] = {
        {wall.get(), "South", true, -1, 0}, {wall.get(), "South", true, -1, 0}, {wall.get(), "North", true, 1, 0},
        {wall.get(), "East", false, 1, 0},  {wall.get(), "Ground", false, 1, 0}, {floor.get(), "Ceiling", true, 0, -1},
        {floor.get(), "Ground", true, 0, 1}, {floor.get(), "West", false, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plane->getName().toQString().toStdString() + " " + c.item);
        EXPECT_EQ(runRowMenu(c.plane, {"Alignment", c.item}), c.enabled);
        AllocMain lock(ctx.get());
        EXPECT_DOUBLE_EQ(c.plane->getNormal()[0], c.localX);
        EXPECT_DOUBLE_EQ(c.plane->getNormal()[2], c.localZ);
        EXPECT_EQ(c.plane->getOrigin()[1], 2.0);
    }
    EXPECT_TRUE(ctx->isModified());

    // "Custom": the direction typed into the dialog, south-west and a little down.
    QTimer answer;
    bool asked = false;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dlg || dlg->objectName() != QStringLiteral("DlgPlaneFaceCustom"))
            return;
        asked = true;
        const double typed[3] = {-1, -1, -0.1};
        for (int k = 0; k < 3; ++k)
            if (auto *box = dlg->findChild<QDoubleSpinBox *>(QString(QChar(char16_t(u'x' + k)))))
                box->setValue(typed[k]);
        dlg->accept();
    });
    answer.start(20);
    EXPECT_TRUE(runRowMenu(wall.get(), {"Alignment", "Custom"}));
    EXPECT_TRUE(waitFor([&] { return asked && !QApplication::activeModalWidget(); }));
    answer.stop();
    AllocMain lock(ctx.get());
    EXPECT_DOUBLE_EQ(wall->getNormal()[0], -1.0);
}

namespace {

// A scan (in memory, coordinates) of a ball of radius 0.1 m 2 m ahead of
// the scanner in front of a wall at 2.5 m.
SmartPtr<PtSetObject> ballScan(const char16_t *name)
{
    SmartPtr<PtSetObject> scan(new PtSetObject(String(name)));
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new PointSet;
    const int n = 60;
    set->allocate(n, n, FieldXYZ);
    const Vec3d<double> centre(2, 0, 0);
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
            Vec3d<double> d(1, (c - n / 2) * 0.0025, (r - n / 2) * 0.0025);
            d.normalize();
            const double b = d.dot(centre), disc = b * b - (centre.dot(centre) - 0.01);
            const double t = disc >= 0 ? b - std::sqrt(disc) : 2.5 / d.x;
            float *p = set->xyz(std::uint32_t(c)) + 3 * r;
            p[0] = float(t * d.x), p[1] = float(t * d.y), p[2] = float(t * d.z);
        }
    set->validateData(true);
    scan->getScanDataInterf()->setPointSet(set);
    return scan;
}

} // namespace

// The sphere menu's fits take the scan's points near the sphere: "Update
// Fit" moves it onto the ball, "Fit" and "Fit (fixed radius)" make a new
// sphere beside it (the second keeps the radius). A sphere that belongs to
// no scan, or has no radius, cannot be fitted.
TEST_F(AppTreeViewTest, SphereFitsTakeTheScansPointsNearTheSphere)
{
    SmartPtr<PtSetObject> ball = ballScan(u"Ball");
    SmartPtr<Sphere> target(new Sphere), loose(new Sphere);
    SmartPtr<Transform> station(new Transform(String(u"Station")));
    {
        AllocMain lock(ctx.get());
        target->setName(String(u"Target"));
        target->set(Vec3d<double>(1.98, 0.01, -0.01), 0.09);
        loose->setName(String(u"Loose"));
        loose->set(Vec3d<double>(2, 0, 0), 0.1);
        scans->addChild(ball.get());
        ball->addChild(target.get());
        root->addChild(station.get());
        station->addChild(loose.get());
        ctx->setModified(false);
    }
    init();
    ctrl->expand(rowOf(ball.get()));
    ctrl->expand(rowOf(station.get()));
    ASSERT_TRUE(waitFor([&] {
        return ctrl->visualRect(rowOf(target.get())).isValid() && ctrl->visualRect(rowOf(loose.get())).isValid();
    }));
    const struct {
        QStringList path;
        bool made;     // a new sphere beside the target
        double radius; // the fitted one's
    } cases[] = {
        {{"New", "Fit (fixed radius)"}, true, 0.09},
        {{"New", "Fit"}, true, 0.1},
        {{"Update Fit"}, false, 0.1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.join(u'/').toStdString());
        const size_t before = ball->children().size();
        EXPECT_TRUE(runRowMenu(target.get(), c.path));
        AllocMain lock(ctx.get());
        ASSERT_EQ(ball->children().size(), before + (c.made ? 1 : 0));
        auto *fitted = c.made ? classCast<Sphere>(ball->children().back().get()) : target.get();
        ASSERT_NE(fitted, nullptr);
        EXPECT_NEAR(fitted->getRadius(), c.radius, 0.002);
        // With the radius fixed too small the centre comes nearer the scanner.
        EXPECT_NEAR(fitted->getCentre().x, c.radius == 0.1 ? 2.0 : 2.0 - 0.01, c.radius == 0.1 ? 0.002 : 0.01);
        EXPECT_NEAR(fitted->getCentre().y, 0.0, 0.002);
        EXPECT_GT(fitted->getNumPoints(), 100);
        if (c.made) {
            EXPECT_TRUE(fitted->getName().toQString().startsWith(QStringLiteral("Target Fit")));
            EXPECT_EQ(root->getCurrentSelection().objects().front().get(), fitted);
        }
    }
    EXPECT_TRUE(ctx->isModified());
    EXPECT_FALSE(runRowMenu(loose.get(), {"Update Fit"}));
    EXPECT_FALSE(runRowMenu(loose.get(), {"New", "Fit"}));
}

// "Reference on Folder Level" and "...on Workspace Level" of a plane,
// sphere or pipe: a copy of the same name under its scan folder or the
// root, carried into that frame; never a second one of that name there.
TEST_F(AppTreeViewTest, ReferencesOnFolderAndWorkspaceLevelCarryTheObjectIntoTheirFrame)
{
    Mat4d<double> placed = Mat4d<double>::identity();
    placed.m[12] = 10; // the scan 10 m east of its folder
    const double origin[3] = {1, 0, 0}, normal[3] = {0, 1, 0};
    SmartPtr<Plane> plane(new Plane(String(u"P7"), origin, normal));
    SmartPtr<Sphere> sphere(new Sphere);
    SmartPtr<Pipe> pipe(new Pipe);
    {
        AllocMain lock(ctx.get());
        scan(2)->setLocalTrafo(placed);
        sphere->setName(String(u"K3"));
        sphere->set(Vec3d<double>(2, 0, 0), 0.07);
        pipe->setName(String(u"R1"));
        pipe->setPosition(Vec3d<double>(3, 0, 0));
        pipe->setAxis(Vec3d<double>(0, 0, 1));
        for (Object *o : std::initializer_list<Object *>{plane.get(), sphere.get(), pipe.get()})
            scan(2)->addChild(o);
        ctx->setModified(false);
    }
    init();
    ctrl->expand(rowOf(scan(2)));
    ASSERT_TRUE(waitFor([&] { return ctrl->visualRect(rowOf(pipe.get())).isValid(); }));
    // The x of the place the copy keeps.
    auto xOf = [](Object *o) {
        if (auto *p = classCast<Plane>(o))
            return p->getOrigin()[0];
        if (auto *s = classCast<Sphere>(o))
            return s->getCentre().x;
        return classCast<Pipe>(o)->getPosition().x;
    };
    const struct {
        Object *obj;
        const char *item;
        Object *level;
    } cases[] = {
        {plane.get(), "Reference on Folder Level", scans.get()},
        {sphere.get(), "Reference on Folder Level", scans.get()},
        {pipe.get(), "Reference on Folder Level", scans.get()},
        {sphere.get(), "Reference on Workspace Level", root},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.obj->getName().toQString().toStdString() + " " + c.item);
        EXPECT_TRUE(runRowMenu(c.obj, {"New", c.item}));
        AllocMain lock(ctx.get());
        Object *ref = c.level->findChild(c.obj->getName());
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->getClassType(), c.obj->getClassType());
        EXPECT_DOUBLE_EQ(xOf(ref), xOf(c.obj) + 10);
        EXPECT_EQ(root->getCurrentSelection().objects().front().get(), ref);
        EXPECT_EQ(c.obj->getParent(), scan(2));
    }
    EXPECT_TRUE(ctx->isModified());
    AllocMain lock(ctx.get());
    EXPECT_EQ(classCast<Plane>(scans->findChild(String(u"P7")))->getNormal()[1], 1.0);
    lock.release();
    // A second reference of the name on the same level: grey.
    EXPECT_FALSE(runRowMenu(sphere.get(), {"New", "Reference on Folder Level"}));
    EXPECT_FALSE(runRowMenu(sphere.get(), {"New", "Reference on Workspace Level"}));
}
