// The main program's own checks for its "-unittest" run, registered with
// Zy::UnitTest at the program's start (their order: document/SelfCheckSupport.h).
#include <app/App.h>
#include <document/SelfCheckSupport.h>
#include <frame/LookSelfCheck.h>
#include <app/ShellRegistration.h>
#include <dialogs/DlgScanPointFilter.h>
#include <dialogs/ForensicWizardSelfCheck.h>
#include <frame/AppTreeView.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>
#include <registration/CorrespondenceViewSelfCheck.h>

#include <zy3d/OglViewer.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/Exception.h>
#include <zylib/model/PointLoadHandler.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/CellSetSelection.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/CMFCStatusBarZY.h>
#include <zylib/ui/DlgBaseBlockLift.h>
#include <zylib/ui/MessageBox.h>

#include <zybase/Module.h>
#include <zybase/RegKeys.h>
#include <zylib/app/AppInterface.h>
#include <zylib/app/AppObject.h>
#include <zylib/scan/PtReference.h>
#include <zylib/app/UnitTest.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLineF>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include <QWindow>

// QtGui's entry for a key from the window system (QTest's road for keys):
// the program's held modifiers follow it, as they follow the keyboard.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow *w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString &text = QString(), bool autorep = false, ushort count = 1);

using namespace Zy;

