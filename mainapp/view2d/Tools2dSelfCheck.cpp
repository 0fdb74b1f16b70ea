#include "view2d/Tools2dSelfCheck.h"

#include "core/App.h"
#include "view2d/App2dView.h"
#include "view2d/MeasureTools2d.h"

#include <zylib/algo/MeasureObject.h>
#include <zylib/app/AppInterface.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Visitors.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>

#include <cmath>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::SmartPtr;

namespace {

// The window system's events for a click (or double click) on a cell.
void clickCell(CAppView *view, QPoint cell, bool twice)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(view->getWindow());
    QWidget *vp = area ? area->viewport() : nullptr;
    if (!vp)
        return;
    const QPointF w = view->imageToWindowTransform().map(QPointF(cell) + QPointF(0.5, 0.5));
    const QPointF p(std::floor(w.x()), std::floor(w.y()));
    auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        QMouseEvent e(type, p, vp->mapToGlobal(p), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    if (twice) {
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    }
    QCoreApplication::processEvents();
}

// Two cells with points on the row of `mid`, at most `span` columns left
// and right of it.
bool twoPoints(const Zy::PointSet &p, QPoint mid, int span, QPoint &a, QPoint &b)
{
    a = b = QPoint(-1, mid.y());
    for (int c = std::max(0, mid.x() - span); c < mid.x() && a.x() < 0; ++c)
        if (p.isPoint(c, mid.y()))
            a.setX(c);
    for (int c = std::min(p.sizeCols() - 1, mid.x() + span); c > mid.x() && b.x() < 0; --c)
        if (p.isPoint(c, mid.y()))
            b.setX(c);
    return a.x() >= 0 && b.x() >= 0;
}

} // namespace

QString checkView2dTools()
{
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context();
    Zy::RootObject *root = ctx ? ctx->getRoot() : nullptr;
    if (!root)
        return QStringLiteral("no workspace");
    SmartPtr<Zy::PtSetObject> scan;
    {
        Zy::AllocMain lock(ctx.get());
        Zy::LambdaVisitor first([&](Zy::Object *o) {
            if (!scan)
                if (auto *s = Zy::classCast<Zy::PtSetObject>(o))
                    scan = s;
            return 0;
        });
        root->structureVisitor(first);
    }
    if (!scan)
        return QStringLiteral("the workspace has no scan");
    if (!scan->isLoaded() && scan->getScanDataInterf()->load() != 0)
        return QStringLiteral("the scan could not be loaded");
    auto *view = dynamic_cast<CAppView *>(theApp().createView2d(scan));
    if (!view || !view->getPointSet())
        return QStringLiteral("no scan view");
    view->onFocusIn();
    QCoreApplication::processEvents();
    // The tools' stack is shared by the 2-D views: what the check pushes goes
    // again, so views opened later start with the tool they had.
    const std::shared_ptr<Zy::EventHandler> before = view->getTopInputMode();
    const Zy::PointSet &points = *view->getPointSet();
    const int cols = points.sizeCols(), rows = points.sizeRows();
    constexpr double zoom = 4.0;
    view->zoomAt(QPointF(cols / 2.0, rows / 2.0), zoom);

    // A polygon through the selection command and the mouse.
    QString failure;
    SmartPtr<Zy::StateContext> state(new Zy::StateContext(ctx.get()));
    state->setViewers(view);
    Zy::Command *poly = Zy::UIDispatcher::the().getCommand(Zy::String(u"View2d:SelectPolygon"));
    if (!poly || !poly->evaluateAndExecute(state.get()))
        failure = QStringLiteral("\"View2d:SelectPolygon\" did not run in the scan view");
    else if (view->getTopInputModeId() != Zy::BaseWindowDef::ModeSelectPolygon)
        failure = QStringLiteral("the polygon tool is not on top");
    const QPoint mid(cols / 2, rows / 2);
    if (failure.isEmpty()) {
        for (QPoint d : {QPoint(-4, -4), QPoint(4, -4), QPoint(4, 4)})
            clickCell(view, mid + d, false);
        clickCell(view, mid + QPoint(-4, 4), true);
        auto *sel = dynamic_cast<Zy::PolySelection *>(Zy::AppInterface::currentPointSelection(ctx.get()).get());
        if (!sel || sel->getPolygon().size() != 4)
            failure = QStringLiteral("the polygon did not reach the workspace");
        else if (!sel->isInside(mid.x(), mid.y()) || sel->isInside(mid.x() + 6, mid.y()))
            failure = QStringLiteral("the polygon does not select its inside");
    }

    // A line measurement between two points.
    QPoint a, b;
    const int span = std::max(2, int(view->getClientWidth() / (2 * zoom)) - 2);
    if (failure.isEmpty() && !twoPoints(points, mid, span, a, b))
        failure = QStringLiteral("no two points to measure between in the middle row");
    if (failure.isEmpty()) {
        auto tool = std::make_shared<MeasureLineHandler>(view);
        view->pushInputMode(tool);
        clickCell(view, a, false);
        clickCell(view, b, true);
        Zy::MeasureObject *m = tool->lastMeasureObject();
        const Zy::ScanPt pa = points.getScanPt(a.x(), a.y()), pb = points.getScanPt(b.x(), b.y());
        const double expected = std::hypot(double(pa.x - pb.x), double(pa.y - pb.y), double(pa.z - pb.z));
        if (!m || m->getParent() != scan.get())
            failure = QStringLiteral("the measurement was not stored under the scan");
        else if (std::fabs(m->getLength() - expected) > 1e-4)
            failure = QStringLiteral("measured %1 m, the points are %2 m apart").arg(m->getLength()).arg(expected);
        view->popInputMode();
    }
    while (view->getTopInputMode() && view->getTopInputMode() != before)
        view->popInputMode();
    view->destroyWindowFrame();
    return failure;
}
