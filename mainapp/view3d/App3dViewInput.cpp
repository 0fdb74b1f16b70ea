// CApp3dView: the temporary examine navigation of the Ctrl key, the context
// menus and the camera's properties.
#include "view3d/App3dView.h"

#include <zy3d/Camera.h>
#include <zy3d/CameraHandlers.h>
#include <zy3d/OglViewWidget.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/_3SkySphere.h>
#include <zylib/app/AppObject.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtReference.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/KeyState.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

namespace {

// One chooser serves the whole program: the static is built at the first call and kept until exit.
// setMenuChooser swaps it and OnContextMenu hands it to runContextMenu.
CApp3dView::MenuChooser &menuChooserSlot()
{
    static CApp3dView::MenuChooser chooser;
    return chooser;
}

} // namespace

// Press and release work as a pair through the stack's top handler. A press pushes a temporary
// examine handler, and the release takes temporary handlers off again. A release that finds no
// temporary handler on top changes nothing.
bool CApp3dView::onCtrlKey(bool down)
{
    std::shared_ptr<Zy::EventHandler> top = getTopInputMode();
    if (down) {
        // A held key can send its press again, and examining may already be the chosen mode; both
        // find the examine handler on top and push no second one.
        if (top && top->getId() == ModeExamine)
            return false;
        auto examine = std::make_shared<Z3::CameraExaminingHandler>();
        examine->setQuickViewHandler(getViewerRole() == RoleQuickView);
        examine->setTemporary(true);
        pushInputMode(examine);
        return false; // the key goes on to the new top handler
    }
    if (!top || !top->isTemporary())
        return false;
    dropTemporaryInputModes(true);
    if (m_widget)
        m_widget->update();
    return true;
}

// Works from the facts alone and touches no view. Take the quick view with three objects selected,
// a shown object, nothing under the cursor and no Ctrl: the shown object becomes the selection,
// selected turns from 3 to 1, and the result is Scan3dMenu on the shown object. With the cursor in
// a point selection the last block ends on Points2dMenu instead.
CApp3dView::ContextMenuChoice CApp3dView::chooseContextMenu(const ContextMenuFacts &f)
{
    ContextMenuChoice c;
    bool onlyShown = f.onlyShownSelected;
    size_t selected = f.selectedCount;
    if (!f.hasContextObjects && !f.ctrl) {
        // The local copies follow the replaced selection, because the test further down must judge
        // the selection the menu will get and not the one passed in.
        if ((selected == 0 || f.role == RoleQuickView) && f.hasShownObject) {
            c.selectShownObject = true;
            selected = 1;
            onlyShown = true;
        }
        if (f.role == RoleQuickView) {
            c.name = QStringLiteral("Scan3dMenu");
            c.context = ContextMenuChoice::ShownObject;
            if (f.insidePointSelection) {
                c.name = QStringLiteral("Scan3dPoints2dMenu");
                c.context = ContextMenuChoice::PointReference;
            }
        } else {
            c.name = QStringLiteral("View3dMenu");
        }
    }
    // This can also hold with Ctrl or with objects under the cursor, where the block above was
    // skipped; the name then stays at its default unless a point selection was hit.
    if (f.role == RoleQuickView && selected == 1 && onlyShown) {
        if (f.insidePointSelection) {
            c.name = QStringLiteral("Points2dMenu");
            c.context = ContextMenuChoice::PointReference;
        } else {
            c.context = ContextMenuChoice::ShownObject;
        }
    }
    return c;
}

// Gives back the former chooser, so that a caller can put it in again afterwards.
CApp3dView::MenuChooser CApp3dView::setMenuChooser(MenuChooser chooser)
{
    return std::exchange(menuChooserSlot(), std::move(chooser));
}