namespace {

QString checkResources()
{
    const Module *module = getResourceModule();
    if (!module || !module->isInitialised())
        return QStringLiteral("the resource module is not initialised");
    const struct {
        unsigned id;
        const char16_t *text;
    } strings[] = {{2, kWorkspaceTemplateString}, {3, kScanTemplateString}};
    for (const auto &s : strings) {
        const std::optional<QString> loaded = module->loadString(s.id);
        if (!loaded)
            return QStringLiteral("string %1 is missing").arg(s.id);
        if (*loaded != QString::fromUtf16(s.text))
            return QStringLiteral("string %1 reads \"%2\"").arg(s.id).arg(*loaded);
    }
    return {};
}

QString checkSettings()
{
    const AppInterface *app = Models::instance()->getAppInterface();
    if (!app)
        return QStringLiteral("no application interface");
    const String path = String(u"Software\\Dorv\\") + String(app->getAppName()) + String(u"\\Settings");
    const RegKeys settings(path, HKEY_CURRENT_USER);
    const RegKeys probe = settings.subKey(String(u"SelfTest"));
    const String value = String::number(int(QCoreApplication::applicationPid()));
    if (!probe.setKey(String(u"Probe"), value))
        return QStringLiteral("the user settings cannot be written");
    const String back = probe.queryKey(String(u"Probe"));
    settings.deleteSubKey(String(u"SelfTest"));
    if (back.toQString() != value.toQString())
        return QStringLiteral("the user settings gave back \"%1\" for \"%2\"").arg(back.toQString(), value.toQString());
    return {};
}

QString checkWorkspace()
{
    const SmartPtr<ModelContext> ctx = Models::instance()->context();
    if (!ctx)
        return QStringLiteral("no workspace is open");
    AllocMain lock(ctx.get(), std::chrono::milliseconds(5000));
    if (!lock.isHeld())
        return QStringLiteral("the workspace's model stays locked");
    if (!Models::instance()->theRoot())
        return QStringLiteral("the open workspace has no model root");
    return {};
}

// File > New, chosen in the menu bar as a user does, with a planar view of
// a scan of the workspace open (opened by a double click on the scan's row)
// and a quick view of it: both views go with the workspace, the new
// workspace follows, and nothing of the old one is left to touch.
QString checkNewClosesViews()
{
    // It replaces the workspace: it runs only when named, never among all
    // the checks (those after it would find another workspace).
    if (!QCoreApplication::arguments().contains(QStringLiteral("-unittest,newclosesviews"), Qt::CaseInsensitive))
        return {};
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    RootObject *root = ctx ? ctx->getRoot() : nullptr;
    auto *frame = qobject_cast<CMainFrame *>(theApp().getMainWnd());
    if (!root || !frame)
        return QStringLiteral("no workspace or no main window");
    frame->show();
    SmartPtr<PtSetObject> scan = firstScanOf(ctx.get(), root);
    if (!scan)
        return QStringLiteral("the workspace has no scan");
    const QString name = scan->getName().toQString();
    QTreeView *tree = nullptr;
    QModelIndex row;
    waitForTreeRow(frame, name, tree, row);
    if (!tree)
        return QStringLiteral("the scan has no row in the tree");
    tree->scrollTo(row);
    sendMouse(tree->viewport(), QEvent::MouseButtonDblClick, tree->visualRect(row).center(), Qt::LeftButton,
              Qt::LeftButton);
    QPointer<QWidget> window;
    UnitTest::waitUntil([&] {
        for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::Type2d, BaseWindowDef::Role2dScan, scan.get()))
            if (auto *view = dynamic_cast<CAppView *>(v); view && view->getBitmap())
                window = view->getWindow();
        return !window.isNull();
    });
    if (!window)
        return QStringLiteral("a double click on the scan's row opened no planar view");
    // And a quick view of it, where 3-D views can be made.
    QPointer<QWidget> window3d;
    if (Zy3dv4m8p0i23502t0::OglViewer::isOpenGLAvailable()) {
        Command *command = UIDispatcher::the().getCommand(String(u"Preview3d:Create"));
        SmartPtr<StateContext> state(new StateContext(ctx.get()));
        state->setSelectedObjects({SmartPtr<Object>(scan.get())});
        if (!command || command->evaluated(state.get()).accessibility != Enabled)
            return QStringLiteral("\"Preview3d:Create\" is not enabled for the scan");
        SmartPtr<BaseViewer> view3d(classCast<BaseViewer>(command->execute(state.get()).get()));
        if (!view3d || !view3d->getWindow())
            return QStringLiteral("\"Preview3d:Create\" made no view");
        window3d = view3d->getWindow();
    }
    const int before = ctx->getID();
    // Nothing of the old workspace is held from here on.
    scan = nullptr;
    ctx = nullptr;

    auto plain = [](QString text) { return text.section(u'\t', 0, 0).remove(u'&'); };
    QMenuBar *bar = frame->menuBar();
    QAction *file = nullptr;
    for (QAction *a : bar->actions())
        if (a->menu() && plain(a->text()) == QStringLiteral("File"))
            file = a;
    if (!file)
        return QStringLiteral("the menu bar has no File menu");
    QApplication::setActiveWindow(frame);
    bar->setActiveAction(file);
    if (!UnitTest::waitUntil([&] { return file->menu()->isVisible(); }, 5000))
        return QStringLiteral("the File menu did not open");
    QAction *fileNew = nullptr;
    for (QAction *a : file->menu()->actions())
        if (!a->isSeparator() && plain(a->text()) == QStringLiteral("New"))
            fileNew = a;
    if (!fileNew || !fileNew->isEnabled()) {
        file->menu()->close();
        return QStringLiteral("File > New is missing or grey");
    }
    file->menu()->setActiveAction(fileNew);
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(file->menu(), &press);
    }
    const auto replaced = [&] {
        SmartPtr<ModelContext> now = Models::instance()->context();
        return now && now->getRoot() && now->getID() != before;
    };
    if (!UnitTest::waitUntil(replaced))
        return QStringLiteral("File > New did not replace the workspace");
    if (!UnitTest::waitUntil([&] { return window.isNull(); }))
        return QStringLiteral("the planar view of the closed workspace is still open");
    if (!UnitTest::waitUntil([&] { return window3d.isNull(); }))
        return QStringLiteral("the quick view of the closed workspace is still open");
    // The pending work (the panes' deferred clean-up, repaints) runs over
    // the new workspace without touching the old one.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    getDelayedOperations().processQueue();
    SmartPtr<ModelContext> now = Models::instance()->context();
    if (!now)
        return QStringLiteral("no workspace after File > New");
    AllocMain lock(now.get());
    for (BaseViewer *v : BaseViewer::getViewerList())
        if (v->getViewerType() == BaseWindowDef::Type2d || v->getViewerType() == BaseWindowDef::Type3d)
            if (Object *shown = v->getObject(); shown && shown->getRootObject() != now->getRoot())
                return QStringLiteral("a view of type %1, role %2 outlived the workspace")
                    .arg(v->getViewerType()).arg(v->getViewerRole());
    return QString();
}

