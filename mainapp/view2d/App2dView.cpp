/*
 * Shows a laser scan or a photo as a flat picture that can be zoomed, scrolled, picked and
 * printed. A scroll area, Canvas, turns Qt events into calls on CApp2dView, which offers input to
 * the tool on top of a shared stack and then to hooks of the scan view. A geometry object holds
 * zoom, scroll position and orientation, and syncWindow carries them to the window after a change.
 * The scan view takes the model lock for objects and a separate point lock for cell data. Long
 * painting, dialogs and menus let other events in, so state is checked again afterwards.
 */
#include "view2d/App2dView.h"

#include "view2d/Tools2d.h"
#include "view2d/ScanViewDragDrop.h"

#include <document/AppServices.h>
#include <frame/MainFrm.h>

#include <zylib/algo/AngleConverterOnUsage.h>
#include <zylib/algo/Filter30.h>
#include <zylib/algo/LengthConverterOnUsage.h>
#include <zylib/algo/SphereFit.h>
#include <zylib/app/AppObject.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AutomaticName.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/FileReplace.h>
#include <zylib/scan/PolarConverter.h>
#include <zylib/scan/ProgressRelay.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/ui/CMFCStatusBarZY.h>
#include <zylib/ui/CScrollWnd.h>
#include <zylib/ui/DlgSelectionList.h>
#include <zylib/ui/KeyState.h>
#include <zylib/ui/ProgressBar.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/RootObject.h>
#include <zylib/command/StateContext.h>
#include <zylib/scan/PtReference.h>
#include <QAbstractScrollArea>
#include <zylib/ui/Object2d.h>
#include <zylib/ui/ViewCloseObserver.h>
#include <zylib/ui/ViewParam.h>
#include <zylib/model/GatherTrafo.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/SelectionList.h>

#include <zybase/Module.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>
#include <zybase/QueuedCall.h>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::SmartPtr;

ZY_IMPLEMENT_CLASS(CApp2dView, Base2dViewer, u"CApp2dView")
ZY_IMPLEMENT_CLASS(CAppView, CApp2dView, u"CAppView")
ZY_IMPLEMENT_CLASS(CAppImageView, CApp2dView, u"CAppImageView")