SmartPtr<Zy::BaseNode> CApp3dView::OnContextMenu(const QPoint &point)
{
    const bool fromKey = point == QPoint(-1, -1);
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    Zy::AllocMain lock(true, ctx);
    std::vector<SmartPtr<Zy::Object>> objects;
    SmartPtr<Zy::Object> shown(getObject());
    // There is no cursor place to search, so the shown object itself stands as the context object.
    if (fromKey) {
        if (shown)
            objects.push_back(shown);
    } else {
        Zy::ReleaseAllocMain released(lock);
        // The quick view's scan fills the whole window: it is the view's
        // ground, not an object under the cursor (else its own menus, chosen
        // for nothing under the cursor, would never open).
        const bool quick = getViewerRole() == RoleQuickView;
        for (Zy::Object *o : inqObjectsAt(point))
            if (!quick || o != shown.get())
                objects.emplace_back(o);
    }
    SmartPtr<Zy::StateContext> state(ctx ? ctx->getStateContext() : new Zy::StateContext);
    state->prepareObjectsCall(this, objects, Zy::StateContext::CallContextMenu);
    // The choice and the commands see the workspace's selection (the right
    // button's picking has just made it).
    if (Zy::RootObject *root = state->getRoot())
        state->setSelectedObjects(root->getCurrentSelection().objects());

    ContextMenuFacts facts;
    facts.role = getViewerRole();
    facts.hasContextObjects = !objects.empty();
    facts.ctrl = Zy::KeyState::isDown(Zy::KeyState::Control);
    facts.selectedCount = state->getSelectedObjects().size();
    // The size is tested first, so front() is not called on an empty selection.
    facts.onlyShownSelected = facts.selectedCount == 1 && shown && state->getSelectedObjects().front() == shown;
    facts.hasShownObject = bool(shown);
    // Stays null for the key and outside the quick view. The choice is PointReference only when a
    // point selection was hit, so the entry used further down is then not null.
    const Zy::PtSelectionBase *entry = nullptr;
    if (facts.role == RoleQuickView && !fromKey) {
        Zy::ReleaseAllocMain released(lock);
        entry = pickScanPoint(point);
    }
    facts.insidePointSelection = entry != nullptr;
    const ContextMenuChoice choice = chooseContextMenu(facts);
    if (choice.selectShownObject)
        state->setSelectedObjects({shown});
    if (choice.context == ContextMenuChoice::ShownObject && shown) {
        state->setContextObjects({shown});
    } else if (choice.context == ContextMenuChoice::PointReference) {
        // The points under the cursor are what the menu acts on.
        SmartPtr<Zy::PtReference> ref(new Zy::PtReference);
        ref->setSelectionData(const_cast<Zy::PtSelectionBase *>(entry));
        ref->setSelectionFormula(state->getSelectionFormula());
        state->setContextObjects({SmartPtr<Zy::Object>(ref.get())});
    }
    // Noted before the application is tested, so the name is kept even where no menu can run.
    m_lastContextMenu = choice.name;

    auto *app = dynamic_cast<Zy::AppObject *>(Zy::AppInterface::the());
    QWidget *window = getWindow();
    if (!app)
        return nullptr;
    // (-1, -1) is no place on the window, so a menu asked for by key opens at the window's top
    // left corner, (0, 0).
    const QPoint global = window ? window->mapToGlobal(fromKey ? QPoint(0, 0) : point) : point;
    lock.release();
    return app->runContextMenu(state.get(), Zy::String(choice.name), global, window, menuChooserSlot());
}

// The texts are formed under the viewer's read lock and the dialog is built from these copies
// afterwards, so that lock is not held while the dialog is open. Without a viewer, root or camera
// no dialog appears.
void CApp3dView::showCameraProperties()
{
    if (!m_oglViewer)
        return;
    QString pos, dir, angles, projection;
    {
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::ReadContext);
        auto root = m_oglViewer->getRoot();
        auto cam = root ? root->getCamera() : nullptr;
        if (!cam)
            return;
        const Z3::Vec3d p = cam->getCamPos() + root->getParentTranslation(), d = cam->extractCamDir();
        pos = QStringLiteral("%1, %2, %3").arg(p.x(), 0, 'f', 3).arg(p.y(), 0, 'f', 3).arg(p.z(), 0, 'f', 3);
        dir = QStringLiteral("%1, %2, %3").arg(d.x(), 0, 'f', 4).arg(d.y(), 0, 'f', 4).arg(d.z(), 0, 'f', 4);
        angles = QStringLiteral("X %1°, Z %2°").arg(cam->getRotXVal(), 0, 'f', 2).arg(cam->getRotZVal(), 0, 'f', 2);
        // The field of view is divided by the radians in one degree, so an angle of π/2 shows as
        // 90.0.
        if (auto *persp = dynamic_cast<Z3::PerspCamera *>(cam.get()))
            projection = QStringLiteral("Perspective, field of view %1°")
                             .arg(persp->getHorizontalFov() / Z3::kDegToRad, 0, 'f', 1);
        else
            projection = QStringLiteral("Orthographic");
    }
    QDialog dlg(getWindow());
    dlg.setObjectName(QStringLiteral("CameraProperties"));
    dlg.setWindowTitle(QStringLiteral("Camera Properties"));
    auto *form = new QFormLayout(&dlg);
    form->addRow(QStringLiteral("Position:"), new QLabel(pos, &dlg));
    form->addRow(QStringLiteral("Direction:"), new QLabel(dir, &dlg));
    form->addRow(QStringLiteral("Angles:"), new QLabel(angles, &dlg));
    form->addRow(QStringLiteral("Projection:"), new QLabel(projection, &dlg));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(buttons);
    Zy::ReleaseAllocMain released; // no model lock across a modal dialog
    dlg.exec();
}

// The four values are matched by position, so their order must stay that of Display.
Z3::_3SkySphere::Display CApp3dView::quickViewDisplay() const
{
    const ViewSettings &s = getViewSettings();
    return {s.autoContrast, s.markDistanceRange, s.rangeFrom, s.rangeTo};
}

void CApp3dView::applyViewSettings()
{
    if (getViewerRole() != RoleQuickView || !m_oglViewer)
        return;
    auto sphere = getSkySphere();
    if (!sphere)
        return;
    // The picture the settings ask for, read without the model lock; the
    // default display keeps the colours as loaded.
    const Z3::_3SkySphere::Display display = quickViewDisplay();
    QImage colours;
    if (display.contrastLevel != 0 || display.markRange) {
        SmartPtr<Zy::PtSetObject> scan;
        {
            Zy::AllocMain lock(true);
            scan = Zy::classCast<Zy::PtSetObject>(getObject());
        }
        if (Zy::PointSet *set = scan ? scan->getPointSet() : nullptr) {
            Zy::ReleaseAllocMain released;
            colours = Z3::_3SkySphere::cellColours(*set, display);
        }
    }
    {
        // The write lock covers just the exchange of the picture, which was worked out before. An
        // empty image arrives here for the default display and also when the view shows no scan
        // with a point set.
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        sphere->setCellColours(colours);
        sphere->changed();
    }
    m_oglViewer->update(true);
}
