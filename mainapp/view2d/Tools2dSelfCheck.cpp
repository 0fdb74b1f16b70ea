#include "view2d/Tools2dSelfCheck.h"

#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include "view2d/App2dView.h"
#include "view2d/MeasureTools2d.h"
#include "view2d/Tools2d.h"
#include "view2d/View2dCommands.h"

#include <zylib/algo/MeasureObject.h>
#include <zylib/app/AppInterface.h>
#include <zylib/app/UnitTest.h>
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
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::SmartPtr;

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

void clickImagePoint(CApp2dView *view, QPointF image, Qt::MouseButton button)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(view->getWindow());
    QWidget *vp = area ? area->viewport() : nullptr;
    if (!vp)
        return;
    const QPointF w = view->imageToWindowTransform().map(image);
    auto send = [&](QEvent::Type type, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(type, w, vp->mapToGlobal(w), b, held, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, button, button);
    send(QEvent::MouseButtonRelease, button, Qt::NoButton);
    QCoreApplication::processEvents();
}

void drawEllipseByMouse(CApp2dView *view, QPointF start, QPointF end, double ratio)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(view->getWindow());
    QWidget *vp = area ? area->viewport() : nullptr;
    if (!vp)
        return;
    clickImagePoint(view, start);
    // a notch toward the user narrows the ellipse by a hundredth, from what
    // the tool shows (it keeps the last ellipse's width)
    auto tool = std::dynamic_pointer_cast<SelectEllipseHandler>(view->getTopInputMode());
    const double now = tool ? tool->axisRatio() : 0.5;
    const QPointF w = view->imageToWindowTransform().map(end);
    QWheelEvent e(w, vp->mapToGlobal(w), QPoint(), QPoint(0, 120 * int(std::lround((now - ratio) * 100))),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
    clickImagePoint(view, end);
}

namespace {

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

// The first scan of the open workspace, loaded; null with `why` set.
SmartPtr<Zy::PtSetObject> firstLoadedScan(QString &why)
{
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context();
    Zy::RootObject *root = ctx ? ctx->getRoot() : nullptr;
    if (!root) {
        why = QStringLiteral("no workspace");
        return nullptr;
    }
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
        why = QStringLiteral("the workspace has no scan");
    else if (!scan->isLoaded() && scan->getScanDataInterf()->load() != 0)
        why = QStringLiteral("the scan could not be loaded");
    return why.isEmpty() ? scan : nullptr;
}

namespace {

// The program's own check of the 2-D view commands ("view2dcommands"): in
// a scan view of the first scan, "150" typed into the 2-D toolbar's zoom box
// gives 150 %, "View All" fits the picture, "View2d:RotateRight" turns it
// to orientation 3, and the view's context menu is "View2dMenu". With
// ZY_VIEW2D_PRINT set to a file name, the view is printed there directly
// (a PDF file). An empty answer: passed.
QString checkView2dCommands()
{
    QString why;
    SmartPtr<Zy::PtSetObject> scan = firstLoadedScan(why);
    if (!scan)
        return why;
    auto *view = dynamic_cast<CAppView *>(appServices().createView2d(scan));
    if (!view || !view->getPointSet())
        return QStringLiteral("no scan view");
    view->onFocusIn();
    QCoreApplication::processEvents();
    QString failure;
    auto *zoom = dynamic_cast<Commands::View2dCommand_Zoom *>(
        Zy::UIDispatcher::the().getCommand(Zy::String(u"View2d:Zoom")));
    QComboBox *box = zoom ? zoom->findZoomCombo() : nullptr;
    if (!box)
        failure = QStringLiteral("no zoom box on the 2-D toolbar");
    if (failure.isEmpty()) {
        // Typed and confirmed with Enter, as a user does.
        box->lineEdit()->setText(QStringLiteral("150"));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box->lineEdit(), &press);
        QCoreApplication::processEvents();
        if (view->getZoomPercent() != 150)
            failure = QStringLiteral("\"150\" in the zoom box gave %1 %").arg(view->getZoomPercent());
    }
    // "View All" needs a window with a size (a view not laid out yet has none).
    if (failure.isEmpty() && view->getClientWidth() > 0 && view->getClientHeight() > 0) {
        const int all = box->findText(QStringLiteral("View All"));
        box->setCurrentIndex(all);
        emit box->activated(all);
        const Zy::PointSet &p = *view->getPointSet();
        const double fit = Commands::fitFactor(QSize(view->getClientWidth(), view->getClientHeight()),
                                               QSizeF(p.sizeCols(), p.sizeRows()));
        if (all < 0 || std::abs(view->getZoomPercent() - fit * 100) > 1)
            failure = QStringLiteral("\"View All\" gave %1 %, not %2 %").arg(view->getZoomPercent()).arg(fit * 100);
    }
    if (failure.isEmpty()) {
        SmartPtr<Zy::StateContext> state(new Zy::StateContext(Zy::Models::instance()->context().get()));
        state->setViewers(view);
        Zy::Command *right = Zy::UIDispatcher::the().getCommand(Zy::String(u"View2d:RotateRight"));
        if (!right || !right->evaluateAndExecute(state.get()) || view->getOrientation() != 3)
            failure = QStringLiteral("\"View2d:RotateRight\" did not turn the view to orientation 3");
        view->setOrientation(0);
    }
    if (failure.isEmpty()) {
        QStringList items;
        CAppView::MenuChooser before = CAppView::setMenuChooser([&](QMenu *menu) {
            for (QAction *a : menu->actions())
                items << a->text();
            return nullptr;
        });
        view->showContextMenu(QPoint(10, 10));
        CAppView::setMenuChooser(before);
        if (view->lastContextMenuName() != QStringLiteral("View2dMenu") || !items.contains(QStringLiteral("Zoom In")))
            failure = QStringLiteral("the view's context menu is \"%1\" with %2")
                          .arg(view->lastContextMenuName(), items.join(QLatin1Char('|')));
    }
    const QString pdf = qEnvironmentVariable("ZY_VIEW2D_PRINT");
    if (failure.isEmpty() && !pdf.isEmpty()) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        if (!view->OnFilePrint(true, &printer))
            failure = QStringLiteral("the scan view did not print");
    }
    view->destroyWindowFrame();
    return failure;
}

// The program's own check of the 2-D tools ("view2dtools" of "-unittest"):
// in a scan view of the open workspace's first scan, a polygon selection
// drawn with the selection command and the mouse, and a line measurement
// between two points, as a user makes them. An empty answer: passed.
QString checkView2dTools()
{
    QString why;
    SmartPtr<Zy::PtSetObject> scan = firstLoadedScan(why);
    if (!scan)
        return why;
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context();
    auto *view = dynamic_cast<CAppView *>(appServices().createView2d(scan));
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

Zy::UnitTest::Registration s_view2dTools(Zy::String(u"view2dtools"), [] { return onAScan(checkView2dTools); },
                                         SelfCheckRank::View2dTools);
Zy::UnitTest::Registration s_view2dCommands(Zy::String(u"view2dcommands"), [] { return onAScan(checkView2dCommands); },
                                            SelfCheckRank::View2dCommands);

} // namespace
