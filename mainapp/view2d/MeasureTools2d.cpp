/*
 * Turns clicks in a scan view into stored distance measurements, by one tool that collects any
 * number of points and one that works from exactly two. Both let the base class build the point
 * list and the selection, which they create as a MeasureLine so that it can carry measured 3-D
 * points. The first tool gathers points until a double click or Enter stores them; the second
 * computes and stores as soon as its second point is accepted. Storing comes before the selection
 * is cleared, because the measure object is built from that selection. The model lock is held for
 * the storing but given back before the views are cleaned up.
 */
#include "view2d/MeasureTools2d.h"

#include "document/AppDoc.h"
#include "view2d/App2dView.h"

#include <zylib/algo/PlaneFit.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtReference.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/StatusText.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <stdexcept>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::Base2dViewer;
using Zy::SmartPtr;

namespace {

constexpr int kMeasureCursor = 4102;
// Shared by all instances of the orthogonal tool, so a measurement running in one also blocks
// clicks in another. A plain int is enough because the tools stay on the user-interface thread.
int s_orthoRunning = 0;

// Does nothing when there is no current model context.
void setModified()
{
    if (SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1))
        ctx->setModified(true);
}

} // namespace

// ---- along a line

MeasureLineHandler::MeasureLineHandler(Base2dViewer *view)
    : SelectLineHandler(Zy::BaseWindowDef::ModeMeasureLine, view)
{
    setCursorOfViews2d(tool2dCursor(kMeasureCursor));
    // Makes addPoint decline cells without a scan point; the click and double-click handlers below
    // test the resulting pointDeclined.
    validPointsOnly = true;
}

void MeasureLineHandler::informActivated(bool active)
{
    if (!active)
        // the measurement's values go with the tool
        for (Base2dViewer *v : viewsOfScan())
            v->invalidateView();
    SelectLineHandler::informActivated(active);
    // The prompt appears only if the tool really became active with a view in a workspace, not on
    // deactivation.
    if (showCursorWhenActive(active, kMeasureCursor))
        showPrompt(6503);
}

SmartPtr<Zy::LineSelection> MeasureLineHandler::createSelection()
{
    // The class matters: OnLButtonUp and finishMeasurement cast the selection to MeasureLine and
    // skip their work if the cast gives null.
    return newSelectionOfView<Zy::MeasureLine>();
}

bool MeasureLineHandler::OnLButtonUp(unsigned flags, QPoint point)
{
    const bool consumed = addPoint(flags, point);
    // A declined or unconsumed click leaves the line as it was, so neither validation nor a change
    // of prompt is due.
    if (pointDeclined || !consumed)
        return consumed;
    if (auto *line = Zy::classCast<Zy::MeasureLine>(selection.get())) {
        line->validate();
        showPrompt(6502);
    }
    return true;
}

bool MeasureLineHandler::OnLButtonDblClk(unsigned, QPoint)
{
    if (!view())
        return false;
    // The release that ends the double click still arrives as a button-up; without this flag it
    // could start a new measurement at the same cell.
    ignoreNextUp = true;
    // If the click before was declined, the double click stores nothing and the points so far stay
    // for further clicks.
    if (!pointDeclined)
        finishMeasurement();
    return true;
}

bool MeasureLineHandler::OnKeyDown(int key, unsigned flags)
{
    if (!view())
        return false;
    if (key == VkReturn) {
        finishMeasurement();
        return true;
    }
    // Esc works in two stages: the first press drops the points under construction, and a press
    // with no selection takes the tool off the stack, provided it is on top.
    if (key == VkEscape) {
        if (selection) {
            erase();
            clearSelection();
        } else if (auto stack = view()->getEventHandlerStack(); stack && stack->top().get() == this) {
            // nothing to abandon: Esc ends the tool
            std::shared_ptr<Zy::EventHandler> self = stack->pop();
        }
        return true;
    }
    return SelectLineHandler::OnKeyDown(key, flags);
}

bool MeasureLineHandler::OnRButtonUp(unsigned, QPoint)
{
    Base2dViewer *v = view();
    auto stack = v ? v->getEventHandlerStack() : nullptr;
    if (stack && stack->top().get() == this) {
        if (selection)
            erase();
        clearSelection();
        // Holding the popped pointer keeps this object alive until the return, in case the stack
        // had the last reference. Members must not be used once it is gone.
        std::shared_ptr<Zy::EventHandler> self = stack->pop();
        return true;
    }
    // Not being the top handler, the tool only drops its own points and leaves the click to
    // others.
    clearSelection();
    return false;
}