namespace {

// One number serves both as the kind the main frame records as current and as the key for finding
// the status panes, so the two uses have to change together.
constexpr int ViewerKind2d = 3;

// The picture fitted into a window, aspect kept, centred.
QRect fitRect(QSize image, QSize window)
{
    // The tighter side decides the scale. A picture of 2000 by 1000 in a window of 800 by 600
    // becomes 800 by 400, which leaves 200 rows free, and the rectangle then starts at (0, 100).
    const QSize s = image.scaled(window, Qt::KeepAspectRatio);
    return QRect(QPoint((window.width() - s.width()) / 2, (window.height() - s.height()) / 2), s);
}

// A key event carries no position and no buttons; those members keep their defaults, so a tool
// that needs the pointer has to remember it from an earlier mouse event.
Zy::InputEvent keyEvent(Zy::InputEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
{
    Zy::InputEvent e;
    e.type = type;
    e.key = key;
    e.modifiers = modifiers;
    return e;
}

} // namespace

// The window: a scroll area whose viewport shows the view's canvas.
class CApp2dView::Canvas : public Zy::CScrollWnd {
public:
    Canvas(CApp2dView *view, QWidget *parent) : CScrollWnd(parent), m_view(view)
    {
        setFocusPolicy(Qt::StrongFocus);
        // Qt does not clear the viewport before an opaque paint, so onDraw has to write the whole
        // update region itself. Pixels it skipped would keep stale content.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking Qt sends moves just while a button is down, and the status panes could
        // not follow a pointer that merely hovers over the picture.
        viewport()->setMouseTracking(true);
        // The views show their menus themselves, on the right release.
        viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
        setFrameShape(QFrame::NoFrame);
    }
    // The window can outlive its view. The view's destructor calls this, and the handlers below
    // test the pointer before they use it.
    void detach() { m_view = nullptr; }

protected:
    void onDraw(QPainter &painter, const QRect &update) override
    {
        // A detached canvas still gets paint events from Qt. Because the viewport is declared
        // opaque, it fills the region with black instead of returning with nothing drawn.
        if (m_view)
            m_view->paint(painter, update);
        else
            painter.fillRect(update, Qt::black);
    }
    void onScrolled(QPoint position) override
    {
        if (m_view)
            m_view->onUserScrolled(position);
    }
    void resizeEvent(QResizeEvent *e) override
    {
        // The scroll window handles the resize first. The size passed to the view is then asked of
        // the window and not taken from the event.
        CScrollWnd::resizeEvent(e);
        if (m_view)
            m_view->onResize(GetTrueClientSize());
    }
    void mousePressEvent(QMouseEvent *e) override { send(Zy::InputEvent::Press, e); }
    void mouseReleaseEvent(QMouseEvent *e) override { send(Zy::InputEvent::Release, e); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { send(Zy::InputEvent::DoubleClick, e); }
    void mouseMoveEvent(QMouseEvent *e) override { send(Zy::InputEvent::Move, e); }
    void wheelEvent(QWheelEvent *e) override
    {
        if (!m_view)
            return;
        // A turn reported only sideways zooms as well: angle deltas of (0, 120) and (120, 0) both
        // hand 120 to the view. If both parts are set, the vertical one wins.
        const QPoint delta = e->angleDelta();
        m_view->onWheel(e->position().toPoint(), delta.y() ? delta.y() : delta.x(), e->modifiers());
        e->accept();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (m_view)
            m_view->onKeyPress(e->key(), e->modifiers());
    }
    void keyReleaseEvent(QKeyEvent *e) override
    {
        // While a key repeats Qt can send pairs of release and press. Passing those releases on
        // would end the temporary move tool while Ctrl is still held. Repeated presses do go
        // through, so a held arrow key keeps scrolling.
        if (m_view && !e->isAutoRepeat())
            m_view->onKeyRelease(e->key(), e->modifiers());
    }
    void focusInEvent(QFocusEvent *e) override
    {
        CScrollWnd::focusInEvent(e);
        if (m_view)
            m_view->onFocusIn();
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        CScrollWnd::focusOutEvent(e);
        // A menu opening or another window coming up does not move the focus
        // to another view: the scan stays the one commands act on.
        const bool toOtherView =
            e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason;
        if (m_view)
            m_view->onFocusOut(toOtherView);
    }
    // The pointer gone over the viewport's edge: no cell to tell of.
    bool viewportEvent(QEvent *e) override
    {
        if (e->type() == QEvent::Leave && m_view)
            m_view->onPointerLeft();
        return CScrollWnd::viewportEvent(e);
    }
    // A repaint asked of the window repaints the picture too.
    bool event(QEvent *e) override
    {
        // The picture lives on the viewport, a child widget with paint events of its own. An
        // update() called on the window, as setShownImage does, reaches the picture through this
        // step; the call merely queues a repaint and does not paint here.
        if (e->type() == QEvent::Paint)
            viewport()->update();
        return CScrollWnd::event(e);
    }
    // Arrow keys and Tab reach the view, not the focus chain.
    bool focusNextPrevChild(bool) override { return false; }

private:
    // Translates a Qt mouse event into the event type the tools understand, with the position in
    // viewport coordinates. The wheel does not come this way, because it carries a delta in place
    // of buttons. With no view attached the event is left as it came.
    void send(Zy::InputEvent::Type type, QMouseEvent *e)
    {
        if (!m_view)
            return;
        Zy::InputEvent ie;
        ie.type = type;
        ie.pos = e->position().toPoint();
        ie.button = e->button();
        ie.buttons = e->buttons();
        ie.modifiers = e->modifiers();
        m_view->onInput(ie);
        e->accept();
    }
    // Not owned, and null once the view has called detach.
    CApp2dView *m_view;
};

CApp2dView::CApp2dView(int role) : Base2dViewer(role) {}

// Cuts the link from the window back to the view, so that events Qt delivers to the window later
// do not reach a destroyed object.
CApp2dView::~CApp2dView()
{
    if (Canvas *c = canvas())
        c->detach();
}

// Null when there is no window yet or when the window is of another type, so callers have to test
// the result before they use it.
CApp2dView::Canvas *CApp2dView::canvas() const
{
    return dynamic_cast<Canvas *>(getWindow());
}

QWidget *CApp2dView::createViewerWindow(QWidget *parent)
{
    auto *c = new Canvas(this, parent);
    pushMoveHandlerIfEmpty();
    return c;
}

void CApp2dView::pushMoveHandlerIfEmpty()
{
    // The first view of a workspace puts the move tool at the bottom, so
    // every view can be panned.
    std::shared_ptr<Zy::EventHandlerStack> stack = getEventHandlerStack();
    // The stack can be shared between views, so the tool goes in just when nobody has put one
    // there. This also sets up what popInputMode relies on: a lowest tool that stays in place.
    if (stack && stack->empty())
        pushInputMode(std::make_shared<Move2dHandler>(ModeMove2d, this));
}

// ---- the picture

QImage CApp2dView::shownImage() const
{
    return m_bitmap ? m_bitmap->snapshot() : QImage();
}

void CApp2dView::setBitmap(const SmartPtr<Zy::ScanPicture> &bitmap)
{
    // The geometry has to know the new size before syncWindow runs, since the scroll ranges are
    // computed from it. A null picture gives an invalid size, and the window is brought up to date
    // in that case too.
    m_bitmap = bitmap;
    m_geo.setImageSize(bitmap ? QSize(bitmap->columns(), bitmap->rows()) : QSize());
    syncWindow();
}

void CApp2dView::setShownImage(const QImage &image)
{
    if (image.isNull()) {
        setBitmap(nullptr);
        return;
    }
    // A picture of another size needs a new picture object and new geometry. With an equal size
    // the pixels are exchanged inside the existing object, so the zoom, the scroll ranges and
    // other holders of that object are not touched.
    if (!m_bitmap || m_bitmap->columns() != image.width() || m_bitmap->rows() != image.height()) {
        SmartPtr<Zy::ScanPicture> bitmap(new Zy::ScanPicture(0, 0));
        bitmap->setImage(image);
        setBitmap(bitmap);
        return;
    }
    m_bitmap->setImage(image);
    if (QWidget *w = getWindow())
        w->update();
}

void CApp2dView::mirrorImage(bool inX)
{
    const QImage img = shownImage();
    if (img.isNull())
        return;
    // Exactly one axis is flipped: inX true swaps left and right, false swaps top and bottom, and
    // a second call with the same value undoes the first. The size does not change, so
    // setShownImage exchanges the pixels in place.
    setShownImage(img.mirrored(inX, !inX));
    if (Canvas *c = canvas())
        c->viewport()->update();
}

// While the picture is fitted, the geometry's own zoom and scroll position lie idle and the scale
// is worked out from the window size. Leaving that state therefore has to write the scale into the
// geometry, or the picture would jump to an older zoom.
void CApp2dView::setFitToWindow(bool fit)
{
    if (m_fit == fit)
        return;
    if (!fit && m_geo.hasImage()) {
        // Zooming starts from the fitted picture's size and middle.
        const QRect fitted = fitRect(m_geo.imageSize(), m_geo.clientSize());
        // For a picture of 2000 by 1000 fitted into 800 by 600 the factor is 800 / 2000 = 0.4, and
        // the zoom is centred on (1000, 500). An empty fitted rectangle gives 1.0, which avoids a
        // zoom of zero.
        const double factor = fitted.isEmpty() ? 1.0 : double(fitted.width()) / m_geo.imageSize().width();
        m_fit = false;
        m_geo.zoomAt(QPointF(m_geo.imageSize().width() / 2.0, m_geo.imageSize().height() / 2.0), factor);
    }
    m_fit = fit;
    syncWindow();
}

// Carries the geometry's state into the scroll window. Code that changes the geometry calls this
// afterwards, because the scroll bars and the visible part do not follow by themselves. Without a
// canvas nothing happens, so views can be set up before their window exists.
void CApp2dView::syncWindow()
{
    Canvas *c = canvas();
    if (!c)
        return;
    const QSize client = m_geo.clientSize();
    if (m_fit) {
        // Total size and page size are both the client size, so a fitted picture leaves nothing to
        // scroll.
        c->SetScrollSizes(client, client, client / 20);
    } else {
        // The line step is a twentieth of the window and at least 1. A window 800 wide scrolls by
        // 40 per line; one only 15 wide would get 15 / 20 = 0 and could not be scrolled by lines.
        c->SetScrollSizes(m_geo.totalSize(), client, QSize(std::max(1, client.width() / 20), std::max(1, client.height() / 20)));
        // The ranges are set first, because the position has to lie within them.
        c->ScrollToPosition(m_geo.scrollPosition());
    }
    c->viewport()->update();
}

// ---- zoom and scrolling

double CApp2dView::getZoomFactor() const
{
    // A fitted picture has no stored zoom, so the factor comes from the fitted width, such as 800
    // / 2000 = 0.4. Code that sizes objects or view angles can thus ask for the zoom without
    // knowing the mode.
    if (m_fit && m_geo.hasImage()) {
        const QRect fitted = fitRect(m_geo.imageSize(), m_geo.clientSize());
        return fitted.isEmpty() ? 1.0 : double(fitted.width()) / m_geo.imageSize().width();
    }
    return m_geo.zoomFactor();
}

void CApp2dView::setZoom(double factor)
{
    m_atStart = false;
    // This has to come before the new zoom is set: leaving the fitted state writes the fitted
    // scale into the geometry and would overwrite the factor asked for.
    setFitToWindow(false);
    m_geo.setZoom(factor);
    syncWindow();
}

void CApp2dView::zoomAt(QPointF imageCentre, double factor)
{
    m_atStart = false;
    setFitToWindow(false);
    m_geo.zoomAt(imageCentre, factor);
    syncWindow();
}

void CApp2dView::zoomOut()
{
    m_atStart = false;
    setFitToWindow(false);
    m_geo.zoomOut();
    syncWindow();
}

void CApp2dView::scrollTo(QPoint canvas)
{
    m_atStart = false;
    m_geo.scrollTo(canvas);
    // The centre is stored so that onResize can bring the same place back to the middle when the
    // window changes size.
    m_geo.storeViewCenter();
    syncWindow();
    // The pointer stands still while the picture moves beneath it, so another cell may now be
    // under it.
    refreshStatusTexts();
}

void CApp2dView::onUserScrolled(QPoint position)
{
    // The window has already moved to this position, so the geometry just follows and syncWindow
    // is not called. A fitted picture ignores the position, as its geometry is not in use.
    m_atStart = false;
    if (m_fit)
        return;
    m_geo.scrollTo(position);
    m_geo.storeViewCenter();
    refreshStatusTexts();
}

void CApp2dView::setOrientation(int quarterTurns)
{
    m_atStart = false;
    if (!m_geo.hasImage())
        return;
    // The geometry owns the view's orientation (getOrientation reads it).
    m_geo.setOrientation(quarterTurns);
    syncWindow();
}

// Converts a window position to picture coordinates with fractions. Positions beside the picture
// are not clamped: they come out negative or beyond the size, and callers check the range
// themselves.
QPointF CApp2dView::windowToImageF(QPoint client) const
{
    if (m_fit && m_geo.hasImage()) {
        const QRect fitted = fitRect(m_geo.imageSize(), m_geo.clientSize());
        if (fitted.isEmpty())
            return QPointF();
        // With a factor of 0.4 and the picture starting at (0, 100), window pixel (0, 100) gives
        // 0.5 / 0.4 = 1.25 on both axes, which is cell (1, 1). Window row 99 gives -1.25 and so
        // lies above the picture.
        const double f = double(fitted.width()) / m_geo.imageSize().width();
        // the middle of the pixel, as the picture is sampled there
        return QPointF((client.x() + 0.5 - fitted.left()) / f, (client.y() + 0.5 - fitted.top()) / f);
    }
    return m_geo.clientToImageF(client);
}

QRect CApp2dView::imageToWindowRect(const QRectF &image) const
{
    if (m_fit && m_geo.hasImage()) {
        const QRect fitted = fitRect(m_geo.imageSize(), m_geo.clientSize());
        const double f = fitted.isEmpty() ? 1.0 : double(fitted.width()) / m_geo.imageSize().width();
        // The scaling comes first and the shift by the picture's corner second. With a factor of
        // 0.4 and the corner at (0, 100), an area 10 by 10 at (100, 50) lands at (40, 120) with a
        // size of 4 by 4.
        return Zy::scaleRectOutward(image, f).translated(fitted.topLeft());
    }
    return m_geo.clientRectOfImage(image);
}

QTransform CApp2dView::imageToWindowTransform() const
{
    if (m_fit && m_geo.hasImage()) {
        const QRect fitted = fitRect(m_geo.imageSize(), m_geo.clientSize());
        const double f = fitted.isEmpty() ? 1.0 : double(fitted.width()) / m_geo.imageSize().width();
        // The last two values are the shift. With a factor of 0.4 and the corner at (0, 100),
        // picture point (1000, 500) maps to (400, 300), the middle of a window of 800 by 600.
        return QTransform(f, 0, 0, f, fitted.left(), fitted.top());
    }
    const QPoint s = m_geo.scrollPosition();
    // Qt applies the left factor first: picture to canvas, then canvas to window by taking off the
    // scroll position. Swapping the two would scale the scroll offset as well.
    return m_geo.imageToCanvas() * QTransform::fromTranslate(-s.x(), -s.y());
}

QPointF CApp2dView::mouseToViewCoord(const QPoint &point) const
{
    const QPointF p = windowToImageF(point);
    // Rounding down, not towards zero, keeps positions left of or above the picture outside it:
    // -0.4 becomes -1, where a plain cast would give 0 and hit the first cell.
    return QPointF(std::floor(p.x()), std::floor(p.y()));
}

// ---- input modes

std::shared_ptr<Zy::EventHandler> CApp2dView::popInputMode()
{
    std::shared_ptr<Zy::EventHandlerStack> stack = getEventHandlerStack();
    // The lowest tool stays, so input has somewhere to go. onFocusIn calls the base class directly
    // to get past this guard, since it pushes a replacement straight away.
    if (!stack || stack->size() <= 1)
        return nullptr;
    return Base2dViewer::popInputMode();
}

bool CApp2dView::toTopHandler(const Zy::InputEvent &e)
{
    // The local shared pointer keeps the tool alive during the call, even if handling the event
    // makes it pop itself from the stack. False means that there is no tool or that it declined,
    // and the caller then goes on with its own handling.
    std::shared_ptr<Zy::EventHandler> top = getTopInputMode();
    return top && top->handleEvent(*this, e);
}

// ---- painting

void CApp2dView::paint(QPainter &painter, const QRect &update)
{
    // The picture fills the background around itself: each pixel is
    // written once.
    const QColor background = getViewerRole() == RolePicture ? QColor(32, 32, 32) : QColor(Qt::black);
    if (!m_bitmap) {
        painter.fillRect(update, background);
    } else if (m_fit) {
        // the scaled region only, straight from the picture; a scan shows
        // its cells (and selections) as the mouse addresses them, a photo
        // is filtered
        const QRect target = fitRect(m_geo.imageSize(), m_geo.clientSize());
        m_bitmap->drawFitted(painter, target, update, getViewerRole() == RolePicture, background);
    } else {
        m_bitmap->draw(painter, m_geo, update, background);
    }
    // The objects go over the picture and under the tools' overlays, so this call has to stay
    // between the two.
    paintObjects(painter);
    // Every tool on the stack draws its overlay, from the top down.
    if (std::shared_ptr<Zy::EventHandlerStack> stack = getEventHandlerStack()) {
        // The loop works on a copy, so a tool that pushes or pops while drawing does not upset the
        // indices.
        const Zy::EventHandlerStack copy = *stack;
        // The test comes before the decrement, which suits an unsigned index: three tools are
        // visited as 2, 1, 0, and with none the body does not run.
        for (size_t i = copy.size(); i-- > 0;) {
            // A pen, clip or transform set by one tool must not leak into the overlay drawn after
            // it.
            painter.save();
            copy.at(i)->drawOn(painter, *this);
            painter.restore();
        }
    }
}

void CApp2dView::onResize(QSize client)
{
    // A window without area, for instance before its first layout, would spoil the geometry, so
    // the last usable size is kept.
    if (client.isEmpty())
        return;
    m_geo.setClientSize(client);
    // The start is the first column with the middle row in the middle of the window. A canvas 1000
    // high in a window 600 high scrolls to 500 - 300 = 200; one 400 high would give -100 and is
    // held at 0.
    if (m_atStart) {
        // Until the user moves, the window shows the picture's start.
        const QPoint start(0, std::max(0, m_geo.totalSize().height() / 2 - client.height() / 2));
        m_geo.scrollTo(start);
        m_geo.storeViewCenter();
    } else {
        // The remembered centre stays in the middle.
        m_geo.centerView(true);
    }
    syncWindow();
}

void CApp2dView::showFromStart()
{
    setFitToWindow(false);
    // The geometry is set directly, because the view's own setZoom clears m_atStart. If the window
    // has no size yet, onResize returns early, the flag stays set, and the first real resize moves
    // the picture to its start.
    m_geo.setZoom(1.0);
    m_atStart = true;
    onResize(m_geo.clientSize());
    syncWindow();
}

// ---- mouse and keys

void CApp2dView::onInput(Zy::InputEvent e)
{
    // The view is made active before the press is handed on, so the tool that gets the click
    // already works on this view. A view that is active already skips the notice.
    if (e.type == Zy::InputEvent::Press && !isActiveViewer()) {
        // A click makes the view the one commands and tools act on.
        makeActiveViewer();
        makeInputViewer();
        nameInWorkspaceState();
        if (std::shared_ptr<Zy::EventHandlerStack> stack = getEventHandlerStack())
            stack->notifyActiveViewChanged();
    }
    if (e.type == Zy::InputEvent::Move) {
        // Stored before anyone can consume the move: refreshStatusTexts uses the position later,
        // and the scan view measures from it whether a press and release were a click or a drag.
        m_lastMouse = e.pos;
        m_pointerInside = true;
        if (viewInputBefore(e))
            return;
        // The panes are updated here just when the tool did not take the move; a tool that takes
        // it decides for itself what they show.
        if (!toTopHandler(e))
            updateStatusTexts(m_lastMouse);
        return;
    }
    if (viewInputBefore(e))
        return;
    // A double click goes to the tool as such; one that has no use for it
    // gets a button release.
    if (e.type == Zy::InputEvent::DoubleClick) {
        if (toTopHandler(e) || viewInputAfter(e))
            return;
        // The event is a copy, so changing its type affects just the steps below. Qt still sends
        // the real release afterwards. Neither release picks an object in the scan view, since a
        // double click does not set its button flag.
        e.type = Zy::InputEvent::Release;
    }
    if (toTopHandler(e))
        return;
    // A right release that no tool wanted ends a temporary tool first; then the view's own
    // handling, such as the context menu, follows.
    if (e.type == Zy::InputEvent::Release && e.button == Qt::RightButton)
        popTemporaryInputMode(false);
    viewInputAfter(e);
}

void CApp2dView::onWheel(QPoint client, int delta, Qt::KeyboardModifiers modifiers)
{
    Zy::InputEvent e;
    e.type = Zy::InputEvent::Wheel;
    e.pos = client;
    e.wheelDelta = delta;
    e.modifiers = modifiers;
    // The tool may use the wheel for itself, and only a turn it declines zooms the picture.
    if (toTopHandler(e))
        return;
    wheelZoomAt(client, delta);
}

void CApp2dView::wheelZoomAt(QPoint client, int delta)
{
    m_atStart = false;
    // Leaving the fitted state first makes the zoom go on from the scale the user sees, not from
    // an older one kept in the geometry.
    setFitToWindow(false);
    m_geo.wheelZoomAt(client, delta);
    syncWindow();
    refreshStatusTexts();
}

void CApp2dView::onKeyPress(int key, Qt::KeyboardModifiers modifiers)
{
    const Zy::InputEvent e = keyEvent(Zy::InputEvent::KeyPress, key, modifiers);
    // Keys pass from the tool to the view's hook and then to the defaults below. The scan view
    // takes Shift and Ctrl here while a selection tool is on top, and a Ctrl taken there does not
    // reach the panning code.
    if (toTopHandler(e) || viewInputAfter(e))
        return;
    if (key == Qt::Key_Escape) {
        popTemporaryInputMode(false);
        return;
    }
    if (key == Qt::Key_Control) {
        // Holding Ctrl pans, unless the move tool is on top already or Shift
        // with it changes a selection tool's mode.
        std::shared_ptr<Zy::EventHandler> top = getTopInputMode();
        if (!top)
            return;
        const int m = top->getId();
        if (m == ModeMove2d || ((modifiers & Qt::ShiftModifier) && m >= ModeSelectRect2d && m <= ModeSelectPolygon))
            return;
        auto move = std::make_shared<Move2dHandler>(ModeMove2d, this);
        // The temporary mark lets popTemporaryInputMode remove this tool again when Ctrl goes up,
        // the focus leaves or Escape is pressed, while tools the user chose stay.
        move->setTemporary(true);
        pushInputMode(move);
        return;
    }
    QSize total, page, line;
    // The steps are the ones syncWindow set. In a window of 800 by 600 an arrow key moves by 40 or
    // 30 pixels, and with Ctrl by the whole width or height.
    if (Canvas *c = canvas())
        c->GetDeviceScrollSizes(total, page, line);
    const QSize step = (modifiers & Qt::ControlModifier) ? page : line;
    QPoint by;
    switch (key) {
    case Qt::Key_Left:
        by = QPoint(-step.width(), 0);
        break;
    case Qt::Key_Right:
        by = QPoint(step.width(), 0);
        break;
    case Qt::Key_Up:
        by = QPoint(0, -step.height());
        break;
    case Qt::Key_Down:
        by = QPoint(0, step.height());
        break;
    default:
        return;
    }
    scrollTo(m_geo.scrollPosition() + by);
}

void CApp2dView::onKeyRelease(int key, Qt::KeyboardModifiers modifiers)
{
    const Zy::InputEvent e = keyEvent(Zy::InputEvent::KeyRelease, key, modifiers);
    if (toTopHandler(e) || viewInputAfter(e))
        return;
    if (key == Qt::Key_Control)
        popTemporaryInputMode(false);
}

void CApp2dView::onFocusIn()
{
    // While the layout is being rebuilt, focus changes say nothing about what the user wants, so
    // the frame keeps its viewer kind. The switch gets the old kind as well, which is why the
    // record is updated after the call.
    if (!layoutChanging())
        if (auto *frame = getWindow() ? qobject_cast<CMainFrame *>(getWindow()->window()) : nullptr)
            if (frame->m_currentViewerKind != ViewerKind2d) {
                frame->switchViewerKind(ViewerKind2d, frame->m_currentViewerKind);
                frame->m_currentViewerKind = ViewerKind2d;
            }
    std::shared_ptr<Zy::EventHandler> top = getTopInputMode();
    if (!top || !top->isViewerSupported(*this)) {
        // A tool that cannot serve this view gives way to the view's default
        // handler, or else to a move tool.
        std::shared_ptr<Zy::EventHandler> def = getDefaultHandler();
        if (!def || !def->isViewerSupported(*this))
            def = std::make_shared<Move2dHandler>(ModeMove2d, this);
        // The base version is called because this class's own refuses to take the last tool away.
        // The push that follows keeps the stack from staying empty.
        if (top)
            Base2dViewer::popInputMode();
        pushInputMode(def);
    }
    makeActiveViewer();
    makeInputViewer();
    nameInWorkspaceState();
    // The panes tell of the cell under the pointer in this view, or nothing:
    // never of the view that had the focus before.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(getWindow())) {
        const QPoint at = area->viewport()->mapFromGlobal(QCursor::pos());
        if (area->viewport()->rect().contains(at)) {
            m_lastMouse = at;
            m_pointerInside = true;
        }
    }
    refreshStatusTexts();
    // The scan of a focused scan view is the workspace's active scan: the
    // file commands (export) act on it.
    if (Zy::PointSet *points = getPointSet())
        if (Zy::SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context()) {
            Zy::AllocMain lock(true, ctx);
            ctx->setActiveScan(points->getContainer());
        }
    if (std::shared_ptr<Zy::EventHandlerStack> stack = getEventHandlerStack())
        stack->notifyActiveViewChanged();
}

void CApp2dView::onFocusOut(bool toOtherView)
{
    if (Zy::PointSet *points = toOtherView ? getPointSet() : nullptr)
        if (Zy::SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context()) {
            Zy::AllocMain lock(true, ctx);
            // Cleared only if it is still this view's scan. Another view may have set its own by
            // now, and that one must not be lost.
            if (points->getContainer() && ctx->getActiveScan() == points->getContainer())
                ctx->setActiveScan(nullptr);
        }
    std::shared_ptr<Zy::EventHandler> top = getTopInputMode();
    // The tool can keep its state by returning true, and then nothing is popped. Otherwise
    // temporary tools go, and the tool left on top is remembered as the default that onFocusIn
    // falls back on when the stack's top tool cannot serve this view.
    if (!top || top->OnKillFocus(QApplication::focusWidget()))
        return;
    popTemporaryInputMode(true);
    if (std::shared_ptr<Zy::EventHandler> now = getTopInputMode())
        setDefaultHandler(now);
}

// ---- status texts

int CApp2dView::statusPaneOf(int n)
{
    auto *app = dynamic_cast<Zy::AppObject *>(Zy::AppInterface::the());
    auto *frame = app ? qobject_cast<CMainFrame *>(app->getMainWnd()) : nullptr;
    return frame && frame->statusBarZY() ? frame->viewPaneIndex(ViewerKind2d, n) : -1;
}

void CApp2dView::setStatusPane(int n, const QString &text)
{
    auto *app = dynamic_cast<Zy::AppObject *>(Zy::AppInterface::the());
    auto *frame = app ? qobject_cast<CMainFrame *>(app->getMainWnd()) : nullptr;
    Zy::CMFCStatusBarZY *bar = frame ? frame->statusBarZY() : nullptr;
    const int index = bar ? frame->viewPaneIndex(ViewerKind2d, n) : -1;
    // A pane that does not exist is skipped silently, so views can report texts without caring
    // which panes the frame has set up.
    if (index >= 0)
        bar->SetPaneText(index, text, true);
}

QString CApp2dView::rowColText(QPoint pixel)
{
    const Zy::Module *module = Zy::getResourceModule();
    const QString rowText = module ? module->loadString(45220).value_or(QStringLiteral("Row:")) : QStringLiteral("Row:");
    const QString colText = module ? module->loadString(45224).value_or(QStringLiteral("Col:")) : QStringLiteral("Col:");
    // The row comes first although a point holds the column in x. Pixel (12, 34) gives
    // "Row:34,Col:12" with the built-in labels, and the numbers count from 0.
    return rowText + QString::number(pixel.y()) + QLatin1Char(',') + colText + QString::number(pixel.x());
}

void CApp2dView::updateStatusTexts(QPoint)
{
    // This class knows nothing about cells or angles, so it clears the panes. The scan view and
    // the picture view supply texts of their own.
    clearStatusTexts();
}

void CApp2dView::clearStatusTexts()
{
    // The panes belong to the main frame and are shared by the views. A view that is not active
    // would wipe out what the active one shows.
    if (!isActiveViewer())
        return;
    for (int n : {1, 3, 2, 4})
        setStatusPane(n, QString());
}

void CApp2dView::refreshStatusTexts()
{
    if (m_pointerInside)
        updateStatusTexts(m_lastMouse);
    else
        clearStatusTexts();
}

void CApp2dView::onPointerLeft()
{
    // The flag goes first, so that later refreshes, after a scroll for instance, clear the panes
    // and do not report the cell where the pointer was last seen.
    m_pointerInside = false;
    clearStatusTexts();
}

// ---- printing

bool CApp2dView::onCommand(int id)
{
    // The return value tells whether the command was handled here; an unknown id gives false, so
    // the caller can offer it elsewhere. The two print commands share one path and differ in the
    // direct flag alone.
    switch (id) {
    case Zy::PrintCommandIds::Print:
    case Zy::PrintCommandIds::PrintDirect:
        OnFilePrint(id == Zy::PrintCommandIds::PrintDirect);
        return true;
    case Zy::PrintCommandIds::PrintPreview:
        OnFilePrintPreview();
        return true;
    default:
        return false;
    }
}

bool CApp2dView::OnFilePrint(bool direct, QPrinter *printer)
{
    return Zy::CPrintAdapterView::print(this, getWindow(), printer, direct);
}

bool CApp2dView::OnFilePrintPreview()
{
    return Zy::CPrintAdapterView::printPreview(this, getWindow());
}

bool CApp2dView::preparePrinting(Zy::PrintInfo &info)
{
    // The picture is printed as a single page, whatever its zoom or scroll position on the screen.
    info.maxPage = 1;
    return true;
}

void CApp2dView::beginPrinting(QPainter *, Zy::PrintInfo &) {}

void CApp2dView::endPrinting(QPainter *, Zy::PrintInfo &) {}

void CApp2dView::print(QPainter *, Zy::PrintInfo &)
{
    appServices().setPagePrinted(true);
}

void CApp2dView::endPrintPreview(QPainter *, Zy::PrintInfo &, QPoint, QWidget *) {}

void CApp2dView::prepareDC(QPainter *, Zy::PrintInfo &) {}

// ---- titles

void CApp2dView::setFrameTitle(const QString &title)
{
    QWidget *w = getWindow();
    if (!w)
        return;
    // Walks up from the window's parent and sets the title on the widgets passed, up to and
    // including the first frame or top-level window. The test for an equal title saves needless
    // change events.
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (p->windowTitle() != title)
            p->setWindowTitle(title);
        if (p->isWindow() || dynamic_cast<Zy::BaseFrame *>(p))
            break;
    }
}