// One filter of the context menu of the workspace's first scan's tree row,
// walked as a user walks it: a right click on the row (Shift held for the
// "Special" menu), the items chosen with the keys, values typed into the
// filter's dialog and OK. The marked points become the workspace's point
// selection, the ones the filter marks with those values; the values are
// remembered, and the scan file stays as it was.
struct FilterWalk {
    QString check; // the self-test's name: it runs only when named
    ScanPointFilter::Kind kind;
    QStringList path;
    bool special;
    struct Typed {
        int id;
        QString text;
    };
    std::vector<Typed> typed;
    ScanPointFilter::Params params; // what the typed values make
    std::function<bool(const ScanPointFilter::Params &)> kept;
};

QString walkScanFilter(const FilterWalk &walk)
{
    // It replaces the point selection: it runs only when named.
    if (!QCoreApplication::arguments().contains(QStringLiteral("-unittest,") + walk.check, Qt::CaseInsensitive))
        return {};
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    RootObject *root = ctx ? ctx->getRoot() : nullptr;
    auto *frame = qobject_cast<CMainFrame *>(theApp().getMainWnd());
    if (!root || !frame)
        return QStringLiteral("no workspace or no main window");
    frame->show();
    SmartPtr<PtSetObject> scan = firstScanOf(ctx.get(), root);
    if (!scan)
        return QStringLiteral("the workspace has no scan");
    const QString name = scan->getName().toQString();
    QFile file(scan->getFilePath().toQString());
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the scan's file cannot be read");
    const QByteArray before = file.readAll();
    file.close();
    QTreeView *tree = nullptr;
    QModelIndex row;
    waitForTreeRow(frame, name, tree, row);
    if (!tree)
        return QStringLiteral("the scan has no row in the tree");
    tree->scrollTo(row);
    // The row laid out where the user sees it.
    if (!UnitTest::waitUntil([&] { return tree->visualRect(row).isValid() && tree->indexAt(tree->visualRect(row).center()) == row; }))
        return QStringLiteral("the scan's row is not shown");
    const SmartPtr<PtSelectionBase> selectedBefore = AppInterface::currentPointSelection(ctx.get());

    const auto &typed = walk.typed;
    const ScanPointFilter::Params &params = walk.params;
    const QString title = walk.path.last();

    auto plain = [](QString text) { return text.section(u'\t', 0, 0).remove(u'&'); };
    auto key = [](QWidget *w, int k, const QString &text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(w, &release);
    };
    const QStringList &path = walk.path;
    int step = 0;
    QMenu *opened = nullptr;
    bool chosen = false, answered = false;
    QString trouble;
    DlgBaseBlockLift shown;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            if (popup == opened || chosen || !trouble.isEmpty())
                return;
            for (QAction *a : popup->actions()) {
                if (a->isSeparator() || plain(a->text()) != path.at(step))
                    continue;
                popup->setActiveAction(a);
                if (step + 1 < path.size()) {
                    opened = popup;
                    ++step;
                    key(popup, Qt::Key_Right);
                } else if (a->isEnabled()) {
                    chosen = true;
                    key(popup, Qt::Key_Return);
                } else {
                    trouble = QStringLiteral("\"%1\" is grey").arg(path.join(u'/'));
                }
                break;
            }
            if (!chosen && popup != opened && trouble.isEmpty()) {
                QStringList items;
                for (QAction *a : popup->actions())
                    items << plain(a->text());
                trouble = QStringLiteral("the menu has no \"%1\": %2").arg(path.at(step), items.join(u'|'));
            }
            if (!trouble.isEmpty())
                while (QWidget *w = QApplication::activePopupWidget())
                    w->close();
            return;
        }
        auto *dlg = qobject_cast<DlgScanPointFilter *>(QApplication::activeModalWidget());
        if (!dlg || answered)
            return;
        answered = true;
        for (const auto &t : typed) {
            auto *spin = dlg->item<QDoubleSpinBox>(t.id);
            if (!spin) {
                trouble = QStringLiteral("the dialog has no field %1").arg(t.id);
                dlg->closeDialog(false);
                return;
            }
            spin->setFocus();
            spin->selectAll();
            for (QChar ch : t.text) {
                const bool point = ch == u'.';
                key(spin, point ? Qt::Key_Period : Qt::Key_0 + ch.digitValue(),
                    point ? QString(spin->locale().decimalPoint()) : QString(ch));
            }
        }
        if (auto *ok = dlg->item<QPushButton>(IDOK))
            ok->click();
        else
            dlg->closeDialog(false);
    });
    drive.start(20);
    // On the row's label, past its icon.
    const QPoint at(tree->visualRect(row).left() + 26, tree->visualRect(row).center().y());
    // Shift pressed as the keyboard presses it: through the window system,
    // so the program's idea of the held keys follows.
    QWindow *window = frame->windowHandle();
    if (walk.special && window)
        qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    sendMouse(tree->viewport(), QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    sendMouse(tree->viewport(), QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    SmartPtr<PtSelectionBase> marked;
    UnitTest::waitUntil([&] {
        marked = AppInterface::currentPointSelection(ctx.get());
        return !trouble.isEmpty() || (marked && marked != selectedBefore && !QApplication::activeModalWidget());
    }, 120000);
    drive.stop();
    if (walk.special && window)
        qt_handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    if (!trouble.isEmpty())
        return trouble;
    if (!chosen)
        return QStringLiteral("no context menu with \"%1\" opened on the scan's row").arg(path.join(u'/'));
    if (!answered)
        return QStringLiteral("\"%1\" showed no dialog").arg(title);
    if (!marked || marked == selectedBefore || marked->getScanDataInterf() != scan->getScanDataInterf())
        return QStringLiteral("\"%1\" selected no points of the scan").arg(title);

    // The same marks as the filter makes with the typed values.
    SmartPtr<PointSet> points(scan->getPointSet());
    if (!points)
        return QStringLiteral("the scan is not loaded after \"%1\"").arg(title);
    SmartPtr<CellSetSelection> want;
    {
        PtDataAccessLock lock(points.get(), PtDataAccessLock::TryWithTimeout, 5.0);
        if (!lock.isLocked())
            return QStringLiteral("the scan's points stay busy");
        want = ScanPointFilter::mark(walk.kind, params, *points, scan->getScanDataInterf(), nullptr);
    }
    if (!want || want->count() == 0)
        return QStringLiteral("the typed values mark nothing on the scan");
    for (int c = 0; c < points->sizeCols(); ++c)
        for (int r = 0; r < points->sizeRows(); ++r)
            if (marked->isInside(c, r) != want->isInside(c, r))
                return QStringLiteral("cell %1,%2 is %3").arg(c).arg(r).arg(
                    want->isInside(c, r) ? QStringLiteral("marked but not selected") : QStringLiteral("selected but not marked"));
    if (!walk.kept(DlgScanPointFilter::remembered(walk.kind)))
        return QStringLiteral("the typed values are not remembered");
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != before)
        return QStringLiteral("\"%1\" changed the scan's file").arg(title);
    return {};
}