void MeasureLineHandler::finishMeasurement()
{
    Zy::AllocMain lock(true);
    Base2dViewer *v = view();
    auto *line = Zy::classCast<Zy::MeasureLine>(selection.get());
    if (!v || !v->getPointSet() || !line)
        return;
    line->validate();
    // A distance needs two measured points. With fewer, the selection is kept, so the user can go
    // on clicking instead of starting again.
    if (line->getMeasuredPoints().size() < 2) {
        beep();
        return;
    }
    m_last = Zy::MeasureObject::create(line);
    m_last->attachToModel();
    setModified();
    // Released before the drawing is removed and the views are repainted, so that work does not
    // hold the model.
    lock.release();
    erase();
    clearSelection();
    if (auto *v2 = dynamic_cast<CApp2dView *>(v))
        CAppDoc::invalidateViews2dOfSameScan(v2);
    showPrompt(6503);
    if (Zy::Models::isLogOn())
        Zy::ZyScriptWriter::writeMeasureObjectScript(m_last.get());
}

// ---- perpendicular to a plane

MeasureLineOrthoHandler::MeasureLineOrthoHandler(Base2dViewer *view)
    : SelectLineHandler(Zy::BaseWindowDef::ModeMeasureLineOrtho2d, view)
{
    setCursorOfViews2d(tool2dCursor(IDC_MEASUREORTHO));
}

void MeasureLineOrthoHandler::informActivated(bool active)
{
    SelectLineHandler::informActivated(active);
    showCursorWhenActive(active, IDC_MEASUREORTHO);
}

SmartPtr<Zy::LineSelection> MeasureLineOrthoHandler::createSelection()
{
    return newSelectionOfView<Zy::MeasureLine>();
}

int MeasureLineOrthoHandler::reentryCount()
{
    return s_orthoRunning;
}

bool MeasureLineOrthoHandler::OnLButtonDblClk(unsigned, QPoint)
{
    // Consumed without calling the base class, whose double click would finish the selection; here
    // the second accepted point completes the measurement.
    return view() != nullptr;
}

// Fits a plane at points[1], drops points[0] onto it and leaves both ends in `line`. On success
// points[1] is replaced by the cell of the foot, so the drawn line ends there and not at the
// clicked cell. `dataBusy` is set only when the scan data could not be locked, which lets the
// caller tell "try again" from "no result".
bool MeasureLineOrthoHandler::measure(Zy::MeasureLine *line, bool &dataBusy)
{
    dataBusy = false;
    Zy::ScanDataInterf *data = line->getScanDataInterf();
    Zy::PointSet *scan = data ? data->getPointSet() : nullptr;
    if (!scan || points.size() < 2)
        return false;
    SmartPtr<Zy::PtReference> ref(new Zy::PtReference);
    {
        Zy::AllocMain lock(true);
        const Zy::ShortPoint2d p1 = points[1];
        // The fit starts from the clicked cell and its next neighbours: a click at (10, 20) gives
        // the corners (10, 20) and (11, 21).
        ref->setSelectionData(new Zy::RectSelection(data, p1.x, p1.y, p1.x + 1, p1.y + 1));
    }
    SmartPtr<Zy::Plane> plane = Zy::PlaneFit::createFitTo(ref.get());
    if (!plane)
        return false;
    Zy::AllocMain lock(true);
    // The plane back into the scan's own frame.
    if (Zy::PtSetObject *scanObject = data->getContainer()) {
        Zy::Mat4d<double> toScan = scanObject->calcTrafoToRoot();
        try {
            toScan.invert();
        } catch (const std::exception &) {
            return false; // a placement without an inverse: no result
        }
        plane->adjustGlobalParamsToTrafo(toScan);
    }
    // Tries once without waiting, so a click never freezes the interface while the scan is being
    // written.
    Zy::PtDataAccessLock dataLock(scan, Zy::PtDataAccessLock::TryOnce, 0.0);
    if (!dataLock.isLocked()) {
        dataBusy = true;
        return false;
    }
    const Zy::ShortPoint2d p0 = points[0];
    const Zy::SelectItem item = scan->hitTestRel(p0.x, p0.y);
    if (!item.valid())
        return false; // the first click has no point to measure from
    const Zy::ScanPt sp = scan->getScanPt(item);
    const Zy::Vec3d<double> x(sp.x, sp.y, sp.z);
    const Zy::Vec3d<double> n = plane->normal();
    const double w = plane->signedDistance(x);
    // The signed distance makes this work from either side of the plane. With the plane z = 2 and
    // normal (0, 0, 1), x = (1, 1, 5) gives w = 3 and the foot (1, 1, 2); x = (1, 1, 0) gives w =
    // -2 and the same foot.
    const Zy::Vec3d<double> foot = x - n * w;
    const Zy::Polar3d<double> polar = Zy::ScanPolar3dGen<double>::makePolar3d(foot.x, foot.y, foot.z);
    double col = -1, row = -1;
    // The foot may lie in a direction the scan image does not cover. The distance is then only
    // reported, with the foot's angles in degrees, and nothing is stored.
    if (!scan->imagePosition(polar, col, row)) {
        char text[96];
        std::snprintf(text, sizeof text, "%6.2f\u00b0, %5.2f\u00b0, d: %6.3f", polar.phi * 57.29577951308232,
                      polar.theta * 57.29577951308232, polar.r);
        SmartPtr<Zy::Exception> e(new Zy::Exception(89));
        e->setInfo(Zy::String(QStringLiteral("(") + QString::fromUtf8(text) + QStringLiteral(") Distance: ") +
                              QString::number(w)));
        // Both locks go before the report, which may keep the user waiting.
        dataLock.unlock();
        lock.release();
        e->report();
        return false;
    }
    dataLock.unlock();
    // Rounding can step past the edge: in a scan 100 columns wide, 99.6 rounds to 100 and is
    // clamped to 99.
    points[1] = Zy::ShortPoint2d{std::uint16_t(std::clamp(int(std::lround(col)), 0, scan->sizeCols() - 1)),
                                 std::uint16_t(std::clamp(int(std::lround(row)), 0, scan->sizeRows() - 1))};
    lock.release();
    line->setPolygon(points, true);
    // The measured points keep the computed foot, while the polygon above has only its nearest
    // cell.
    line->setMeasuredPoints({Zy::Vec3d<float>(float(x.x), float(x.y), float(x.z)),
                             Zy::Vec3d<float>(float(foot.x), float(foot.y), float(foot.z))});
    selectionDraw->reset();
    repaintTrack(true);
    return true;
}

