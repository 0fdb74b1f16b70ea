// The program's own checks of the correspondence view and its commands
// ("correspondenceview" and "correspondencecommands" of "-unittest").
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include "frame/MainFrm.h"
#include "registration/AppCorrespondenceView.h"

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zybase/Log.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/PointLoadHandler.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/MessageBeep.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QElapsedTimer>
#include <QToolBar>

#include <atomic>
#include <cmath>
#include <map>
#include <set>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

namespace {

// Share of the frame that differs from its corner.
double drawnShare(const QImage &frame)
{
    const QImage img = frame.convertToFormat(QImage::Format_RGB32);
    const QRgb corner = img.pixel(0, img.height() - 1);
    int drawn = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            drawn += img.pixel(x, y) != corner;
    return img.isNull() ? 0.0 : double(drawn) / (double(img.width()) * img.height());
}

Zy::Evaluation evaluate(Zy::Command &cmd, Zy::StateContext &state)
{
    return cmd.evaluated(&state);
}

QString checkView(CAppCorrespondenceView *view, CMainFrame *frame)
{
    Z3::OglViewer *viewer = view->getOglViewer();
    if (view->getViewerRole() != Zy::BaseWindowDef::RoleCorrespondence || viewer->getViewerRole() != view->getViewerRole())
        return QStringLiteral("the view's role is %1").arg(view->getViewerRole());
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        if (viewer->getRoot()->isPerspective())
            return QStringLiteral("the view is not orthographic");
        const Z3::Vec3d dir = viewer->getCamera()->extractCamDir();
        if ((dir - Z3::Vec3d(0, 0, -1)).norm() > 1e-6)
            return QStringLiteral("the view looks along (%1, %2, %3)").arg(dir.x()).arg(dir.y()).arg(dir.z());
    }
    // Every system in a colour of its own with one label of its name.
    size_t systems = 0;
    {
        Zy::AllocMain lock(true);
        systems = view->getRegistrationFolder().collectSystems().size();
    }
    const auto &observers = view->systemObservers();
    if (systems < 2 || observers.size() != systems)
        return QStringLiteral("%1 coloured systems of %2").arg(observers.size()).arg(systems);
    std::set<QRgb> colours;
    for (const auto &o : observers) {
        colours.insert(o->getDrawColor().rgb());
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        int labels = 0;
        for (const auto &c : o->getTransform()->children())
            if (auto l = std::dynamic_pointer_cast<Z3::_3ScanLabel>(c))
                labels += l->text() == o->getTransform()->getName() && l->bgColor() == o->getDrawColor();
        if (labels != 1)
            return QStringLiteral("%1 labels on %2").arg(labels).arg(o->getTransform()->getName());
    }
    if (colours.size() != systems)
        return QStringLiteral("%1 colours for %2 systems").arg(colours.size()).arg(systems);
    QWidget *window = view->getWindow();
    QApplication::setActiveWindow(window->window());
    window->setFocus();
    view->onFocusIn();
    QCoreApplication::processEvents();
    QToolBar *bar = frame->findToolBar(QStringLiteral("ToolBarCorrespondenceView"));
    if (!bar || bar->isHidden())
        return QStringLiteral("the correspondence toolbar is not shown while the view has the focus");
    viewer->enableOffscreenRendering(std::max(viewer->getViewSizeX(), 160), std::max(viewer->getViewSizeY(), 120));
    QImage img;
    const bool grabbed = viewer->grabFrame(img, 60000);
    viewer->disableOffscreenRendering();
    if (!grabbed)
        return QStringLiteral("no frame was drawn");
    if (const QString shot = qEnvironmentVariable("ZY_CORRVIEW_SHOT"); !shot.isEmpty())
        img.save(shot);
    if (drawnShare(img) < 0.01)
        return QStringLiteral("the frame does not show the cluster's scans");
    return {};
}