void CApp2dView::updateTitle()
{
    setFrameTitle(QStringLiteral("updateTitle not implemented!"));
}

// ---- the scan view

CAppView::CAppView() : CApp2dView(Role2dScan) {}

QImage CAppView::scanImage(const Zy::PointSet &points)
{
    return Zy::AutoContrastBitmapPainter::paintImage(points, 0);
}

namespace {

// The picture of a large scan takes a while: it is painted on a thread of
// its own while this thread keeps the program's windows repainting (never
// input) behind a progress bar, which shows only when the painting lasts.
// A small one is painted here, at once: nothing else runs meanwhile. The
// caller holds the points' lock.
constexpr std::int64_t PaintBesideCells = std::int64_t(1) << 22;

bool paintsBeside(const Zy::PointSet &points)
{
    // The product is formed in 64 bits, as 100000 columns by 50000 rows would overflow an int. The
    // limit is 4194304 cells: a grid of 2048 by 2048 just reaches it, while one of 2000 by 2000 is
    // painted directly.
    return std::int64_t(points.sizeCols()) * points.sizeRows() >= PaintBesideCells;
}

// Runs `paint`, which paints a picture of `points` (beside, for a large one).
template <typename Paint>
void paintShowingProgress(const Zy::PointSet &points, Paint &&paint)
{
    if (!paintsBeside(points)) {
        paint();
        return;
    }
    std::optional<Zy::ProgressBar> bar;
    // Callers read what the painting wrote as soon as this returns, and the captured references
    // point into this frame, so the painting has to be over by then.
    Zy::runReportingHere(
        [&paint](const Zy::ProgressFn &done) {
            paint();
            // Marks the work as complete: with done and total both 1 the reporter takes the
            // painted branch, so this last report does not open a bar.
            done(1, 1);
            return 0;
        },
        [&bar, &points](std::uint64_t done, std::uint64_t total) {
            if (total != 0 && done >= total)
                return true; // painted
            // The bar is created with the first report that arrives before the painting is
            // finished. Quick work therefore ends without a bar flashing up.
            if (!bar) {
                const Zy::PtSetObject *scan = points.getContainer();
                auto *app = dynamic_cast<Zy::AppObject *>(Zy::AppInterface::the());
                bar.emplace(Zy::String(u"Loading ") + (scan ? scan->getName() : Zy::String()),
                            app ? app->getMainWnd() : nullptr, 0, -1, false);
                bar->keepRepainting();
            }
            bar->setCurNum(0);
            return true;
        });
}

QImage paintShowingProgress(const Zy::PointSet &points, int contrastLevel)
{
    QImage image;
    paintShowingProgress(points, [&] { image = Zy::AutoContrastBitmapPainter::paintImage(points, contrastLevel); });
    return image;
}

} // namespace

