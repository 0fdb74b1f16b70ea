#include "ToolBaseHandler.h"

#include "CanvasViewer.h"

#include <QWidget>

#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <QPainter>

namespace Zyv4m8p0i23502t0 {

namespace {

unsigned flagsOf(const InputEvent &e)
{
    unsigned f = 0;
    if (e.buttons & Qt::LeftButton)
        f |= ToolBaseHandler::MkLButton;
    if (e.buttons & Qt::RightButton)
        f |= ToolBaseHandler::MkRButton;
    if (e.buttons & Qt::MiddleButton)
        f |= ToolBaseHandler::MkMButton;
    if (e.modifiers & Qt::ShiftModifier)
        f |= ToolBaseHandler::MkShift;
    if (e.modifiers & Qt::ControlModifier)
        f |= ToolBaseHandler::MkControl;
    return f;
}

// Whether the current model context exists (a workspace is open).
bool haveWorkspace()
{
    return bool(Models::instance()->context(-1));
}

} // namespace

ToolBaseHandler::ToolBaseHandler(int id, Base2dViewer *view) : EventHandler(id), savedCursor(CursorShape())
{
    bind(view);
    if (view)
        savedCursor = view->getCursor();
}

ToolBaseHandler::~ToolBaseHandler()
{
    // A tool that was a view's default handler puts back the cursor it found.
    if (isDefault() && haveWorkspace())
        setCursorOfViews2d(savedCursor);
}

namespace {
Base2dViewer *alive(Base2dViewer *v)
{
    return v && BaseViewer::getViewerIndex(v) >= 0 ? v : nullptr;
}
} // namespace

Base2dViewer *ToolBaseHandler::view() const
{
    return alive(m_view);
}

Base2dViewer *ToolBaseHandler::inputView() const
{
    return alive(m_inputView);
}

void ToolBaseHandler::bind(Base2dViewer *view)
{
    m_view = view;
    m_inputView = view;
}

void ToolBaseHandler::bindInput(Base2dViewer *view)
{
    m_inputView = view;
}

Base2dViewer *ToolBaseHandler::as2dView(BaseViewer *viewer)
{
    if (!viewer || viewer->getViewerType() != BaseWindowDef::Type2d)
        return nullptr;
    return dynamic_cast<Base2dViewer *>(viewer);
}

bool ToolBaseHandler::isViewerSupported(const BaseViewer *viewer) const
{
    return viewer && (viewer->getViewerRole() == BaseWindowDef::Role2dScan ||
                      viewer->getViewerRole() == BaseWindowDef::RolePicture);
}

bool ToolBaseHandler::isViewerSupported(const EventTarget &target) const
{
    return isViewerSupported(dynamic_cast<const BaseViewer *>(&target));
}

void ToolBaseHandler::informActivated(bool active)
{
    if (!active) {
        bind(nullptr);
        return;
    }
    Base2dViewer *candidate = haveWorkspace() ? as2dView(BaseViewer::getActiveViewer()) : nullptr;
    if (candidate && candidate != view())
        bind(candidate);
}

bool ToolBaseHandler::OnActiveViewChanged()
{
    Base2dViewer *candidate = as2dView(BaseViewer::getActiveViewer());
    if (candidate != view())
        bind(candidate);
    if (!view() && !BaseViewer::getActiveViewer() && haveWorkspace()) {
        // No view left at all: the tool leaves the stack.
        SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
        AllocMain lock(true, ctx);
        if (std::shared_ptr<EventHandlerStack> stack = ctx->getEventHandlerStack(); stack && !stack->empty()) {
            std::shared_ptr<EventHandler> top = stack->top();
            stack->pop();
        }
    }
    return true;
}

bool ToolBaseHandler::OnInputViewChanged()
{
    Base2dViewer *candidate = as2dView(BaseViewer::getInputViewer());
    if (candidate != inputView())
        bindInput(candidate);
    return true;
}

bool ToolBaseHandler::handleEvent(EventTarget &target, const InputEvent &e)
{
    auto *target2d = dynamic_cast<Base2dViewer *>(&target);
    // Events come from the view under the mouse; a tool left unbound by a
    // 3-D view takes up the 2-D view that talks to it.
    if (target2d && !view() && isViewerSupported(target2d))
        bind(target2d);
    if (target2d && target2d != inputView() && target2d == view())
        bindInput(target2d);
    // A pointer position is a place in the target's own window: only a 2-D
    // view's is a place on a scan. The workspace tree offers its clicks to
    // the top handler too; taken here they became points far from where the
    // user clicked, and the tree lost the click (its expand buttons did nothing).
    if (!target2d && e.type != InputEvent::KeyPress && e.type != InputEvent::KeyRelease)
        return false;
    const unsigned flags = flagsOf(e);
    switch (e.type) {
    case InputEvent::Press:
        if (e.button == Qt::LeftButton)
            return OnLButtonDown(flags, e.pos);
        if (e.button == Qt::RightButton)
            return OnRButtonDown(flags, e.pos);
        return false;
    case InputEvent::Release:
        if (e.button == Qt::LeftButton)
            return OnLButtonUp(flags, e.pos);
        if (e.button == Qt::RightButton)
            return OnRButtonUp(flags, e.pos);
        return false;
    case InputEvent::DoubleClick:
        return e.button == Qt::LeftButton && OnLButtonDblClk(flags, e.pos);
    case InputEvent::Move:
        return OnMouseMove(flags, e.pos);
    case InputEvent::Wheel:
        return OnMouseWheel(flags, e.wheelDelta, e.pos);
    case InputEvent::KeyPress:
        return OnKeyDown(virtualKeyOf(e.key), flags);
    case InputEvent::KeyRelease:
        return OnKeyUp(virtualKeyOf(e.key), flags);
    default:
        return false;
    }
}

void ToolBaseHandler::drawOn(QPainter &painter, EventTarget &target)
{
    if (auto *v = dynamic_cast<Base2dViewer *>(&target)) {
        painter.save();
        draw(painter, *v);
        painter.restore();
    }
}

void ToolBaseHandler::setCursorOfViews2d(const CursorShape &shape)
{
    for (BaseViewer *v : BaseViewer::viewerList())
        if (v->getViewerType() == BaseWindowDef::Type2d)
            v->setCursor(shape);
}

QPointF ToolBaseHandler::imagePointOf(const Base2dViewer &view, QPoint point)
{
    return view.windowToImageF(point);
}

int ToolBaseHandler::virtualKeyOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift:
        return VkShift;
    case Qt::Key_Control:
        return VkControl;
    case Qt::Key_Escape:
        return VkEscape;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VkReturn;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    default:
        return qtKey >= 0x20 && qtKey < 0x7F ? qtKey : 0;
    }
}

} // namespace Zyv4m8p0i23502t0
