#include "registration/CorrespondenceViewSelfCheck.h"

#include "core/App.h"
#include "frame/MainFrm.h"
#include "registration/AppCorrespondenceView.h"

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zybase/Log.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/PointLoadHandler.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QToolBar>

#include <atomic>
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

} // namespace

QString checkCorrespondenceView()
{
    if (!Z3::OglViewer::isOpenGLAvailable())
        return {}; // "view3d" checks the failing creation
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context();
    auto *frame = qobject_cast<CMainFrame *>(theApp().getMainWnd());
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
    const QString failure = checkView(view.get(), frame);
    frame->closeViewer(view.get());
    return failure;
}