void CAppView::dropLivePicture()
{
    if (!m_live)
        return;
    // The callback goes first, so the recording asks for no more repaints through it. The detach
    // uses the points shown at this moment, so this method has to run before
    // Base2dViewer::informNewModel changes them.
    m_live->setRepaintCallback({});
    Zy::ScanPicture::detach(shownPointSet(), m_live.get());
    m_live = nullptr;
}

// Handles three cases: no points, points still being recorded, and points ready to read. The first
// keeps the old picture, the second shows a live one that fills as data comes in, and the third
// paints a still picture under a read lock before it changes any state of the view.
void CAppView::informNewModel(const SmartPtr<Zy::PointSet> &pointSet)
{
    if (!pointSet) {
        // The picture and the title stay.
        dropLivePicture();
        Base2dViewer::informNewModel(nullptr);
        watchScan();
        return;
    }
    const bool recording = (pointSet->stateFlags() & Zy::PointSet::Loading) && !pointSet->isAvailableToThread();
    if (recording) {
        dropLivePicture();
        Base2dViewer::informNewModel(pointSet);
        setObject(pointSet->getContainer());
        watchScan();
        m_live = new Zy::ScanPicture(pointSet->sizeCols(), pointSet->sizeRows());
        // the recording asks for repaints from its thread; the window is
        // repainted on this one (a call queued to a window that is gone is
        // dropped)
        QPointer<QWidget> window(getWindow());
        m_live->setRepaintCallback([window](const QRect &) {
            if (window)
                Zy::invokeQueued(
                    window.data(),
                    [window] {
                        if (auto *area = qobject_cast<QAbstractScrollArea *>(window.data()))
                            area->viewport()->update();
                    });
        });
        // A recording is watched as a whole until the user zooms.
        setFitToWindow(true);
        setBitmap(m_live);
        // The picture joins the points last, once the repaint callback is set and the view shows
        // it, so cells arriving from then on can reach the screen.
        Zy::ScanPicture::attach(pointSet.get(), m_live.get());
        return;
    }
    // Readers share the point data; a writer holding it longer than the
    // wait leaves the view as it was (scan, picture and title), instead of
    // a new scan under the old picture.
    Zy::PtDataAccessLock dataLock(pointSet.get(), Zy::PtDataAccessLock::TryWithTimeout, pointLockTimeout);
    // (lock id 1: readers share the data)
    if (!dataLock.isLocked())
        return;
    // The picture first: while it is painted the windows repaint, and this
    // view shows what it showed until the new picture is there.
    const QPointer<QWidget> window(getWindow());
    // Painting a large scan keeps the windows repainting, and the view may close during it. The
    // guard then turns null and the members must not be touched. The separate flag tells this from
    // a view that had no window to begin with.
    const bool hadWindow = window;
    const QImage image = paintShowingProgress(*pointSet, m_contrast);
    if (hadWindow && !window)
        return; // the view closed meanwhile
    dropLivePicture();
    Base2dViewer::informNewModel(pointSet);
    setObject(pointSet->getContainer());
    watchScan();
    // The data was needed for painting and for switching the view over. The steps below work on
    // the finished image, so a waiting writer need not wait for them.
    dataLock.unlock();
    setFitToWindow(false);
    // A new picture: the old scan's selections go with the old one.
    SmartPtr<Zy::ScanPicture> bitmap(new Zy::ScanPicture(0, 0));
    bitmap->setImage(image);
    setBitmap(image.isNull() ? nullptr : bitmap);
    // A selection made earlier in this scan is shown again.
    if (SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1))
        if (SmartPtr<Zy::PtSelectionBase> current = Zy::AppInterface::currentPointSelection(ctx.get());
            current && current->getScanDataInterf() == getScanDataInterf())
            selectPoints(current.get());
    // The middle row in the middle of the window, the first column at the left.
    showFromStart();
    updateTitle();
}

void CAppView::applyViewSettings()
{
    // Compares with the level painted last, so other changes to the settings cost no repaint of a
    // possibly large scan.
    if (getViewSettings().autoContrast != m_contrast)
        paintScanImage(getViewSettings().autoContrast);
}

void CAppView::paintScanImage(int contrastLevel)
{
    // The level is stored before the early returns: a view that has no points yet, or cannot get
    // the lock now, uses it the next time it paints. A live picture is left alone, as the
    // recording fills it.
    m_contrast = std::clamp(contrastLevel, 0, Zy::AutoContrastBitmapPainter::MaxContrastLevel);
    Zy::PointSet *points = shownPointSet();
    if (!points || !getBitmap() || m_live)
        return;
    const SmartPtr<Zy::PointSet> keep(points); // outlives the lock, whatever happens to the view meanwhile
    Zy::PtDataAccessLock dataLock(points, Zy::PtDataAccessLock::TryWithTimeout, pointLockTimeout);
    // (lock id 1: readers share the data)
    if (!dataLock.isLocked())
        return; // the old picture stays
    Zy::WaitCursor wait;
    Zy::ScanPicture *bitmap = getBitmap();
    const QPointer<QWidget> window(getWindow());
    const bool hadWindow = window;
    // With an equal grid the picture object stays and takes new pixels, so the selections added to
    // it stay as well. A different grid goes through setShownImage below, which makes a new
    // picture.
    if (bitmap->columns() == points->sizeCols() && bitmap->rows() == points->sizeRows()) {
        if (!paintsBeside(*points)) {
            // the same grid: painted again in the picture's memory
            m_paintedOn = std::this_thread::get_id();
            if (Zy::AutoContrastBitmapPainter::paintBitmap(*bitmap, *points, m_contrast) == 0)
                invalidateView();
            return;
        }
        // A large one on a thread of its own, while the windows repaint with
        // the picture shown until then.
        if (!m_beside)
            m_beside = new Zy::ScanPicture(0, 0);
        // Both pictures are held here, because the view and its members may vanish while the
        // painting lets the windows repaint.
        const SmartPtr<Zy::ScanPicture> beside = m_beside, shown(bitmap);
        // Starts as a non-zero code, so the old picture stays unless the painter reports 0 for
        // success.
        int painted = 26;
        std::thread::id paintedOn;
        // The level is captured by value, since m_contrast can change while this runs. The lambda
        // uses locals alone and nothing of the view, which may be closed meanwhile.
        paintShowingProgress(*points, [&, level = m_contrast] {
            paintedOn = std::this_thread::get_id();
            painted = Zy::AutoContrastBitmapPainter::paintBitmap(*beside, *points, level);
        });
        if (hadWindow && !window)
            return; // the view closed meanwhile
        dataLock.unlock();
        m_paintedOn = paintedOn;
        // The view may have been given another picture during the painting. The new pixels go in
        // just if the picture they were made for is still the one shown.
        if (painted == 0 && getBitmap() == shown.get()) {
            shown->setImage(beside->takeImage());
            invalidateView();
        }
        return;
    }
    const QImage image = paintShowingProgress(*points, m_contrast);
    if (hadWindow && !window)
        return; // the view closed meanwhile
    dataLock.unlock();
    if (!image.isNull())
        setShownImage(image);
}