bool MeasureLineOrthoHandler::OnLButtonUp(unsigned flags, QPoint point)
{
    if (!view())
        return false;
    if (s_orthoRunning > 0)
        return true;
    const bool consumed = addPoint(flags, point);
    // The first point ends here; only the second goes on to measure.
    if (points.size() < 2 || !consumed)
        return consumed;
    // Lowered on every way out, or every later click would be swallowed.
    struct Running {
        Running() { ++s_orthoRunning; }
        ~Running() { --s_orthoRunning; }
    } running;
    repaintTrack(true);
    // Keeps the line alive to the end, even if events handled below clear the member `selection`.
    SmartPtr<Zy::LineSelection> keep = selection;
    auto *line = Zy::classCast<Zy::MeasureLine>(keep.get());
    bool busy = false;
    const bool result = line && measure(line, busy);
    if (busy) {
        // the data is being written: the second click is taken back
        points.pop_back();
        // The first point stays, so clicking the second again is enough once the data is free.
        selection->setPolygon(points, false);
        selectionDraw->reset();
        return false;
    }
    if (line)
        line->flags |= 1;
    erase();
    // The view shows the result before it is stored; clicks meanwhile are
    // swallowed above.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    {
        // Locked only after the events have run, so they are not handled under the lock. The view
        // is fetched again because they may have changed it.
        Zy::AllocMain lock(true);
        Base2dViewer *v = view();
        if (line && v && v->getPointSet() && result) {
            m_last = new Zy::MeasureObject;
            m_last->setMeasureLine(line);
            m_last->setKind(Zy::MeasureObject::PlaneDistance);
            m_last->setName(Zy::String(u"Distance"));
            // MakeNameUnique is needed because each result asks for the same name, "Distance".
            if (Zy::PtSetObject *scanObject = line->getScanDataInterf()->getContainer())
                scanObject->addChild(m_last.get(), Zy::Object::MakeNameUnique | Zy::Object::NotifyParent);
            setModified();
        }
    }
    erase();
    // Reached without a result too: the next click then starts a new pair, and m_last still holds
    // the earlier measurement.
    clearSelection();
    if (auto *v2 = dynamic_cast<CApp2dView *>(view()))
        CAppDoc::invalidateViews2dOfSameScan(v2);
    return true;
}