// "Filter" > "Stray": the neighbourhood 5, 0.005 m, 90 %.
QString checkScanFilter()
{
    FilterWalk walk{QStringLiteral("scanfilter"),
                    ScanPointFilter::Stray,
                    {QStringLiteral("Operations"), QStringLiteral("Filter"), QStringLiteral("Stray")},
                    false,
                    {{DlgScanPointFilter::IdGridSize, QStringLiteral("5")},
                     {DlgScanPointFilter::IdRangeDifference, QStringLiteral("0.005")},
                     {DlgScanPointFilter::IdAgreeingShare, QStringLiteral("90")}},
                    {},
                    [](const ScanPointFilter::Params &kept) {
                        return kept.gridSize == 5 && std::fabs(kept.maxRangeDifference - 0.005) < 1e-9 &&
                               kept.minAgreeingShare == 90;
                    }};
    walk.params.gridSize = 5;
    walk.params.maxRangeDifference = 0.005;
    walk.params.minAgreeingShare = 90;
    return walkScanFilter(walk);
}

// "Special" > "Operations" > "Filter" > "Outlier...": the neighbourhood 5,
// one and a half standard deviations.
QString checkSpecialFilter()
{
    FilterWalk walk{QStringLiteral("specialfilter"),
                    ScanPointFilter::Outlier,
                    {QStringLiteral("Special"), QStringLiteral("Operations"), QStringLiteral("Filter"),
                     QStringLiteral("Outlier...")},
                    true,
                    {{DlgScanPointFilter::IdGridSize, QStringLiteral("5")},
                     {DlgScanPointFilter::IdOutlierFactor, QStringLiteral("1.5")}},
                    {},
                    [](const ScanPointFilter::Params &kept) {
                        return kept.gridSize == 5 && std::fabs(kept.outlierFactor - 1.5) < 1e-9;
                    }};
    walk.params.gridSize = 5;
    walk.params.outlierFactor = 1.5;
    return walkScanFilter(walk);
}

