// Blood drops on a placed picture: the ellipse the tool leaves in a picture
// view, the drops of the workspace drawn over the picture, the view's
// context menu and its "Create Drop" entry.
#include "view2d/App2dView.h"
#include "view2d/View2dCommands.h"

#include <document/AppDoc.h>
#include <input/InputModeCommands.h>

#include <zylib/algo/ForensicUtils.h>
#include <zylib/algo/PhotoFit.h>
#include <zylib/app/AppObject.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Droplet.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Visitors.h>
#include <zylib/storage/Picture.h>
#include <zylib/ui/KeyState.h>

#include <zybase/Module.h>

#include <QAbstractScrollArea>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::SmartPtr;

namespace {

// An ellipse from `start` to `end` (image units), its minor axis `ratio`
// times the major one.
void drawEllipse(QPainter &painter, QPointF start, QPointF end, double ratio)
{
    // Works in a frame centred on the ellipse with its x axis along the major axis. From (0, 0) to
    // (6, 8) with ratio 0.5 the length is 10, the centre (3, 4), the turn about 53.1 degrees and
    // the radii 5 and 2.5. In that frame `start` lies at x = -length / 2, where the line to the
    // centre begins.
    const QPointF d = end - start;
    const double length = std::hypot(d.x(), d.y());
    painter.save();
    painter.translate((start + end) / 2);
    painter.rotate(std::atan2(d.y(), d.x()) * 180.0 / std::numbers::pi);
    painter.drawEllipse(QPointF(0, 0), length / 2, length * ratio / 2);
    // the end the blood came from
    painter.drawLine(QPointF(-length / 2, 0), QPointF(0, 0));
    painter.restore();
}

} // namespace

// Passing nullopt removes the ellipse. A scroll area paints its contents on the viewport, so
// updating the area widget itself would not redraw the picture.
void CAppImageView::setMarkedEllipse(const std::optional<MarkedEllipse> &ellipse)
{
    m_marked = ellipse;
    if (QWidget *w = getWindow()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        (area ? area->viewport() : w)->update();
    }
}

// Without a marked ellipse the answer is OffSurface, the same as for a drop that misses. Only
// success clears the ellipse; after a failure it stays marked for another try. `made` may be null
// and is written only on success.
int CAppImageView::createDropFromMarked(SmartPtr<Zy::Object> *made)
{
    if (!m_marked)
        return Zy::ForensicUtils::OffSurface;
    SmartPtr<Zy::Droplet> drop;
    const auto r = Zy::ForensicUtils::markDroplet(getPicture(), m_marked->start.x(), m_marked->start.y(),
                                                  m_marked->end.x(), m_marked->end.y(), m_marked->ratio, &drop);
    if (r == Zy::ForensicUtils::Marked) {
        setMarkedEllipse(std::nullopt);
        if (made)
            *made = drop.get();
    }
    return r;
}

void CAppImageView::paintObjects(QPainter &painter)
{
    painter.save();
    // Combined with the painter's existing transform, so everything below is drawn in image units.
    painter.setTransform(imageToWindowTransform(), true);
    painter.setBrush(Qt::NoBrush);
    {
        // the drops of the workspace as this picture shows them
        Zy::AllocMain lock(true);
        Zy::Picture *picture = getPicture();
        const Zy::PhotoFit *fit = picture ? Zy::PhotoFit::getActiveIn(picture) : nullptr;
        Zy::Object *root = picture ? picture->findRoot() : nullptr;
        // Drops can be projected only through a solved fit; without one, just the marked ellipse
        // is drawn.
        if (fit && fit->isSolved() && root) {
            // Width 0 is a cosmetic pen, one pixel wide at any zoom; a width of 1 would be scaled
            // along with the picture.
            painter.setPen(QPen(QColor(255, 128, 0), 0));
            Zy::LambdaVisitor v([&](Zy::Object *o) {
                double u0, v0, u1, v1, ratio;
                if (auto *drop = Zy::classCast<Zy::Droplet>(o))
                    if (Zy::ForensicUtils::dropletInPicture(*fit, *drop, u0, v0, u1, v1, ratio))
                        drawEllipse(painter, {u0, v0}, {u1, v1}, ratio);
                return Zy::VisitContinue;
            });
            // Starts at the root, not the picture, because the drops may hang anywhere in the
            // workspace. Those that dropletInPicture cannot place are left out.
            root->structureVisitor(v, true);
        }
    }
    // Drawn last, so the ellipse being worked on lies over the stored drops.
    if (m_marked) {
        painter.setPen(QPen(QColor(255, 255, 0), 0));
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(Qt::black);
        drawEllipse(painter, m_marked->start, m_marked->end, m_marked->ratio);
    }
    painter.restore();
}