void CAppView::updateTitle()
{
    Zy::PointSet *points = shownPointSet();
    Zy::PtSetObject *scan = points ? points->getContainer() : nullptr;
    if (!scan) {
        // Points without a scan are named as such, while a view without points gets an empty
        // title.
        setFrameTitle(points ? QStringLiteral("No Scan") : QString());
        return;
    }
    QString title = scan->getName().toQString();
    // Views of the same scan are numbered by their place in the viewer list.
    int count = 0, index = 0;
    // Two views of "Hall" are titled "Hall:1" and "Hall:2"; a single one is plain "Hall". Names
    // are compared without regard to case, so different scans of the same name are numbered
    // together. This call changes the title of this view alone.
    for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList()) {
        auto *view = dynamic_cast<CAppView *>(v);
        Zy::PointSet *other = view ? view->shownPointSet() : nullptr;
        if (other && other->getContainer() &&
            other->getContainer()->getName().toQString().compare(title, Qt::CaseInsensitive) == 0) {
            ++count;
            if (view == this)
                index = count;
        }
    }
    if (count > 1)
        title += QStringLiteral(":%1").arg(index);
    setFrameTitle(title);
}

int CAppView::selectPoints(Zy::PtSelectionBase *selection)
{
    Zy::ScanPicture *bitmap = getBitmap();
    // A selection is tied to the grid of one scan, and its columns and rows would mark the wrong
    // cells in another. Such a selection is refused with a non-zero code, as is a missing one or a
    // view without a picture.
    if (!selection || !bitmap || !getScanDataInterf() || selection->getScanDataInterf() != getScanDataInterf())
        return 26;
    bitmap->addSelection(SmartPtr<Zy::PtSelectionBase>(selection));
    invalidateView();
    return 0;
}

int CAppView::deselectPoints(Zy::PtSelectionBase *selection)
{
    Zy::ScanPicture *bitmap = getBitmap();
    // A missing selection is an error here, but a missing picture is not: there is nothing left to
    // remove, so the result is still 0.
    if (!selection)
        return 26;
    if (bitmap)
        bitmap->removeSelection(selection);
    invalidateView();
    return 0;
}

void CAppView::invalidateView(const QRect *imageRect, Zy::Object *obj)
{
    Zy::PointSet *points = shownPointSet();
    Zy::Object *scan = points ? points->getContainer() : nullptr;
    // With an object given, the view repaints just when that object is its own scan, so callers
    // can notify several views alike. A null object means the view itself is meant.
    if (obj && obj != scan)
        return;
    QWidget *w = getWindow();
    auto *area = qobject_cast<QAbstractScrollArea *>(w);
    if (!area)
        return;
    if (!imageRect) {
        area->viewport()->update();
        return;
    }
    // The area is widened by one pixel on each side, so that edges which fall between window
    // pixels at the present zoom are repainted too.
    area->viewport()->update(imageToWindowRect(QRectF(*imageRect)).adjusted(-1, -1, 1, 1));
}

// ---- the point under the mouse

std::uint16_t CAppView::reflectanceOf(const std::array<std::uint8_t, 4> &record)
{
    // The lowest bit of the fourth byte tells a colour record from a plain one. A plain record
    // holds 16 bits, low byte first: bytes 0x34 and 0x12 give 0x1234, which is 4660.
    if (!(record[3] & 1))
        return std::uint16_t(record[0] | (record[1] << 8));
    const int hi = std::max({record[0], record[1], record[2]});
    const int lo = std::min({record[0], record[1], record[2]});
    // The formula amounts to eight times the sum of the brightest and darkest channel. A colour of
    // 200, 100, 50 gives 250 * 4096 / 512 = 2000, and the largest possible result is 510 * 8 =
    // 4080.
    return std::uint16_t(((hi + lo) * 4096) / 512);
}

// Fills m_lookup for one cell and keeps it as a cache. A repeated call for the same valid cell
// does no new search, while a cell found invalid is tried again. Readers have to test the valid
// flag before they use the other members.
void CAppView::lookUp(QPoint pixel)
{
    Zy::PointSet *points = shownPointSet();
    if (!points) {
        m_lookup.valid = false;
        return;
    }
    // Never waits: a writer holding the data leaves the last values shown,
    // for the same cell only.
    if (!points->tryLock(Zy::PtDataAccess::Read)) {
        if (pixel != m_lookup.position)
            m_lookup.valid = false;
        return;
    }
    const int col = pixel.x(), row = pixel.y();
    if (col < 0 || row < 0 || col >= points->sizeCols() || row >= points->sizeRows()) {
        m_lookup.valid = false;
    } else if (pixel != m_lookup.position || !m_lookup.valid) {
        m_lookup.position = pixel;
        const Zy::SelectItem item = points->hitTestRel(col + points->columnOffset(col), row);
        m_lookup.valid = item.valid();
        if (m_lookup.valid) {
            m_lookup.point = points->getScanPt(item);
            m_lookup.color = points->colorRecord(item);
            const Zy::ScanPt &p = m_lookup.point;
            m_lookup.polar = Zy::ScanPolar3dGen<float>::makePolar3d(points->getScanDataInterf(), p.x, p.y, p.z);
            // Closer than 0.000005 counts as no point.
            if (std::trunc(Zy::roundHalfAwayFromZero(m_lookup.polar.r * 100000.0f)) == 0)
                m_lookup.valid = false;
        }
    }
    // The branches above meet here once the lock is held, so a return added between them would
    // leave the points locked for reading.
    points->releaseLock(Zy::PtDataAccess::Read);
}

std::array<QString, 5> CAppView::statusTexts(QPoint pixel)
{
    // The index is the pane number, and entry 0 stays empty so that no shift is needed. Row and
    // column are filled in first and remain the sole text when the scan or the point is missing.
    std::array<QString, 5> texts;
    lookUp(pixel);
    texts[1] = rowColText(pixel);
    Zy::PointSet *points = shownPointSet();
    Zy::PtSetObject *scan = points ? points->getContainer() : nullptr;
    if (!scan)
        return texts;
    const Zy::LengthConverterOnUsage lengths(Zy::LengthConverterOnUsage::Display);
    const Zy::AngleConverterOnUsage angles(Zy::AngleConverterOnUsage::Display);
    const QString lengthUnit = lengths.getUnitAbbrev(false).toQString();
    const QString angleUnit = angles.getUnitAbbrev(false).toQString();
    // A cell without a return has no direction, distance or reflectance to
    // tell; the last point's values would name the wrong cell.
    if (!m_lookup.valid)
        return texts;
    const Zy::Polar3d<float> &polar = m_lookup.polar;
    texts[2] = angles.format(Zy::normalizeAngle2Pi(polar.phi), 1).toQString() + angleUnit + QLatin1Char(' ') +
               angles.format(polar.theta, 3).toQString() + angleUnit + QLatin1Char(' ') + QStringLiteral(" d: ") +
               lengths.format(polar.r, 1).toQString() + lengthUnit;
    {
        const Zy::ScanPt &p = m_lookup.point;
        // The point is stored in the scan's own coordinates. The transform carries it to the root,
        // so the same place has the same XYZ in views of different scans.
        const Zy::Vec3r w = Zy::transformPoint(scan->calcTrafoToRoot(), Zy::Vec3d<float>(p.x, p.y, p.z));
        QStringList xyz;
        for (double v : {w.x, w.y, w.z})
            xyz << lengths.formatCoordinate(v).toQString() + lengthUnit;
        texts[3] = QStringLiteral("XYZ: ") + xyz.join(QLatin1Char(' '));
    }
    if (m_lookup.point.color[3] & 1)
        texts[4] = QStringLiteral("RGB: %1 %2 %3")
                       .arg(m_lookup.point.color[0])
                       .arg(m_lookup.point.color[1])
                       .arg(m_lookup.point.color[2]);
    else
        texts[4] = QStringLiteral("RF: %1").arg(reflectanceOf(m_lookup.color));
    return texts;
}

void CAppView::updateStatusTexts(QPoint point)
{
    if (!isActiveViewer())
        return;
    const QPoint pixel = windowToImage(point);
    // The range is tested before the look-up, so a pointer beside the picture clears the panes
    // even while a writer holds the point data.
    if (const Zy::PointSet *points = shownPointSet();
        points && (pixel.x() < 0 || pixel.y() < 0 || pixel.x() >= points->sizeCols() || pixel.y() >= points->sizeRows())) {
        // Beside the scan: no cell and no point to tell of.
        m_lookup.valid = false;
        for (int n : {1, 3, 2, 4})
            setStatusPane(n, QString());
        return;
    }
    const std::array<QString, 5> texts = statusTexts(pixel);
    for (int n : {1, 2, 3, 4})
        setStatusPane(n, texts[size_t(n)]);
}

