/*
 * Turns four clicks in a scan view into a fitted pipe. OnLButtonUp stores each pair of clicks as a
 * line, the axis first and the cross line second, and the second line starts buildAndFit in the
 * same call. That step builds a four-corner polygon from both lines, selects its points, fits a
 * pipe to them and adds the pipe to the scan. The stored lines are the state that ties the steps
 * together: they survive a failed attempt to lock the points and go once the polygon is made or
 * refused.
 */
#include "view2d/PipeTool2d.h"

#include "document/AppDoc.h"
#include "view2d/App2dView.h"

#include <zylib/algo/PipeFit.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/Models.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtReference.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/DlgPipeFitProperties.h>
#include <zylib/ui/StatusText.h>

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::Base2dViewer;
using Zy::SmartPtr;
using V3 = Zy::Vec3d<double>;

namespace {

QPoint qpoint(Zy::ShortPoint2d p)
{
    return QPoint(p.x, p.y);
}

// Collected on the workspace's list and shown to the user.
void reportFitFailure()
{
    Zy::RootObject *root = Zy::Models::instance()->theRoot(-1);
    SmartPtr<Zy::Exception> e(new Zy::ObjectFitException(26));
    // Without a workspace there is no list to collect on, so the exception, made beforehand for
    // both paths, reports itself.
    if (!root) {
        e->report();
        return;
    }
    root->addException(e.get());
    root->reportExceptions();
}

} // namespace

SelectPipeHandler::SelectPipeHandler(Base2dViewer *view) : SelectPipeHandler(Zy::BaseWindowDef::ModeSelectPipe, view)
{
}

SelectPipeHandler::SelectPipeHandler(int id, Base2dViewer *view) : SelectLineHandler(id, view) {}

SelectPipeHandler::~SelectPipeHandler()
{
    // the stored lines go with the tool
    lines.clear();
}

void SelectPipeHandler::informActivated(bool active)
{
    SelectLineHandler::informActivated(active);
    // Deactivation also passes here, and must not leave a prompt for a tool that is no longer in
    // use.
    if (active && view())
        showPrompt(6511);
}

// A move with the left button down is swallowed: returning true marks it as handled, and the base
// handler does not see the drag. Other moves go to it unchanged.
bool SelectPipeHandler::OnMouseMove(unsigned flags, QPoint point)
{
    // straight lines only: no freehand points
    if (flags & MkLButton)
        return true;
    return SelectLineHandler::OnMouseMove(flags, point);
}

int SelectPipeHandler::closestApproach(const V3 &P, const V3 &u, const V3 &Q, const V3 &v, V3 &out)
{
    return Zy::PipeDetector::closestApproach(P, u, Q, v, out);
}

bool SelectPipeHandler::pipeCorners(QPoint a0, QPoint a1, QPoint b0, QPoint b1, int cols, int rows,
                                    std::array<QPoint, 4> &corners)
{
    return Zy::PipeDetector::pipeCorners(a0, a1, b0, b1, cols, rows, corners);
}

// Clicks 1 and 2 store the axis, clicks 3 and 4 the cross line, and the fit follows at once. A
// click that addPoint does not take is handed back as not consumed.
bool SelectPipeHandler::OnLButtonUp(unsigned flags, QPoint point)
{
    const bool consumed = addPoint(flags, point);
    if (!consumed)
        return consumed;
    if (points.size() == 2 && selection) {
        if (lines.size() == 1) {
            // A cross line parallel to the axis gives no pipe: it is not taken.
            const Zy::Point2dSet &axis = lines[0].first->getPolygon();
            std::array<QPoint, 4> unused;
            // Only the verdict on parallel lines counts here. A grid of 65536 x 65536 holds every
            // 16-bit cell coordinate, so the scan's size is not needed until buildAndFit works out
            // the real corners.
            if (axis.size() == 2 && !pipeCorners(qpoint(axis[0]), qpoint(axis[1]), qpoint(points[0]),
                                                 qpoint(points[1]), 65536, 65536, unused)) {
                // Only the refused cross line goes. The base class's clearSelection is named
                // outright because this class's override would also drop the stored axis, and the
                // user would have to draw both lines again.
                erase();
                SelectLineHandler::clearSelection();
                reportFitFailure();
                showPrompt(6512);
                return true;
            }
        }
        // The pair takes its references before the members are emptied; the other way round it
        // would store two nulls.
        lines.emplace_back(selection, selectionDraw);
        selection = nullptr;
        selectionDraw = nullptr;
        erase();
        SelectLineHandler::clearSelection();
        showPrompt(6511);
    }
    // Checked after each consumed click, not only after a completed line. Two lines kept after a
    // lock timeout are therefore fitted again on the next click.
    if (lines.size() == 2)
        buildAndFit();
    else if (lines.size() == 1)
        showPrompt(6512);
    return true;
}