// Runs a check on a workspace whose scans folder holds a cluster "Cluster 1":
// without one, a cluster of three small grids is put there for the check.
QString onACluster(QString (*check)())
{
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    RootObject *root = ctx ? ctx->getRoot() : nullptr;
    if (!root)
        return QStringLiteral("no workspace");
    SmartPtr<PtSetFolder> cluster;
    {
        AllocMain lock(ctx.get());
        if (!root->findChild(String(u"Cluster 1"), true)) {
            cluster = new PtSetFolder(String(u"Cluster 1"));
            findScansFolder(*root, true)->addChild(cluster.get(), Object::NotifyParent);
            for (const char16_t *name : {u"Self-test scan 1", u"Self-test scan 2", u"Self-test scan 3"}) {
                SmartPtr<PtSetObject> scan = makeCellScan(root, name, 40, 30);
                Mat4d<double> pose = Mat4d<double>::identity();
                pose.m[12] = 1.0 * cluster->numChildren();
                scan->setLocalTrafo(pose);
                cluster->addChild(scan.get());
            }
        }
    }
    const QString failure = check();
    if (cluster) {
        AllocMain lock(ctx.get());
        cluster->remove();
    }
    return failure;
}

// Registered with the program's start: the plug-ins' checks come in later,
// the ranks keep the order of "all".
UnitTest::Registration s_resources(String(u"resources"), checkResources, SelfCheckRank::Resources);
UnitTest::Registration s_settings(String(u"settings"), checkSettings, SelfCheckRank::Settings);
UnitTest::Registration s_workspace(String(u"workspace"), checkWorkspace, SelfCheckRank::Workspace);
UnitTest::Registration s_newClosesViews(String(u"newclosesviews"), checkNewClosesViews, SelfCheckRank::NewClosesViews);
UnitTest::Registration s_scanFilter(String(u"scanfilter"), checkScanFilter, SelfCheckRank::ScanFilter);
UnitTest::Registration s_specialFilter(String(u"specialfilter"), checkSpecialFilter, SelfCheckRank::SpecialFilter);
UnitTest::Registration s_forensic(String(u"forensic"), checkForensicWizard, SelfCheckRank::Forensic);
UnitTest::Registration s_correspondenceView(String(u"correspondenceview"),
                                            [] { return onACluster(checkCorrespondenceView); },
                                            SelfCheckRank::CorrespondenceView);
UnitTest::Registration s_correspondenceCommands(String(u"correspondencecommands"), checkCorrespondenceCommands,
                                                SelfCheckRank::CorrespondenceCommands);
UnitTest::Registration s_look(String(u"look"), checkLook, SelfCheckRank::Look);

} // namespace