bool CAppImageView::viewInputBefore(const Zy::InputEvent &e)
{
    // Only notes the press; returning false leaves it to the normal handling.
    if (e.type == Zy::InputEvent::Press && e.button == Qt::RightButton)
        m_rightDown = true;
    return false;
}

bool CAppImageView::viewInputAfter(const Zy::InputEvent &e)
{
    if (e.type == Zy::InputEvent::Release && e.button == Qt::RightButton) {
        // The flag is cleared on every right release, even when Control suppresses the menu, so it
        // cannot carry over to a later one. A release whose press did not come through this view
        // opens no menu.
        const bool wasDown = std::exchange(m_rightDown, false);
        if (wasDown && !Zy::KeyState::isDown(Zy::KeyState::Control))
            showContextMenu(e.pos);
        return true;
    }
    if (e.type == Zy::InputEvent::KeyPress && e.key == Qt::Key_Menu) {
        // The key has no mouse position; (-1, -1) tells showContextMenu so.
        showContextMenu(QPoint(-1, -1));
        return true;
    }
    return false;
}

// Gives null without an application object or a model. The objects are prepared under the lock,
// whose block ends before the menu runs, so an open menu does not hold the model.
SmartPtr<Zy::BaseNode> CAppImageView::showContextMenu(QPoint point)
{
    QWidget *window = getWindow();
    auto *area = window ? qobject_cast<QAbstractScrollArea *>(window) : nullptr;
    QWidget *surface = area ? area->viewport() : window;
    auto *app = dynamic_cast<Zy::AppObject *>(Zy::AppInterface::the());
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    if (!app || !ctx)
        return nullptr;
    SmartPtr<Zy::StateContext> state;
    {
        Zy::AllocMain lock(true, ctx);
        state = ctx->getStateContext();
        // Stays empty when the view has no picture; the menu is still offered.
        std::vector<SmartPtr<Zy::Object>> objects;
        if (Zy::Picture *picture = getPicture())
            objects.emplace_back(picture);
        state->prepareObjectsCall(this, objects, Zy::StateContext::CallDrop);
    }
    // The marker (-1, -1) becomes the surface's top left corner. Without a surface the point is
    // passed on unmapped.
    const QPoint global = surface ? surface->mapToGlobal(point == QPoint(-1, -1) ? QPoint(0, 0) : point) : point;
    return app->runContextMenu(state.get(), Zy::String(u"Image2dMenu"), global, surface, CAppView::menuChooser());
}

// ---- "Create Drop"

namespace Commands {

View2dCommand_CreateDrop::View2dCommand_CreateDrop(const Zy::String &name) : Zy::Command(name, Zy::getResourceModule())
{
}

// Null when the active viewer is not a picture view; both callers check for that.
CAppImageView *View2dCommand_CreateDrop::targetView(Zy::StateContext *state)
{
    Zy::AllocMain lock(true);
    return dynamic_cast<CAppImageView *>(InputMode::activeViewer(state));
}

void View2dCommand_CreateDrop::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    // The base class decides first, and its refusal stands; the test below can only narrow the
    // answer. Whether the picture is placed is not tested here, so the entry can be enabled and
    // execute still answer with a message.
    Command::evaluate(state, accessibility, switchability);
    if (accessibility != Zy::Enabled)
        return;
    CAppImageView *view = targetView(state);
    accessibility = view && view->markedEllipse() && view->getPicture() ? Zy::Enabled : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> View2dCommand_CreateDrop::execute(Zy::StateContext *state)
{
    if (!InputMode::onUIThread(this, state))
        return nullptr;
    CAppImageView *view = targetView(state);
    if (!view)
        return nullptr;
    SmartPtr<Zy::Object> drop;
    // The model is marked as modified only when a drop was made. The default branch also covers an
    // ellipse that has gone since the entry was evaluated, as createDropFromMarked answers
    // OffSurface for it.
    switch (view->createDropFromMarked(&drop)) {
    case Zy::ForensicUtils::Marked:
        if (Zy::ModelContext *model = state ? state->getModel() : nullptr)
            model->setModified(true);
        return drop;
    case Zy::ForensicUtils::NotPlaced:
        showMessageFromResource(MsgPictureNotPlaced);
        return nullptr;
    default:
        showMessageFromResource(MsgDropOffSurface);
        return nullptr;
    }
}

namespace {

// Built at load time, before the application starts; gone at exit.
View2dCommand_CreateDrop s_createDrop(Zy::String(u"Droplet:Create"));

} // namespace

} // namespace Commands