void SelectPipeHandler::buildAndFit()
{
    Base2dViewer *v = view();
    Zy::ScanDataInterf *data = nullptr;
    Zy::PointSet *scan = nullptr;
    SmartPtr<Zy::PolySelection> sel;
    {
        // The model lock covers the lookups and the making of the selection, and ends with this
        // block, so the wait for the points below does not hold it.
        Zy::AllocMain lock(true);
        data = v ? v->getScanDataInterf() : nullptr;
        scan = v ? v->getPointSet() : nullptr;
        if (!data || !scan)
            return;
        sel = new Zy::PolySelection(data);
    }
    auto *scanView = dynamic_cast<CAppView *>(v);
    Zy::PtDataAccessLock dataLock(scan, Zy::PtDataAccessLock::TryWithTimeout,
                                  scanView ? scanView->pointLockTimeout : 5.0);
    if (!dataLock.isLocked())
        return; // the lines stay for another try
    const Zy::Point2dSet &axis = lines[0].first->getPolygon(), &cross = lines[1].first->getPolygon();
    if (axis.size() != 2 || cross.size() != 2)
        return;
    const QPoint a0 = qpoint(axis[0]), a1 = qpoint(axis[1]), b0 = qpoint(cross[0]), b1 = qpoint(cross[1]);
    std::array<QPoint, 4> corners;
    // Unlike a lock timeout, this cannot succeed on another try with the same lines, so both are
    // dropped.
    if (!pipeCorners(a0, a1, b0, b1, scan->sizeCols(), scan->sizeRows(), corners)) {
        clearSelection();
        reportFitFailure();
        return;
    }
    Zy::Point2dSet polygon;
    // The cast relies on pipeCorners having limited the corners to the grid: a coordinate of -1
    // would wrap to 65535.
    for (const QPoint &c : corners)
        polygon.push_back({std::uint16_t(c.x()), std::uint16_t(c.y())});
    sel->setPolygon(polygon, true);
    sel->selectionDataChanged();
    dataLock.unlock();

    selectInWorkspace(sel);
    clearSelection();
    if (auto *v2 = dynamic_cast<CApp2dView *>(v))
        CAppDoc::invalidateViews2dOfSameScan(v2);

    // The fit (what it reports replaces earlier reports).
    Zy::RootObject *root = nullptr;
    {
        Zy::AllocMain lock(true);
        root = Zy::Models::instance()->theRoot(-1);
        if (root)
            root->clearExceptions();
    }
    SmartPtr<Zy::Pipe> pipe = Zy::PipeDetector::fitToLines(scan, sel.get(), a0, a1, b0, b1);
    Zy::AllocMain lock(true);
    if (!pipe) {
        // Released by hand because the report is shown to the user, which must not happen under
        // the model lock.
        lock.release();
        reportFitFailure();
        showPrompt(6511);
        return;
    }
    Zy::PtSetObject *scanObject = data->getContainer();
    if (scanObject)
        scanObject->addChild(pipe.get(), Zy::Object::MakeNameUnique | Zy::Object::NotifyParent);
    m_lastPipe = pipe;
    if (Zy::PipeFitSVD *active = Zy::PipeFitSVD::getActiveIn(pipe.get(), false)) {
        auto *dlg = new Zy::DlgPipeFitProperties(Zy::frameworkMainWindow(),
                                                 Zy::DlgTemplate{Zy::DlgPipeFitProperties::Class()->getName(), 0},
                                                 Zy::DlgPipeFitProperties::Class()->getModule());
        // Holds a reference to the dialog until the function ends, across the release of the lock
        // and the showing.
        SmartPtr<Zy::DlgPipeFitProperties> keep(dlg);
        dlg->setObject(active);
        lock.release();
        dlg->showWindow(Zy::DlgBase::SW_SHOW);
    }
    lock.release();
    if (root)
        root->reportExceptions();
    showPrompt(6511);
}

// Drops the line being drawn and the stored ones; the base version, called by name elsewhere,
// drops only the former.
void SelectPipeHandler::clearSelection()
{
    SelectLineHandler::clearSelection();
    lines.clear();
}

void SelectPipeHandler::draw(QPainter &painter, Base2dViewer &viewer)
{
    SelectLineHandler::draw(painter, viewer);
    for (const StoredLine &l : lines) {
        Zy::ScanDataInterf *data = l.first->getScanDataInterf();
        // The tool can hold lines of one scan while another view is painted; they are drawn only
        // where their own points are shown.
        if (data && data->getPointSet() == viewer.getPointSet())
            l.second->draw(painter, viewer.imageToWindowTransform(), true);
    }
}