// The program's own check of the correspondence view ("correspondenceview"
// of "-unittest"), on a workspace whose scans folder holds a cluster
// "Cluster 1" (make-demo-workspace --cluster): "CorrespondenceView:Create"
// answers 0 for a scan and passes a disabled "View3d:Create" on unchanged;
// on the cluster it opens a role-8 view from the user-interface queue (one
// "Adding Functor" line), orthographic and looking along -Z with the
// cluster's scans drawn in the frame, and the main window shows the toolbar
// "ToolBarCorrespondenceView" at once (the new view takes the focus) and
// while the view has the focus. When
// ZY_CORRVIEW_SHOT names a file, the frame is saved there. An empty answer:
// passed.
QString checkCorrespondenceView()
{
    if (!Z3::OglViewer::isOpenGLAvailable())
        return {}; // "view3d" checks the failing creation
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context();
    auto *frame = qobject_cast<CMainFrame *>(appServices().getMainWnd());
    Zy::Command *create = Zy::UIDispatcher::the().getCommand(Zy::String(u"CorrespondenceView:Create"));
    Zy::Command *view3d = Zy::UIDispatcher::the().getCommand(Zy::String(u"View3d:Create"));
    if (!ctx || !frame || !create || !view3d)
        return QStringLiteral("no workspace, main window or creation commands");
    SmartPtr<Zy::Object> cluster, scan;
    {
        Zy::AllocMain lock(ctx.get());
        Zy::Object *found = ctx->getRoot()->findChild(Zy::String(u"Cluster 1"), true);
        cluster = Zy::classCast<Zy::PtSetFolder>(found);
        if (cluster && cluster->numChildren() > 0)
            scan = cluster->getChild(0);
    }
    if (!cluster || !scan)
        return QStringLiteral("the workspace has no cluster \"Cluster 1\" with scans");

    // A scan: 0. No model: "View3d:Create" is disabled and its pair passed on.
    SmartPtr<Zy::StateContext> state(new Zy::StateContext(ctx.get()));
    state->setSelectedObjects({scan});
    if (const int a = evaluate(*create, *state).accessibility; a != Zy::NotAvailable)
        return QStringLiteral("with a scan selected the command answers %1").arg(a);
    SmartPtr<Zy::StateContext> none(new Zy::StateContext);
    const Zy::Evaluation inner = evaluate(*view3d, *none), outer = evaluate(*create, *none);
    if (inner.accessibility == Zy::Enabled || outer.accessibility != inner.accessibility ||
        outer.switchability != inner.switchability)
        return QStringLiteral("a disabled \"View3d:Create\" (%1) came back as %2")
            .arg(inner.accessibility)
            .arg(outer.accessibility);

    // The cluster: the view comes from the queue, with one line for it.
    state->setSelectedObjects({cluster});
    if (evaluate(*create, *state).accessibility != Zy::Enabled)
        return QStringLiteral("the command is not enabled on the cluster");
    std::atomic<int> queued{0};
    const int level = Zy::Log::level();
    Zy::Log::setLevel(7);
    const int sink = Zy::Log::addSink([&](int, const QString &source, int, const QString &text) {
        if (source == QLatin1String(CAppCorrespondenceView::kSource) && text.contains(QStringLiteral("to UI queue.")))
            ++queued;
    });
    create->execute(state.get());
    Zy::Log::removeSink(sink);
    Zy::Log::setLevel(level);
    if (queued != 1)
        return QStringLiteral("%1 lines for the queued view").arg(queued.load());
    if (!Zy::BaseViewer::getViewerList(Zy::BaseWindowDef::Type3d, Zy::BaseWindowDef::RoleCorrespondence).empty())
        return QStringLiteral("the view was opened before the queue ran");
    QElapsedTimer waited;
    waited.start();
    std::vector<Zy::BaseViewer *> views;
    while ((views = Zy::BaseViewer::getViewerList(Zy::BaseWindowDef::Type3d, Zy::BaseWindowDef::RoleCorrespondence))
               .empty() &&
           waited.elapsed() < 60000) {
        Zy::getDelayedOperations().processQueue();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    SmartPtr<CAppCorrespondenceView> view(views.empty() ? nullptr : Zy::classCast<CAppCorrespondenceView>(views.front()));
    if (!view || !view->getOglViewer() || !view->getWindow())
        return QStringLiteral("no correspondence view was opened");
    if (Zy::PointLoadHandler *loader = ctx->getPointLoadHandler(); loader && !loader->waitIdle(120000))
        return QStringLiteral("the points did not arrive");
    Zy::getDelayedOperations().processQueue();
    QCoreApplication::processEvents();
    // The new view has the focus, and so its toolbar, without a click.
    if (!Zy::UnitTest::waitUntil([&] {
            Zy::getDelayedOperations().processQueue();
            QToolBar *bar = frame->findToolBar(QStringLiteral("ToolBarCorrespondenceView"));
            return frame->m_currentViewerKind == Zy::BaseWindowDef::RoleCorrespondence && bar && !bar->isHidden();
        }))
        return QStringLiteral("the new correspondence view opens without the focus: no toolbar of its own");
    const QString failure = checkView(view.get(), frame);
    frame->closeViewer(view.get());
    return failure;
}

// ---- the view's commands through its toolbar

using Pose = Zy::Mat4d<double>;

// name -> true placement, from the scene's truth file.
std::map<QString, Pose> readTruth(const QString &path)
{
    std::map<QString, Pose> truth;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return truth;
    while (!f.atEnd()) {
        const QStringList parts = QString::fromUtf8(f.readLine()).split(u' ', Qt::SkipEmptyParts);
        if (parts.size() != 17)
            continue;
        Pose m;
        bool ok = true;
        for (int i = 0; i < 16 && ok; ++i)
            m.m[i] = parts[i + 1].toDouble(&ok);
        if (ok)
            truth[parts[0]] = m;
    }
    return truth;
}

class CountingBeeper : public Zy::Beeper {
public:
    void beep(unsigned type) override { types.push_back(type); }
    std::vector<unsigned> types;
};

void serveQueues()
{
    for (int i = 0; i < 5; ++i) {
        Zy::getDelayedOperations().processQueue();
        QCoreApplication::processEvents();
    }
}

class ToolbarRun {
public:
    ToolbarRun(CMainFrame *frame, Zy::ModelContext *ctx) : m_frame(frame), m_ctx(ctx) {}
    QToolBar *bar() const { return m_frame->findToolBar(QStringLiteral("ToolBarCorrespondenceView")); }
    QAction *button(int id) const
    {
        QToolBar *b = bar();
        if (!b)
            return nullptr;
        for (QAction *a : b->actions())
            if (!a->isSeparator() && Zy::UIDispatcher::the().getLocalID(a->data().toInt()) == id)
                return a;
        return nullptr;
    }
    // The entry of the Exclude-all button's drop-down menu.
    QAction *dropDownEntry(int id) const
    {
        QToolBar *b = bar();
        QAction *exclude = button(45627);
        auto *tool = b && exclude ? qobject_cast<QToolButton *>(b->widgetForAction(exclude)) : nullptr;
        if (!tool || !tool->menu())
            return nullptr;
        // As when the user opens it: the entries update.
        emit tool->menu()->aboutToShow();
        for (QAction *a : tool->menu()->actions())
            if (Zy::UIDispatcher::the().getLocalID(a->data().toInt()) == id)
                return a;
        return nullptr;
    }
    // Clicks an enabled button; the failure otherwise.
    QString click(QAction *a, int id)
    {
        if (!a)
            return QStringLiteral("no button %1").arg(id);
        // The frame's update of the button (its timer does the same for
        // toolbars on a shown window).
        m_frame->commandActions().update({a});
        if (!a->isEnabled())
            return QStringLiteral("the button %1 is disabled").arg(id);
        a->trigger();
        serveQueues();
        return {};
    }
    QString click(int id) { return click(button(id), id); }
    // What the tree does when the user selects: the workspace's selection
    // and the state context the frame runs its commands against.
    void select(const std::vector<SmartPtr<Zy::Object>> &objects)
    {
        Zy::AllocMain lock(m_ctx);
        m_ctx->getRoot()->getCurrentSelection().set(objects);
        m_ctx->getStateContext()->setSelectedObjects(objects);
    }

private:
    CMainFrame *m_frame;
    Zy::ModelContext *m_ctx;
};

QString checkPoses(const std::map<QString, Pose> &truth, const std::vector<SmartPtr<Zy::PtSetObject>> &scans,
                   const Zy::Object *folder, const char *when)
{
    Zy::AllocMain lock(true);
    for (const auto &scan : scans) {
        Pose placed;
        if (!scan->calcTrafoTo(folder, placed))
            return QStringLiteral("%1 has no placement in its folder").arg(scan->getName().toQString());
        const Pose &want = truth.at(scan->getName().toQString());
        for (int i = 0; i < 16; ++i)
            if (std::abs(placed.m[i] - want.m[i]) > 1e-6)
                return QStringLiteral("%1: %2 stands off its true placement (element %3: %4, not %5)")
                    .arg(QLatin1String(when), scan->getName().toQString())
                    .arg(i)
                    .arg(placed.m[i], 0, 'g', 12)
                    .arg(want.m[i], 0, 'g', 12);
    }
    return {};
}

QString runCommands(CAppCorrespondenceView *view, CMainFrame *frame, Zy::ModelContext *ctx, Zy::PtSetFolder *folder,
                    const std::vector<SmartPtr<Zy::PtSetObject>> &scans, const std::map<QString, Pose> &truth,
                    CountingBeeper &beeps)
{
    ToolbarRun run(frame, ctx);
    QWidget *window = view->getWindow();
    QApplication::setActiveWindow(window->window());
    window->setFocus();
    view->onFocusIn();
    serveQueues();
    if (!run.bar() || run.bar()->isHidden())
        return QStringLiteral("the correspondence toolbar is not shown while the view has the focus");
    const size_t n = scans.size();

    // Search and place: every scan at its true placement.
    run.select({});
    if (QString f = run.click(45625); !f.isEmpty())
        return f;
    if (QString f = run.click(45631); !f.isEmpty())
        return f;
    if (QString f = checkPoses(truth, scans, folder, "after the first placement"); !f.isEmpty())
        return f;
    if (beeps.types != std::vector<unsigned>{Zy::MB_OK, Zy::MB_OK})
        return QStringLiteral("%1 beeps after the search and the placement").arg(beeps.types.size());

    // Exclude all: one system shown (and selected); include next: the next
    // one instead; Include All from the drop-down: all of them.
    if (QString f = run.click(45627); !f.isEmpty())
        return f;
    if (view->excludedSystems().size() != n - 1 || view->lastIncluded().get() != scans[0].get())
        return QStringLiteral("after Exclude all %1 of %2 systems are excluded").arg(view->excludedSystems().size()).arg(n);
    run.select({SmartPtr<Zy::Object>(scans[0].get())});
    if (QString f = run.click(45624); !f.isEmpty())
        return f;
    if (view->excludedSystems().size() != n - 1 || view->lastIncluded().get() != scans[1].get() ||
        !view->isExcluded(SmartPtr<Zy::Object>(scans[0].get())))
        return QStringLiteral("Include next did not bring the second scan instead of the first");
    if (QString f = run.click(run.dropDownEntry(45646), 45646); !f.isEmpty())
        return f;
    if (view->isExcluded(nullptr))
        return QStringLiteral("Include All left systems excluded");

    // Group the second and third scans: a new cluster, selected.
    run.select({SmartPtr<Zy::Object>(scans[1].get()), SmartPtr<Zy::Object>(scans[2].get())});
    if (QString f = run.click(45655); !f.isEmpty())
        return f;
    SmartPtr<Zy::PtSetFolder> cluster;
    {
        Zy::AllocMain lock(ctx);
        cluster = Zy::classCast<Zy::PtSetFolder>(scans[1]->getParent());
        if (!cluster || cluster.get() == folder || cluster->getParent() != folder ||
            scans[2]->getParent() != cluster.get() || cluster->numChildren() != 2)
            return QStringLiteral("Group made no cluster of the two scans");
        if (ctx->getRoot()->getCurrentSelection().objects() != std::vector<SmartPtr<Zy::Object>>{SmartPtr<Zy::Object>(cluster.get())})
            return QStringLiteral("the new cluster is not the selection");
    }
    if (!Zy::BaseViewer::getViewerList(Zy::BaseWindowDef::Type3d, Zy::BaseWindowDef::RoleCorrespondence).empty() &&
        view->systemObservers().size() != n - 1)
        return QStringLiteral("%1 coloured systems after grouping, not %2").arg(view->systemObservers().size()).arg(n - 1);

    // The cluster moved off is placed back as one system.
    {
        Zy::AllocMain lock(ctx);
        Pose off = Pose::identity();
        // Within the search radius of its partners: a small turn and shift.
        const double a = 0.002;
        off.m[0] = std::cos(a), off.m[1] = std::sin(a), off.m[4] = -std::sin(a), off.m[5] = std::cos(a);
        off.m[12] = 0.03, off.m[13] = -0.02, off.m[14] = 0.01;
        cluster->setLocalTrafo(off);
        cluster->postNotice(Zy::AttrStrings::TrafoChanged);
    }
    run.select({});
    if (QString f = run.click(45625); !f.isEmpty())
        return f;
    if (QString f = run.click(45631); !f.isEmpty())
        return f;
    if (QString f = checkPoses(truth, scans, folder, "after placing the cluster"); !f.isEmpty())
        return f;

    Z3::OglViewer *viewer = view->getOglViewer();
    if (Zy::PointLoadHandler *loader = ctx->getPointLoadHandler())
        loader->waitIdle(120000);
    serveQueues();
    viewer->enableOffscreenRendering(std::max(viewer->getViewSizeX(), 160), std::max(viewer->getViewSizeY(), 120));
    QImage img;
    const bool grabbed = viewer->grabFrame(img, 60000);
    viewer->disableOffscreenRendering();
    if (!grabbed)
        return QStringLiteral("no frame was drawn");
    if (const QString shot = qEnvironmentVariable("ZY_CORRCMD_SHOT"); !shot.isEmpty()) {
        // The whole main window, the toolbar with it; the view's own frame
        // drawn where the view stands.
        QPixmap whole = frame->grab();
        const QRect where(window->mapTo(frame, QPoint(0, 0)), window->size());
        QPainter painter(&whole);
        painter.drawImage(where, img);
        painter.end();
        whole.save(shot);
    }
    return {};
}

// The program's own check of the correspondence view's commands
// ("correspondencecommands" of "-unittest"), on a registration scene
// (tools/make-registration-scene) whose true placements are in the file
// that ZY_REGISTRATION_TRUTH names (unset: nothing is checked). Everything goes through the buttons of
// the toolbar "ToolBarCorrespondenceView" of the view on the scans folder:
// Update and Place scans bring the scans to their true placements; Exclude
// all leaves one system shown, Include next shows the next one, Include All
// (the drop-down) all; Group puts two selected scans into a selected new
// cluster; the cluster, moved off, is placed back as one system. When
// ZY_CORRCMD_SHOT names a file, the last frame is saved there.
QString checkCorrespondenceCommands()
{
    if (!Z3::OglViewer::isOpenGLAvailable())
        return {};
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context();
    auto *frame = qobject_cast<CMainFrame *>(appServices().getMainWnd());
    if (!ctx || !frame)
        return QStringLiteral("no workspace or main window");
    // Only on a scene whose true placements are known.
    const QString truthFile = qEnvironmentVariable("ZY_REGISTRATION_TRUTH");
    if (truthFile.isEmpty()) {
        Zy::Log::write(Zy::Log::Notice, CAppCorrespondenceView::kSource, __LINE__,
                       "correspondencecommands: no scene (ZY_REGISTRATION_TRUTH), nothing checked");
        return {};
    }
    const std::map<QString, Pose> truth = readTruth(truthFile);
    if (truth.size() < 3)
        return QStringLiteral("no true placements of three scans or more (ZY_REGISTRATION_TRUTH)");
    SmartPtr<Zy::PtSetFolder> folder;
    std::vector<SmartPtr<Zy::PtSetObject>> scans;
    {
        Zy::AllocMain lock(ctx.get());
        folder = Zy::findScansFolder(*ctx->getRoot(), false);
        for (int i = 0; folder && i < folder->numChildren(); ++i)
            if (auto *scan = Zy::classCast<Zy::PtSetObject>(folder->getChild(i)))
                if (truth.count(scan->getName().toQString()))
                    scans.emplace_back(scan);
    }
    if (!folder || scans.size() != truth.size())
        return QStringLiteral("the scans folder does not hold the scene's scans");
    SmartPtr<CAppCorrespondenceView> view(
        dynamic_cast<CAppCorrespondenceView *>(appServices().createCorrespondenceView(SmartPtr<Zy::Object>(folder.get()))));
    if (!view || !view->getOglViewer() || !view->getWindow())
        return QStringLiteral("no correspondence view was opened");
    CountingBeeper beeps;
    Zy::Beeper *previous = Zy::setBeeper(&beeps);
    const QString failure = runCommands(view.get(), frame, ctx.get(), folder.get(), scans, truth, beeps);
    Zy::setBeeper(previous);
    frame->closeViewer(view.get());
    return failure;
}

// Runs a check on a workspace whose scans folder holds a cluster "Cluster 1":
// without one, a cluster of three small grids is put there for the check.
QString onACluster(QString (*check)())
{
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context();
    Zy::RootObject *root = ctx ? ctx->getRoot() : nullptr;
    if (!root)
        return QStringLiteral("no workspace");
    SmartPtr<Zy::PtSetFolder> cluster;
    {
        Zy::AllocMain lock(ctx.get());
        if (!root->findChild(Zy::String(u"Cluster 1"), true)) {
            cluster = new Zy::PtSetFolder(Zy::String(u"Cluster 1"));
            Zy::findScansFolder(*root, true)->addChild(cluster.get(), Zy::Object::NotifyParent);
            for (const char16_t *name : {u"Self-test scan 1", u"Self-test scan 2", u"Self-test scan 3"}) {
                SmartPtr<Zy::PtSetObject> scan = makeCellScan(root, name, 40, 30);
                Zy::Mat4d<double> pose = Zy::Mat4d<double>::identity();
                pose.m[12] = 1.0 * cluster->numChildren();
                scan->setLocalTrafo(pose);
                cluster->addChild(scan.get());
            }
        }
    }
    const QString failure = check();
    if (cluster) {
        Zy::AllocMain lock(ctx.get());
        cluster->remove();
    }
    return failure;
}

Zy::UnitTest::Registration s_correspondenceView(Zy::String(u"correspondenceview"),
                                                [] { return onACluster(checkCorrespondenceView); },
                                                SelfCheckRank::CorrespondenceView);
Zy::UnitTest::Registration s_correspondenceCommands(Zy::String(u"correspondencecommands"),
                                                    checkCorrespondenceCommands,
                                                    SelfCheckRank::CorrespondenceCommands);

} // namespace