QPoint CAppView::windowToImage(const QPoint &window) const
{
    const QPointF p = windowToImageF(window);
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

SmartPtr<Zy::Object> CAppView::getShownObject() const
{
    Zy::AllocMain lock(true);
    Zy::PointSet *points = shownPointSet();
    // The smart pointer is made while the model lock is held, so the object outlasts the lock for
    // the caller.
    return SmartPtr<Zy::Object>(points ? points->getContainer() : nullptr);
}

// ---- the scan view's mouse, keys and context menus

namespace {

CAppView::MenuChooser &menuChooserSlot()
{
    // One chooser serves all scan views. As a static inside the function it is built at first use
    // and does not depend on the order in which files set up their globals.
    static CAppView::MenuChooser chooser;
    return chooser;
}

bool isSelectionTool(const std::shared_ptr<Zy::EventHandler> &h)
{
    // The test relies on the selection modes having neighbouring ids from the rectangle to the
    // polygon. A selection mode numbered outside that range would not count as one here.
    return h && h->getId() >= Zy::BaseViewer::ModeSelectRect2d && h->getId() <= Zy::BaseViewer::ModeSelectPolygon;
}

// The user's choice among several objects (and a point selection row):
// false when cancelled; `row` the chosen row, -1 for none.
bool askWhich(const std::vector<Zy::Object *> &objects, bool withSelection, const char16_t *title, int &row)
{
    Zy::DlgSelectionList dlg(Zy::frameworkMainWindow());
    // The objects are added first, so a chosen row is also an index into the list. Callers treat a
    // row outside the list as something other than an object.
    dlg.addSelList(objects);
    if (withSelection)
        dlg.addSelection();
    dlg.setWindowTitle(QString::fromUtf16(title));
    if (dlg.DoModal() != 1)
        return false;
    row = dlg.getSelectedIndex();
    return true;
}

} // namespace

CAppView::MenuChooser CAppView::setMenuChooser(MenuChooser chooser)
{
    // The old chooser is handed back, so a caller that replaces it for a while can put it back
    // afterwards.
    MenuChooser previous = std::move(menuChooserSlot());
    menuChooserSlot() = std::move(chooser);
    return previous;
}

const CAppView::MenuChooser &CAppView::menuChooser()
{
    return menuChooserSlot();
}

void CAppView::selectObjects(const std::vector<Zy::Object *> &objects, bool toggle)
{
    // For A, B and C without toggle, A replaces the current selection and B and C are added to it.
    // Null entries are skipped before the mode changes, so the first real object does the
    // replacing. With toggle the mode stays the same throughout.
    int mode = toggle ? Zy::SelectionModeInfo::Toggle : Zy::SelectionModeInfo::Replace;
    for (Zy::Object *o : objects) {
        if (!o)
            continue;
        o->runAction(Zy::AttrStrings::Select, new Zy::SelectionModeInfo(mode));
        if (!toggle)
            mode = Zy::SelectionModeInfo::Add;
    }
}

SmartPtr<Zy::PtSelectionBase> CAppView::hitCurrentSelection(QPoint point) const
{
    Zy::AllocMain lock(true);
    Zy::PointSet *points = shownPointSet();
    Zy::PtSetObject *scan = points ? points->getContainer() : nullptr;
    SmartPtr<Zy::PtSelectionBase> sel = Zy::AppInterface::currentPointSelection(Zy::Models::instance()->context(-1).get());
    if (!scan || !sel || sel->getScanDataInterf() != scan->getScanDataInterf())
        return nullptr;
    const int cols = int(points->sizeCols()), rows = int(points->sizeRows());
    // The point (-1, -1) stands for a call from the keyboard, which has no position. In a grid of
    // 1000 by 500 the selection then has to span columns 0 to 999 and rows 0 to 499 to count as
    // hit.
    if (point == QPoint(-1, -1)) {
        // A selection of the whole scan counts as hit.
        const Zy::GridExtent e = sel->extentIn(cols, rows);
        const bool whole = !e.isEmpty() && e.minCol == 0 && e.minRow == 0 && e.maxCol == cols - 1 && e.maxRow == rows - 1;
        return whole ? sel : nullptr;
    }
    const QPointF p = mouseToViewCoord(point);
    const int c = int(p.x()), r = int(p.y());
    if (c < 0 || r < 0 || c >= cols || r >= rows || !sel->isInside(c, r))
        return nullptr;
    return sel;
}

bool CAppView::viewInputBefore(const Zy::InputEvent &e)
{
    if (e.type == Zy::InputEvent::Move)
        return startObjectDrag(e.pos);
    if (e.type == Zy::InputEvent::Press && (e.button == Qt::LeftButton || e.button == Qt::RightButton)) {
        (e.button == Qt::LeftButton ? m_leftDown : m_rightDown) = true;
        m_pressPoint = e.pos;
    }
    return false;
}

bool CAppView::viewInputAfter(const Zy::InputEvent &e)
{
    switch (e.type) {
    case Zy::InputEvent::Release:
        if (e.button == Qt::LeftButton) {
            const bool wasDown = m_leftDown;
            // The flag is cleared before pickAt runs, because that can open a dialog and let
            // further events in.
            m_leftDown = false;
            // A drag is told from a click by the last known mouse position, taken for each axis on
            // its own. A release beyond the tolerance picks nothing but still counts as handled.
            const QPoint d = lastMousePos() - m_pressPoint;
            if (wasDown && std::abs(d.x()) <= ClickTolerance && std::abs(d.y()) <= ClickTolerance)
                pickAt(e.pos);
            return true;
        }
        if (e.button == Qt::RightButton) {
            const bool wasDown = m_rightDown;
            m_rightDown = false;
            if (!wasDown)
                return true; // the release that ended a drag
            // Ctrl is read before the modes are given back, and with it held no menu appears.
            const bool ctrl = Zy::KeyState::isDown(Zy::KeyState::Control);
            modifierReleased(Qt::Key_Shift);
            if (ctrl)
                return true; // a right click with Ctrl held only gives the modes back
            // The selection is adjusted first, since the menu is built from what is selected.
            pickContextAt(e.pos);
            showContextMenu(e.pos);
            return true;
        }
        return false;
    case Zy::InputEvent::DoubleClick:
        return e.button == Qt::LeftButton && openAt(e.pos);
    case Zy::InputEvent::KeyPress:
        if (e.key == Qt::Key_Menu) {
            showContextMenu(QPoint(-1, -1));
            return true;
        }
        return modifierPressed(e.key);
    case Zy::InputEvent::KeyRelease:
        // Both calls may act, but the result is false, so that onKeyRelease goes on and ends the
        // temporary panning when Ctrl goes up.
        selectionKeyReleased(e.key, e.modifiers);
        modifierReleased(e.key);
        return false;
    default:
        return false;
    }
}

void CAppView::pickAt(QPoint point)
{
    std::vector<Zy::Object *> list = inqObjectsAt(point);
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    Zy::AllocMain lock(true, ctx);
    Zy::RootObject *root = ctx ? ctx->getRoot() : nullptr;
    if (list.empty()) {
        // Clicking on empty picture selects the scan itself.
        if (!root)
            return;
        root->getCurrentSelection().removeAll();
        if (Zy::Object *scan = getObject())
            root->getCurrentSelection().add(scan);
        return;
    }
    if (list.size() > 1) {
        int row = -1;
        bool ok;
        {
            // The model lock is let go while the dialog is open; otherwise other threads that need
            // the model would wait for the user's answer.
            Zy::ReleaseAllocMain released(lock);
            ok = askWhich(list, false, u"Select Object", row);
        }
        if (!ok)
            return;
        // A row outside the list leaves the list whole, so all the objects found are then selected
        // together.
        if (row >= 0 && row < int(list.size()))
            list = {list[size_t(row)]};
    }
    selectObjects(list, Zy::KeyState::isDown(Zy::KeyState::Control));
}

bool CAppView::openAt(QPoint point)
{
    std::vector<Zy::Object *> list = inqObjectsAt(point);
    if (list.empty())
        return false;
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    Zy::AllocMain lock(true, ctx);
    Zy::Object *object = list.front();
    if (list.size() > 1) {
        int row = -1;
        bool ok;
        {
            Zy::ReleaseAllocMain released(lock);
            ok = askWhich(list, false, u"Open Object", row);
        }
        // A cancelled choice still counts as handled, so onInput does not turn the double click
        // into a release.
        if (!ok)
            return true;
        object = row >= 0 && row < int(list.size()) ? list[size_t(row)] : nullptr;
    }
    if (object) {
        Zy::HandleExceptions scope(Zy::Models::instance()->theRoot(), true);
        scope.run([&] { object->runAction(Zy::AttrStrings::Open); });
    }
    return true;
}

void CAppView::pickContextAt(QPoint point)
{
    const std::vector<Zy::Object *> found = inqObjectsAt(point);
    SmartPtr<Zy::PtSelectionBase> entry = hitCurrentSelection(point);
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    Zy::AllocMain lock(true, ctx);
    Zy::Object *scan = getObject();
    // The selected points count as one more choice, unless the scan they stand for is already
    // among the objects found.
    const bool extra = entry && std::find(found.begin(), found.end(), scan) == found.end();
    std::vector<Zy::Object *> list = found;
    // With a single candidate there is nothing to ask. No object and a hit selection make one
    // choice and lead to the scan; one object plus a selection makes two, and the user is asked.
    if (found.size() + (extra ? 1 : 0) <= 1) {
        if (entry || found.empty())
            list = scan ? std::vector<Zy::Object *>{scan} : std::vector<Zy::Object *>{};
    } else {
        int row = -1;
        bool ok;
        {
            Zy::ReleaseAllocMain released(lock);
            ok = askWhich(found, bool(entry), u"Context of Object", row);
        }
        if (!ok)
            return;
        // A row within the list names an object; another row stands for the selected points, which
        // are represented by their scan.
        if (row >= 0 && row < int(found.size()))
            list = {found[size_t(row)]};
        else if (entry && scan)
            list = {scan};
        else
            list.clear();
    }
    // A view without a scan and nothing hit has nothing to select.
    if (list.empty())
        return;
    Zy::RootObject *root = dynamic_cast<Zy::RootObject *>(list.front()->findRoot());
    bool allSelected = root != nullptr;
    // A right click inside a selection of several objects must not shrink it to the one under the
    // pointer, so a set that is fully selected already is left alone.
    for (Zy::Object *o : list)
        allSelected = allSelected && root->getCurrentSelection().containsObject(o);
    // An already selected set keeps the selection.
    if (!allSelected)
        selectObjects(list, false);
}

SmartPtr<Zy::BaseNode> CAppView::showContextMenu(QPoint point)
{
    QWidget *window = getWindow();
    auto *canvas = window ? qobject_cast<QAbstractScrollArea *>(window) : nullptr;
    QWidget *surface = canvas ? canvas->viewport() : window;
    const bool fromKey = point == QPoint(-1, -1);
    std::vector<SmartPtr<Zy::Object>> objects;
    if (fromKey) {
        if (Zy::Object *scan = getObject())
            objects.emplace_back(scan);
    } else {
        for (Zy::Object *o : inqObjectsAt(point))
            objects.emplace_back(o);
    }
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    Zy::AllocMain lock(true, ctx);
    // The state of the current context is used if there is one. A fresh one stands in otherwise,
    // so the calls below need no null test.
    SmartPtr<Zy::StateContext> state(ctx ? ctx->getStateContext() : new Zy::StateContext);
    state->prepareObjectsCall(this, objects, Zy::StateContext::CallDrop);
    QString name;
    // Without an object under the pointer, the menu is that of the view, or of the selected points
    // when the scan alone is selected and the selection is hit. If objects were found or Ctrl is
    // held, the name stays empty and the state's objects decide.
    if (objects.empty() && !Zy::KeyState::isDown(Zy::KeyState::Control)) {
        Zy::Object *scan = getObject();
        if (state->getSelectedObjects().empty() && scan)
            state->setSelectedObjects({SmartPtr<Zy::Object>(scan)});
        name = getViewerRole() == RolePicture ? QStringLiteral("Image2dMenu") : QStringLiteral("View2dMenu");
        if (scan && state->getSelectedObjects().size() == 1 && state->getSelectedObjects().front().get() == scan) {
            SmartPtr<Zy::PtSelectionBase> entry;
            {
                Zy::ReleaseAllocMain released(lock);
                entry = hitCurrentSelection(point);
            }
            if (entry) {
                // The points under the cursor are what the menu acts on.
                name = QStringLiteral("Points2dMenu");
                SmartPtr<Zy::PtReference> ref(new Zy::PtReference);
                ref->setSelectionData(entry.get());
                ref->setSelectionFormula(state->getSelectionFormula());
                state->setContextObjects({SmartPtr<Zy::Object>(ref.get())});
            } else {
                state->setContextObjects({SmartPtr<Zy::Object>(scan)});
            }
        }
    }
    m_lastMenu = name;
    // A menu opened by key has no position and appears at the top left corner of the viewport.
    const QPoint global = surface ? surface->mapToGlobal(fromKey ? QPoint(0, 0) : point) : point;
    auto *app = dynamic_cast<Zy::AppObject *>(Zy::AppInterface::the());
    if (!app)
        return nullptr;
    SmartPtr<Zy::BaseNode> result;
    {
        // The menu stays open as long as the user likes, so the model lock is given up meanwhile.
        Zy::ReleaseAllocMain released(lock);
        result = app->runContextMenu(state.get(), Zy::String(name), global, surface, menuChooserSlot());
    }
    // If the chosen command yields a model object, the view moves to it.
    if (auto *obj = Zy::classCast<Zy::Object>(result.get()))
        locate(std::vector<Zy::Object *>{obj}, 0);
    return result;
}

bool CAppView::modifierPressed(int key)
{
    const bool ctrl = Zy::KeyState::isDown(Zy::KeyState::Control), shift = Zy::KeyState::isDown(Zy::KeyState::Shift);
    if (!isSelectionTool(getTopInputMode()))
        return false;
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    if (!ctx)
        return false;
    Zy::AllocMain lock(true, ctx);
    const int cur = ctx->getSelectionMode(), m1 = ctx->getSelModeBeforeMod1(), m2 = ctx->getSelModeBeforeMod2();
    constexpr int free = Zy::ModelContext::NoSavedMode;
    // The test for a free slot keeps a repeating Shift from saving its own mode over the user's.
    // From mode 0, Shift sets mode 1 and saves 0; Ctrl on top of it sets mode 2 and saves 1.
    if (key == Qt::Key_Shift && !ctrl && m1 == free) {
        ctx->setSelectionMode(1, cur, m2); // Shift unites
        return true;
    }
    if (key == Qt::Key_Control && shift && m2 == free) {
        ctx->setSelectionMode(2, m1, cur); // Shift+Ctrl subtracts
        return true;
    }
    return false;
}

void CAppView::modifierReleased(int key)
{
    if (key != Qt::Key_Shift && key != Qt::Key_Control)
        return;
    const bool ctrl = Zy::KeyState::isDown(Zy::KeyState::Control), shift = Zy::KeyState::isDown(Zy::KeyState::Shift);
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    if (!ctx)
        return;
    Zy::AllocMain lock(true, ctx);
    constexpr int free = Zy::ModelContext::NoSavedMode;
    int m1 = ctx->getSelModeBeforeMod1(), m2 = ctx->getSelModeBeforeMod2();
    if (key == Qt::Key_Shift) {
        // Letting go of Shift restores the mode from before both keys and frees both slots, even
        // with Ctrl still down. Starting from 0, the modes 1 and 2 both fall back to 0.
        if (m1 != free) {
            ctx->setSelectionMode(m1, free, free);
            m1 = m2 = free;
        }
        if (ctrl && m2 != free)
            ctx->setSelectionMode(m2, m1, free);
        return;
    }
    // If Ctrl goes up while Shift is held, just the second step is undone: mode 2 returns to 1,
    // and the mode saved for Shift stays for its own release.
    if (shift && m2 != free)
        ctx->setSelectionMode(m2, m1, free);
}

void CAppView::selectionKeyReleased(int key, Qt::KeyboardModifiers held)
{
    // The keys held as the key went up count (a quick hand lets go of Ctrl
    // before the program gets to the release), and so do the keys held now.
    const bool ctrl = held.testFlag(Qt::ControlModifier) || Zy::KeyState::isDown(Zy::KeyState::Control);
    const bool shift = held.testFlag(Qt::ShiftModifier) || Zy::KeyState::isDown(Zy::KeyState::Shift);
    // Ctrl+R filters the selected points and Ctrl+Shift+S fits a sphere to them. Shift is not
    // looked at for the filter, so Ctrl+Shift+R filters as well.
    const bool filter = key == Qt::Key_R && ctrl, fitSphere = key == Qt::Key_S && ctrl && shift;
    if (!filter && !fitSphere)
        return;
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    Zy::AllocMain lock(true, ctx);
    SmartPtr<Zy::PtSelectionBase> sel = Zy::AppInterface::currentPointSelection(ctx.get());
    Zy::ScanDataInterf *data = sel ? sel->getScanDataInterf() : nullptr;
    SmartPtr<Zy::PointSet> points(data ? data->getPointSet() : nullptr);
    if (!points)
        return;
    Zy::RootObject *root = ctx ? ctx->getRoot() : nullptr;
    if (filter) {
        const SmartPtr<Zy::PtSetObject> scan(data->getContainer());
        const std::string path = scan ? scan->getFilePath().toUtf8() : std::string();
        // The value -1 means that the write lock was not obtained in time, 0 that nothing was
        // removed. The reports and repaints below depend on this difference.
        long long removed = -1;
        QString failure;
        {
            // The wait for the points' write lock: not under the model lock.
            Zy::ReleaseAllocMain released(lock);
            // The removal and the write of the scan file are one change under
            // one write lock: no reader sees the points between them, and a
            // scan whose points stay busy keeps them all. The removal lasts,
            // as Scan Points > Delete does: the scan file takes it at once, or
            // the points come back.
            if (points->tryLockTimeout(Zy::PtDataAccess::Write, 5.0)) {
                std::vector<Zy::Filter30::Removed> was;
                Zy::Filter30 filter30;
                // Tells the filter that the write lock is already held here, so the removal and
                // the file write stay under one lock.
                filter30.writeLockHeld = true;
                removed = filter30.filter(sel.get(), &was);
                // The file is rewritten just when points were removed and the scan has a path; a
                // scan without a file changes in memory alone.
                if (removed > 0 && !path.empty()) {
                    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
                    try {
                        Zy::rewriteScanFile(path, *points);
                    } catch (const std::exception &e) {
                        failure = QStringLiteral("No jump points were removed: %1").arg(QString::fromUtf8(e.what()));
                        // The points come back while the write lock is still held, so readers do
                        // not see the failed state. Setting the count to 0 then keeps the views
                        // from repainting.
                        Zy::Filter30::putBack(*points, was);
                        removed = 0;
                    }
                    QGuiApplication::restoreOverrideCursor();
                }
                points->unlock(Zy::PtDataAccess::Write);
            }
        }
        if (removed < 0 && root)
            root->addException(new Zy::Exception(Zy::RC_POINT_LOCK_FAILED));
        if (!failure.isEmpty() && root)
            root->addException(new Zy::Exception(Zy::RC_WRITE_FAILED, Zy::String(failure)));
        // The points may be shown in several views, so the whole viewer list is searched, not just
        // this view.
        if (removed > 0)
            for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList(Zy::BaseViewer::Type2d))
                if (auto *view2d = dynamic_cast<Zy::Base2dViewer *>(v); view2d && view2d->getPointSet() == points.get())
                    view2d->repaintScanImage();
        if (root)
            root->reportExceptions();
        return;
    }
    SmartPtr<Zy::PtReference> ref(new Zy::PtReference);
    ref->setSelectionData(sel.get());
    SmartPtr<Zy::PtSetObject> scan(data->getContainer());
    // Earlier messages are cleared, so the report at the end tells of this fit alone.
    if (root)
        root->clearExceptions();
    SmartPtr<Zy::Sphere> sphere;
    {
        // The fit can take time and runs without the model lock. The references taken before it
        // keep the points and the scan alive.
        Zy::ReleaseAllocMain released(lock);
        sphere = Zy::SphereFit::createFitTo(ref.get(), -1.0, nullptr);
    }
    if (sphere && scan) {
        // The sphere is named before it joins the scan, so the name can be made unique among its
        // new siblings as it is added.
        Zy::setAutomaticName(*sphere, true);
        scan->addChild(sphere.get(), Zy::Object::MakeNameUnique | Zy::Object::NotifyParent);
    }
    if (root)
        root->reportExceptions();
}

