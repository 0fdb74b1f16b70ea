#include "SendToHarvoHandler.h"

#include <plugin/SendToHarvoAppInterf.h>

#include <zylib/model/AllocMain.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>

#include <QApplication>
#include <QWidget>

#include <zybase/Module.h>


#include <algorithm>

namespace Zyv4m8p0i23502t0 {

using namespace zycom;

SendToHarvoHandler::SendToHarvoHandler(int inputMode, BaseViewer *viewer,
                                       std::shared_ptr<SendToHarvoAutoCADInterf> cad, unsigned cursorId)
    : EventHandler(inputMode), m_cad(std::move(cad)), m_lengths(LengthConverterOnUsage::Export), m_cursorId(cursorId)
{
    setCurrentViewer(viewer);
    pushCursorOnViewers(false, true);
}

SendToHarvoHandler::~SendToHarvoHandler()
{
    // The views get back the cursor they showed before the mode.
    for (BaseViewer *v : BaseViewer::getViewerList(-1, BaseWindowDef::Role2dScan))
        if (isViewerSupported(v))
            while (v->cursorDepth() > 1 && isOwnCursor(v->getCursor()))
                v->popCursor();
}

CursorShape SendToHarvoHandler::intersectionPtCursor()
{
    return CursorShape(CursorShape::IdCross);
}

bool SendToHarvoHandler::isOwnCursor(const CursorShape &shape) const
{
    return shape == intersectionPtCursor() || (m_cursorId && shape == CursorShape(int(m_cursorId), getResourceModule()));
}

bool SendToHarvoHandler::isViewerSupported(const BaseViewer *viewer)
{
    return viewer && viewer->getViewerRole() == BaseWindowDef::Role2dScan &&
           dynamic_cast<const SendToHarvoPickView *>(viewer);
}

bool SendToHarvoHandler::handleEvent(EventTarget &target, const InputEvent &e)
{
    auto *viewer = dynamic_cast<BaseViewer *>(&target);
    if (!isViewerSupported(viewer))
        return false;
    if (viewer != getCurrentViewer()) {
        // Input moved to another scan view: picks are made there from now.
        setCurrentViewer(viewer);
        m_pressed = false;
    }
    if (e.type == InputEvent::Press && e.button == Qt::LeftButton) {
        m_pressed = true;
        m_pressPos = e.pos;
        return true;
    }
    if (e.type == InputEvent::Release && e.button == Qt::LeftButton) {
        if (!m_pressed)
            return false;
        m_pressed = false;
        // A drag (as far as the platform's drag distance) is no pick.
        if ((e.pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
            return true;
        return OnLButtonDownDelayed(0, e.pos);
    }
    if (e.type == InputEvent::Release && e.button == Qt::RightButton)
        return OnRButtonUp(0, e.pos);
    return false;
}

bool SendToHarvoHandler::OnLButtonDownDelayed(unsigned, const QPoint &point)
{
    auto *view = dynamic_cast<SendToHarvoPickView *>(getCurrentViewer());
    if (!view)
        return false;
    AllocMain lock(true);
    SmartPtr<Object> shown = view->getShownObject();
    const auto *scan = dynamic_cast<const PtSetObject *>(shown.get());
    if (!scan)
        return true; // not a scan: taken, nothing done
    const QPoint pixel = view->windowToImage(point);
    const PickResult picked = pickScanPoint(*scan, pixel, m_lengths);
    if (picked.outcome != PickResult::Picked)
        return false;
    HRESULT hr;
    {
        // The CAD side answers in its own time; nobody waits on our lock.
        ReleaseAllocMain unlocked;
        hr = sendPoint(picked.point);
    }
    if (FAILED(hr)) {
        // No mark for a point that did not arrive; the user hears once that
        // the link is gone, and the mode goes on without it.
        const std::shared_ptr<SendToHarvoAutoCADInterf> lost = std::move(m_cad);
        if (SendToHarvoAppInterf *app = SendToHarvoAppInterf::the())
            app->sendFailed(lost.get());
        return true;
    }
    m_pickedPixels.push_back(pixel);
    // The view may have closed while CAD answered.
    if (BaseViewer *current = getCurrentViewer())
        current->invalidateView();
    return true;
}

bool SendToHarvoHandler::OnRButtonUp(unsigned, const QPoint &)
{
    std::shared_ptr<EventHandlerStack> stack = m_stack.lock();
    if (!stack)
        return false;
    stack->popTemporary();
    if (stack->top().get() == this) {
        // Keeps this handler alive until the call returns.
        std::shared_ptr<EventHandler> self = stack->pop();
    }
    return true;
}

bool SendToHarvoHandler::OnActiveViewChanged()
{
    m_pickedPixels.clear();
    m_pressed = false;
    repaintSupportedViewers();
    setCurrentViewer(BaseViewer::getActiveViewer());
    return true;
}

void SendToHarvoHandler::setCurrentViewer(BaseViewer *viewer)
{
    m_viewer = viewer;
    m_window = viewer ? viewer->getWindow() : nullptr;
    m_hadWindow = !m_window.isNull();
}

BaseViewer *SendToHarvoHandler::getCurrentViewer() const
{
    if (!m_viewer)
        return nullptr;
    // A view whose window went is no place to pick in.
    if (m_hadWindow)
        return m_window ? m_viewer : nullptr;
    return BaseViewer::getViewerIndex(m_viewer) != -1 ? m_viewer : nullptr;
}

void SendToHarvoHandler::drawOn(QPainter &painter, EventTarget &target)
{
    auto *viewer = dynamic_cast<BaseViewer *>(&target);
    auto *view = dynamic_cast<SendToHarvoPickView *>(viewer);
    if (!view || viewer != getCurrentViewer())
        return; // the marks belong to the view they were picked in
    const double zoom = view->getZoomFactor();
    for (size_t i = 0; i < m_pickedPixels.size(); ++i)
        drawPickMark(painter, int(i), m_pickedPixels[i].x(), m_pickedPixels[i].y(), zoom);
}

void SendToHarvoHandler::informActivated(bool active)
{
    repaintSupportedViewers();
    EventHandler::informActivated(active);
    if (active)
        pushCursorOnViewers(true);
}

HRESULT SendToHarvoHandler::sendPoint(const Vec3d<double> &)
{
    return S_FALSE;
}

void SendToHarvoHandler::repaintSupportedViewers()
{
    for (BaseViewer *v : BaseViewer::getViewerList(-1, BaseWindowDef::Role2dScan))
        if (isViewerSupported(v))
            v->invalidateView();
}

void SendToHarvoHandler::pushCursorOnViewers(bool reverse, bool withIntersectionPt)
{
    std::vector<BaseViewer *> viewers = BaseViewer::getViewerList(-1, BaseWindowDef::Role2dScan);
    if (reverse)
        std::reverse(viewers.begin(), viewers.end());
    // First the cross of the intersection-point pick, then the mode's own.
    if (withIntersectionPt)
        for (BaseViewer *v : viewers)
            if (isViewerSupported(v))
                v->pushCursor(intersectionPtCursor());
    if (!m_cursorId)
        return;
    const CursorShape cursor(int(m_cursorId), getResourceModule());
    for (BaseViewer *v : viewers)
        if (isViewerSupported(v))
            v->pushCursor(cursor);
}

// ---- the two modes

SendToHarvo2DHandler::SendToHarvo2DHandler(int inputMode, BaseViewer *viewer,
                                           std::shared_ptr<SendToHarvoAutoCADInterf> cad)
    : SendToHarvoHandler(inputMode, viewer, std::move(cad), IDC_SENDTOHARVO_2D)
{
}

HRESULT SendToHarvo2DHandler::sendPoint(const Vec3d<double> &point)
{
    return m_cad ? m_cad->sendPoint2d(point) : S_FALSE;
}

SendToHarvo3DHandler::SendToHarvo3DHandler(int inputMode, BaseViewer *viewer,
                                           std::shared_ptr<SendToHarvoAutoCADInterf> cad)
    : SendToHarvoHandler(inputMode, viewer, std::move(cad), IDC_SENDTOHARVO_3D)
{
}

HRESULT SendToHarvo3DHandler::sendPoint(const Vec3d<double> &point)
{
    return m_cad ? m_cad->sendPoint3d(point) : S_FALSE;
}

} // namespace Zyv4m8p0i23502t0