// ---- closing on the scan's notice

// Watches the shown scan's notices (attribute 2): CloseView closes the view.
class CAppView::NotifyView : public Zy::ViewCloseObserver {
public:
    NotifyView(CAppView *view, Zy::PtSetObject *scan)
        : ViewCloseObserver(scan ? scan->noticeAttr() : nullptr, Zy::AttrStrings::CloseView,
                            [view] { view->closeFromModel(); }, "AppView")
    {
    }
};

CAppView::~CAppView()
{
    m_dropTarget.reset();
    dropLivePicture();
    // The observer's callback holds a plain pointer to this view, so it has to be detached before
    // the view is gone.
    if (m_viewObserver)
        m_viewObserver->detach();
}

void CAppView::watchScan()
{
    Zy::AllocMain lock(true);
    // The old observer is detached before a new one is made, so a notice from a scan no longer
    // shown cannot close the view. This has to run after the base class has taken over the new
    // points, as it watches what is shown now.
    if (m_viewObserver)
        m_viewObserver->detach();
    m_viewObserver = nullptr;
    Zy::PointSet *points = shownPointSet();
    if (Zy::PtSetObject *scan = points ? points->getContainer() : nullptr)
        m_viewObserver = new NotifyView(this, scan);
}

void CAppView::closeFromModel()
{
    Zy::ViewCloseObserver::closeViewer(*this);
}

// ---- view parameters

namespace {

// The first measured point in rings around (cx, cy), nearest ring first;
// column 0 and row 0 are never used. The caller holds the read lock.
std::optional<Zy::ScanPt> measuredPointNear(const Zy::PointSet &points, int cx, int cy)
{
    const int cols = points.sizeCols(), rows = points.sizeRows();
    auto at = [&](int c, int r) -> std::optional<Zy::ScanPt> {
        if (c < 1 || c >= cols || r < 1 || r >= rows)
            return std::nullopt;
        const Zy::SelectItem item = points.hitTestRel(c, r);
        if (!item.valid())
            return std::nullopt;
        const Zy::ScanPt p = points.getScanPt(item);
        // A point exactly at the origin has no direction from the scanner, so it counts as not
        // measured.
        if (p.x == 0 && p.y == 0 && p.z == 0)
            return std::nullopt;
        return p;
    };
    // For a centre inside the grid, the farthest cell is at most the longer side less one away, so
    // this many rings reach the whole grid.
    const int rings = std::max(cols, rows);
    // Each ring is walked along its four sides at once. Around (10, 20) with d = 1 these are rows
    // 19 and 21 and columns 9 and 11. Corners are tried twice, which does no harm as the search
    // ends at the first point found.
    for (int d = 0; d < rings; ++d)
        for (int k = -d; k <= d; ++k)
            for (const QPoint q : {QPoint(cx + k, cy - d), QPoint(cx + k, cy + d), QPoint(cx - d, cy + k),
                                   QPoint(cx + d, cy + k)})
                if (std::optional<Zy::ScanPt> p = at(q.x(), q.y()))
                    return p;
    return std::nullopt;
}

} // namespace

SmartPtr<Zy::BaseViewParam> CAppView::getBaseViewParam()
{
    SmartPtr<Zy::BaseViewParam> param = Base2dViewer::getBaseViewParam();
    Zy::AllocMain lock(true);
    Zy::PointSet *points = shownPointSet();
    Zy::PtSetObject *scan = points ? points->getContainer() : nullptr;
    const Zy::Mat4d<double> toRoot = scan ? scan->calcTrafoToRoot() : Zy::Mat4d<double>::identity();
    // The scan's own origin carried to the root gives the place from which the view looks.
    const Zy::Vec3r origin = Zy::transformPoint(toRoot, Zy::Vec3r());
    if (auto *a = param->attr<Zy::Vec3Attr>(Zy::BaseViewParam::AttrPosition))
        a->setValue(origin);
    const double zoom = getZoomFactor();
    if (!points) {
        if (auto *a = param->attr<Zy::DoubleAttr>(Zy::BaseViewParam::AttrFieldOfView))
            a->setValue(1.0 / zoom);
        return param;
    }
    // Never waits: a writer holding the data leaves the record as it was.
    if (!points->tryLock(Zy::PtDataAccess::Read))
        return param;
    const QPoint middle = windowToImage(QPoint(getClientWidth() / 2, getClientHeight() / 2));
    const std::optional<Zy::ScanPt> target = measuredPointNear(*points, middle.x(), middle.y());
    Zy::Vec3r dir = target ? Zy::transformPoint(toRoot, Zy::Vec3d<float>(target->x, target->y, target->z)) - origin
                           : Zy::Vec3r();
    dir.normalize();
    if (auto *a = param->attr<Zy::Vec3Attr>(Zy::BaseViewParam::AttrDirection))
        a->setValue(dir);
    // A scan without columns has no angle per column: the angle stays.
    const int cols = points->sizeCols();
    // The angle is the share of the columns that fills the window, times the scan's width, divided
    // by the zoom. A window 1000 wide over 4000 columns spanning 6.28, at a zoom of 0.5, gives
    // 0.25 * 6.28 / 0.5 = 3.14.
    if (cols > 0)
        if (auto *a = param->attr<Zy::DoubleAttr>(Zy::BaseViewParam::AttrFieldOfView))
            a->setValue(double(getClientWidth()) / cols * points->horizontalAngularWidth() / zoom);
    points->releaseLock(Zy::PtDataAccess::Read);
    return param;
}

int CAppView::setBaseViewParam(Zy::BaseViewParam *param)
{
    // The base class takes the record first, and its result is returned on every path; whether the
    // view could follow the direction does not show in it.
    const int result = Base2dViewer::setBaseViewParam(param);
    if (!param)
        return result;
    Zy::PointSet *points = nullptr;
    Zy::Vec3r dir;
    double fov = 0;
    Zy::Mat4d<double> toScan;
    {
        Zy::AllocMain lock(true);
        points = shownPointSet();
        Zy::PtSetObject *scan = points ? points->getContainer() : nullptr;
        if (!points)
            return result;
        dir = param->direction();
        fov = param->fieldOfView();
        Zy::GatherTrafoIn in(scan ? scan->calcTrafoToRoot() : Zy::Mat4d<double>::identity());
        in.getTrafoIn(toScan);
    }
    dir.normalize();
    // The direction is transformed as a vector, so the scan's position has no part in it and only
    // its rotation counts.
    const Zy::Vec3r local = Zy::transformVector(toScan, dir);
    if (!points->tryLock(Zy::PtDataAccess::Read))
        return result; // busy: the view stays
    double col = 0, row = 0;
    const bool inScan = points->imagePosition(
        Zy::ScanPolar3dGen<double>::makePolar3d(points->getScanDataInterf(), local.x, local.y, local.z), col, row);
    const int cols = points->sizeCols();
    const double width = points->horizontalAngularWidth();
    points->releaseLock(Zy::PtDataAccess::Read);
    if (!inScan)
        return result;
    // Without a usable angle (none, zero, not a number) the zoom stays and
    // only the direction is followed.
    const double factor = fov > 0 && std::isfinite(fov) && cols > 0 && width > 0
                              ? double(getClientWidth()) / cols * width / fov
                              : getZoomFactor();
    // Half a cell is added to aim at the middle of the cell. The factor undoes getBaseViewParam:
    // 1000 / 4000 * 6.28 / 3.14 gives back a zoom of 0.5.
    zoomAt(QPointF(col + 0.5, row + 0.5), factor);
    return result;
}

// ---- 2-D objects

int CAppView::locateObject(Zy::Object *object)
{
    QRectF rect;
    bool isText = false;
    {
        Zy::AllocMain lock(true);
        Zy::PointSet *points = shownPointSet();
        Zy::PtSetObject *scan = points ? points->getContainer() : nullptr;
        auto *o = dynamic_cast<Zy::Object2d *>(object);
        if (!scan || !o || !getBitmap())
            return 26;
        const std::optional<Zy::Object2d::Placement> p = o->get2dPlacement(*scan, getZoomFactor());
        // The two error codes differ: 26 stands for a missing scan, picture or drawable object, 93
        // for an object that has no place in this scan.
        if (!Zy::Object2d::isPlaced(p, *scan))
            return 93;
        const QRect b = p->bounds();
        const QSize image = geometry().imageSize();
        const double l = std::max(0, b.left()), t = std::max(0, b.top());
        // The right and bottom edges of a QRect are inclusive, hence the + 1: a right edge of 99
        // ends at 100. The larger of both ends is used in the next step, so an object outside the
        // picture gives an empty area, not a negative one.
        const double r = std::min(image.width(), b.right() + 1), bt = std::min(image.height(), b.bottom() + 1);
        rect = QRectF(QPointF(l, t), QPointF(std::max(l, r), std::max(t, bt)));
        isText = dynamic_cast<Zy::Text2d *>(o) != nullptr;
    }
    // Fitted with room to spare (floating point, so a large object zooms
    // out to fit); a text keeps its size.
    double factor = 1.0;
    // The tighter side decides, and 0.7 leaves a margin. An object of 100 by 50 in a window of 800
    // by 600 gives 0.7 * min(8, 12) = 5.6. A text or an empty area is shown at a zoom of 1.
    if (!isText && rect.width() > 0 && rect.height() > 0)
        factor = 0.7 * std::min(getClientWidth() / rect.width(), getClientHeight() / rect.height());
    zoomAt(rect.center(), factor);
    Zy::AllocMain lock(true);
    if (Zy::StringAttr *a = object->actionAttr())
        a->setValue(Zy::AttrStrings::key(Zy::AttrStrings::Select));
    return 0;
}

bool CAppView::locate(const std::vector<Zy::Object *> &objects, int)
{
    bool any = false;
    // The call stands before the || so that it runs for each object even after a success. The last
    // object that can be placed decides what the view shows at the end.
    for (Zy::Object *o : objects)
        any = locateObject(o) == 0 || any;
    return any;
}

std::vector<Zy::Object *> CAppView::inqObjectsAt(const QPoint &point) const
{
    Zy::AllocMain lock(true);
    Zy::PointSet *points = shownPointSet();
    Zy::PtSetObject *scan = points ? points->getContainer() : nullptr;
    auto *root = scan ? dynamic_cast<Zy::RootObject *>(scan->findRoot()) : nullptr;
    if (!root)
        return {};
    // The zoom and transform are the same ones paintObjects uses, so a hit is tested against the
    // outlines the user sees.
    const Zy::ObjectDraw2dInfo info(scan, getZoomFactor(), imageToWindowTransform());
    std::unique_ptr<Zy::Draw2dVisitor> visitor;
    // The keyboard's (-1, -1) asks for the selected objects, since there is no position to test.
    if (point == QPoint(-1, -1)) {
        const Zy::SelectionList &selected = root->getCurrentSelection();
        if (selected.isEmpty())
            return {};
        visitor = std::make_unique<Zy::Sel2dVisitor>(selected, info);
    } else {
        visitor = std::make_unique<Zy::Hit2dVisitor>(windowToImage(point), info);
    }
    root->structureVisitor(*visitor, true);
    std::vector<Zy::Object *> out;
    if (std::unique_ptr<Zy::Draw2dVisitor::ResultList> found = visitor->takeResult())
        for (const SmartPtr<Zy::Object> &o : *found)
            out.push_back(o.get());
    // The pointers own nothing: the list that held references ends with this method, and the model
    // keeps the objects alive.
    return out;
}

void CAppView::paintObjects(QPainter &painter)
{
    Zy::AllocMain lock(true);
    Zy::PointSet *points = shownPointSet();
    Zy::PtSetObject *scan = points ? points->getContainer() : nullptr;
    Zy::Object *root = scan ? scan->findRoot() : nullptr;
    if (!root)
        return;
    Zy::drawObjects2d(*root, Zy::ObjectDraw2dInfo(scan, getZoomFactor(), imageToWindowTransform(), &painter));
    // The outline of a drop target is drawn last, so the objects do not cover it.
    if (m_dropTarget)
        m_dropTarget->paintOutline(painter);
}

// ---- the picture view

CAppImageView::CAppImageView() : CApp2dView(RolePicture)
{
    // There is no window yet, so this just sets the mode; the picture appears fitted once it is
    // set.
    setFitToWindow(true);
    Zy::Module *m = Zy::getResourceModule();
    setViewerName(Zy::String(m ? m->loadString(6515).value_or(QStringLiteral("Initializing View..."))
                               : QStringLiteral("Initializing View...")));
}

CAppImageView::~CAppImageView() = default;

bool CAppImageView::setBitmap(const QImage &bitmap)
{
    // A null image is refused and the old picture stays, whereas setShownImage on its own would
    // take the picture away.
    if (bitmap.isNull())
        return false;
    setShownImage(bitmap);
    return true;
}

bool CAppImageView::setPicture(const SmartPtr<Zy::Picture> &picture)
{
    if (!picture)
        return false;
    // This ties the view to the model object that gives the title and the angles. The pixels come
    // separately, through setBitmap.
    setObject(picture.get());
    return true;
}

Zy::Picture *CAppImageView::getPicture() const
{
    return dynamic_cast<Zy::Picture *>(getObject());
}

void CAppImageView::updateTitle()
{
    Zy::Picture *picture = getPicture();
    // Without a picture object the title set earlier stays.
    if (picture)
        setFrameTitle(picture->getName().toQString());
}

std::optional<std::array<QString, 2>> CAppImageView::statusTexts(QPoint pixel) const
{
    Zy::ScanPicture *bitmap = getBitmap();
    if (!bitmap || pixel.x() < 0 || pixel.y() < 0 || pixel.x() >= bitmap->columns() || pixel.y() >= bitmap->rows())
        return std::nullopt;
    std::array<QString, 2> texts{rowColText(pixel), QString()};
    double h = 0, v = 0;
    Zy::Picture *picture = getPicture();
    // The angles are shown when the picture can supply them and neither is exactly 0; otherwise
    // the second text stays empty and row and column are still reported.
    if (picture && picture->pixelAngles(pixel.x(), pixel.y(), h, v) && h != 0.0 && v != 0.0) {
        const Zy::AngleConverterOnUsage angle(Zy::AngleConverterOnUsage::Display);
        const QString unit = angle.getUnitAbbrev(false).toQString();
        texts[1] = angle.format(Zy::normalizeAngle2Pi(h), 1).toQString() + unit + QLatin1Char(' ') +
                   angle.format(v, 1).toQString() + unit;
    }
    return texts;
}

void CAppImageView::updateStatusTexts(QPoint point)
{
    if (!isActiveViewer())
        return;
    const QPointF p = windowToImageF(point);
    const std::optional<std::array<QString, 2>> texts =
        statusTexts(QPoint(int(std::floor(p.x())), int(std::floor(p.y()))));
    // No value means that the pointer is beside the picture. The panes are then cleared, so they
    // do not keep the last pixel's numbers.
    if (!texts) {
        clearStatusTexts();
        return;
    }
    setStatusPane(1, (*texts)[0]);
    setStatusPane(2, (*texts)[1]);
}
