// Manipulation handles of the correspondence view: CreateManipulatingHandleObserver.
#include "registration/AppCorrespondenceView.h"
#include "registration/CorrespondenceViewObservers.h"

#include <zy3d/OglViewer.h>
#include <zy3d/_3ModelContext.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/ObjectHandlers.h>
#include <zy3d/adapters/PtSetAdapter.h>
#include <zy3d/adapters/_3Manipulator.h>
#include <zylib/algo/ScanFit.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/ManipulatorObserver.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>

#include <cmath>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;
namespace Obs = CorrespondenceViewObservers;

namespace {

using M = Zy::Mat4d<double>;

// The translation sits in row 3, since model matrices act on row vectors. It is cleared so that
// decompose() sees just the scaling and turning part. The matrix comes in by value, so the
// caller's copy keeps its position.
M withoutTranslation(M m)
{
    m.at(3, 0) = m.at(3, 1) = m.at(3, 2) = 0;
    m.at(3, 3) = 1;
    return m;
}

} // namespace

// Registers on the root's notice attribute, through which the create and remove requests arrive.
// Without a living view or a root the observer stays unregistered and m_root stays null.
CreateManipulatingHandleObserver::CreateManipulatingHandleObserver(CorrespondenceViewLinkPtr view)
    : m_view(std::move(view))
{
    SmartPtr<CAppCorrespondenceView> v = m_view ? m_view->lock() : nullptr;
    if (v)
        m_viewer = v->sharedOglViewer();
    Zy::AllocMain lock(true);
    Zy::Models *models = Zy::Models::instance();
    Zy::Object *root = models ? models->theRoot(-1) : nullptr;
    if (root && v && root->noticeAttr()) {
        m_root = root;
        root->noticeAttr()->addObserver(this, Priority, 0, true);
    }
}

// Leaves the notice list first, then retires the manipulator observer while m_manipulatorObserver
// still holds it. Unlike removeHandles(), this works on the model side alone and does not touch
// the scene graph.
CreateManipulatingHandleObserver::~CreateManipulatingHandleObserver()
{
    stopObserving();
    Zy::AllocMain lock(true);
    if (m_manipulatorObserver)
        Zy::ManipulatorObserver::retire(m_manipulatorObserver.get());
    m_objectObserver = nullptr;
    m_manipulatorObserver = nullptr;
    m_root = nullptr;
}

// Hands out a borrowed pointer: the lock covers the read, not the caller's later use.
// removeHandles() drops the reference behind it.
Zy::ManipulatorObserver *CreateManipulatingHandleObserver::manipulatorObserver() const
{
    Zy::AllocMain lock(true);
    return m_manipulatorObserver.get();
}

Zy::ManipulatorObserver *CreateManipulatingHandleObserver::objectObserver() const
{
    Zy::AllocMain lock(true);
    return m_objectObserver.get();
}

// Handles the two tokens of the root's notice attribute. A create request also removes the present
// handles first, so repeated requests do not pile up manipulators. Other notices go straight to
// the base class.
int CreateManipulatingHandleObserver::changedNotify(Zy::Observer *changed, Zy::Observer *source)
{
    Zy::AllocMain lock(true);
    auto *attr = dynamic_cast<Zy::Attribute *>(changed);
    const int token = attr && attr->getNumber() == Zy::Object::AttrNotice ? Obs::valueToken(changed) : -1;
    if (token == TokenCreate || token == TokenRemove) {
        // A nested model lock belongs to a caller further up. The work below needs the render
        // lock, which is taken before the model lock, so the notice is queued instead and this
        // call ends here.
        if (Zy::isModelLockNested()) {
            Obs::repostToExecutionThread(changed, this, source, __LINE__);
            return Done;
        }
        // Creating needs the root for its selection, so a create notice from another kind of
        // object is ignored. Removing works from the members and needs no root.
        SmartPtr<Zy::RootObject> root(Zy::classCast<Zy::RootObject>(attr->getLocation()));
        if (token == TokenRemove || root) {
            // Both methods take the render lock and then the model lock themselves. Keeping the
            // model lock across them would reverse that order.
            Zy::ReleaseAllocMain released(lock);
            removeHandles();
            if (token == TokenCreate)
                createHandles(root);
        }
    }
    lock.release();
    return Observer::changedNotify(changed, source);
}

// Works in three steps: copy the reference under the model lock, change the graph under the render
// lock, then clear the members under the model lock again. With no handles present the graph is
// left alone.
void CreateManipulatingHandleObserver::removeHandles()
{
    SmartPtr<Zy::ManipulatorObserver> manipulator;
    {
        Zy::AllocMain lock(true);
        manipulator = m_manipulatorObserver;
    }
    if (manipulator) {
        std::shared_ptr<Z3::OglViewer> viewer = m_viewer.lock();
        std::unique_ptr<Z3::AllocPlova> plova;
        // Stays empty when the viewer has gone; the manipulator is still taken out of the 3D
        // context, just without a render lock.
        if (viewer)
            plova = std::make_unique<Z3::AllocPlova>(viewer.get(), Z3::AllocPlova::WriteContext);
        if (Z3::_3ModelContext *ctx = Z3::_3Models::theContext())
            ctx->removeManipulator(manipulator->getManipulatorID());
        // The render lock is given up before the viewer is asked to redraw.
        plova.reset();
        if (viewer)
            viewer->update(true);
    }
    Zy::AllocMain lock(true);
    // Tested again because the model lock was free during the graph work, so the member may have
    // changed since it was copied.
    if (m_manipulatorObserver)
        Zy::ManipulatorObserver::retire(m_manipulatorObserver.get());
    m_objectObserver = nullptr;
    m_manipulatorObserver = nullptr;
}

// Outside the correspondence role the first mask is 0x111111 and the second is empty. Inside it
// the first is 0x11, and an inclinometer in use takes 0x11 out of the second: 0x111011 becomes
// 0x111000.
std::pair<unsigned, unsigned> CreateManipulatingHandleObserver::handleMasks(int viewRole, bool inclinometerInUse)
{
    if (viewRole != Zy::BaseWindowDef::RoleCorrespondence)
        return {0x111111, 0};
    return inclinometerInUse ? std::pair<unsigned, unsigned>{0x11, 0x111000}
                             : std::pair<unsigned, unsigned>{0x11, 0x111011};
}

float CreateManipulatingHandleObserver::handleSize(float diagonal)
{
    const float size = 0.3f * diagonal;
    return size > 2.0f ? size : 2.0f; // NaN is not greater either
}

// Inverts the object's rotation to the root and scales the result evenly by size. The frame hangs
// below the object's placement, so the two rotations cancel and the handles line up with the
// root's axes. The object's own scale, s1, is left out here; correctHandleScale() deals with
// uneven scales.
M CreateManipulatingHandleObserver::handleFrame(const M &toRoot, float size)
{
    M s1, r1;
    M::decompose(withoutTranslation(toRoot), s1, r1);
    M x = r1;
    try {
        x.invert();
    } catch (const std::exception &) {
        x = M::identity(); // a rotation part that has no inverse turns nothing
    }
    x.at(3, 3) = 1;
    M d = M::identity();
    d.at(0, 0) = d.at(1, 1) = d.at(2, 2) = size;
    M h;
    return M::multiply(h, x, d);
}

// Puts the inverse of the object's scale in front of t, so that an uneven scale does not distort
// the handle. Scales of 1, 2 and 4 are countered by 1, 0.5 and 0.25. Returns false and leaves t as
// it was when nothing is to be corrected or no inverse exists.
bool CreateManipulatingHandleObserver::correctHandleScale(const M &objectTrafo, M &t)
{
    M s2, r2;
    M::decompose(withoutTranslation(objectTrafo), s2, r2);
    const double a = s2.at(0, 0), b = s2.at(1, 1), c = s2.at(2, 2);
    // An even scale changes the size but not the shape. A NaN compares unequal even to itself, so
    // it gets past this test and is caught by the loop below.
    if (a == b && b == c)
        return false;
    // A flat or undefined axis has no inverse scale: the handles stay as
    // they are rather than the notification failing.
    for (double v : {a, b, c})
        if (v == 0 || std::isnan(v))
            return false;
    try {
        s2.invert();
    } catch (const std::exception &) {
        return false;
    }
    // The position is kept aside and put back, because the correction is meant for the handle's
    // shape and not for its place.
    const double tx = t.at(3, 0), ty = t.at(3, 1), tz = t.at(3, 2);
    M scaled;
    M::multiply(scaled, s2, withoutTranslation(t));
    scaled.at(3, 0) = tx;
    scaled.at(3, 1) = ty;
    scaled.at(3, 2) = tz;
    scaled.at(3, 3) = 1;
    t = scaled;
    return true;
}

// Builds the handles for the first selected object, alternating between model and render lock, and
// finally connects the manipulator to the object. The caller must not hold the model lock. An
// early return leaves the view without handles, since changedNotify() has already removed the old
// ones.
void CreateManipulatingHandleObserver::createHandles(const SmartPtr<Zy::RootObject> &root)
{
    SmartPtr<CAppCorrespondenceView> view = m_view ? m_view->lock() : nullptr;
    std::shared_ptr<Z3::OglViewer> viewer = m_viewer.lock();
    SmartPtr<Zy::Object> object;
    std::shared_ptr<Z3::_3Object> display, parentDisplay;
    int role = 0;
    {
        Zy::AllocMain lock(true);
        if (!root || !view || !viewer || Zy::BaseViewer::getViewerIndex(view.get()) == -1 ||
            view->getViewerType() != Zy::BaseWindowDef::Type3d)
            return;
        Zy::SelectionList &selection = root->getCurrentSelection();
        if (selection.isEmpty() || !selection.get(0))
            return;
        object = selection.get(0);
        role = view->getViewerRole();
    }
    {
        // Here both locks are needed, and the render lock comes first. That is why the model lock
        // of the block above had to end before this point.
        Z3::AllocPlova plova(viewer.get(), Z3::AllocPlova::ReadContext);
        Zy::AllocMain lock(true);
        display = view->lookupDisplayObject(object.get());
        if (object->getParent())
            parentDisplay = view->lookupDisplayObject(object->getParent());
        if (!display || !display->isVisible() || !display->getVisibilityFlag())
            return;
    }
    const bool isScan = Zy::classCast<Zy::PtSetObject>(object.get()) != nullptr;
    const bool isFolder = Zy::classCast<Zy::PtSetFolder>(object.get()) != nullptr;
    if (role == Zy::BaseWindowDef::RoleCorrespondence) {
        // In the correspondence role just the direct children of the registration folder can be
        // moved, and of those just scans and scan folders.
        SmartPtr<Zy::Object> folder = view->getRegistrationFolder().getFolder();
        Zy::AllocMain lock(true);
        if (!folder || object->getParent() != folder.get() || !(isScan || isFolder))
            return;
    }
    std::shared_ptr<Z3::_3Object> manipulatorNode;
    {
        Z3::AllocPlova plova(viewer.get(), Z3::AllocPlova::WriteContext);
        manipulatorNode = display->getManipulatorCustom();
    }
    auto manipulator = std::dynamic_pointer_cast<Z3::_3Manipulator>(manipulatorNode);
    if (!manipulator)
        return;

    bool inclinometer = false;
    if (role == Zy::BaseWindowDef::RoleCorrespondence) {
        Zy::AllocMain lock(true);
        if (auto *scan = Zy::classCast<Zy::PtSetObject>(object.get())) {
            // An axis equal to the default vector counts as no inclinometer, whatever the usage
            // check would say. A folder is judged by a visitor that walks its contents.
            inclinometer = !(scan->getInclinometerAxis() == Zy::Vec3d<double>()) &&
                           Zy::ScanFit::checkInclinometerUsage(scan);
        } else {
            Zy::CheckInclinometerAvailableVisitor check(0, 0xFFFFFFFF);
            object->structureVisitor(check, true);
            inclinometer = check.getResult();
        }
    }
    const auto [mask1, mask2] = handleMasks(role, inclinometer);

    // Both matrices are copied out under the model lock, so the long graph block below can do with
    // the render lock alone.
    M objectTrafo = M::identity(), toRoot = M::identity();
    {
        Zy::AllocMain lock(true);
        object->getLocalTrafo(objectTrafo);
        toRoot = object->calcTrafoToRoot();
    }
    {
        Z3::AllocPlova plova(viewer.get(), Z3::AllocPlova::WriteContext);
        display->addManipulatorHandles(mask1, mask2);
        Z3::Visible3dVisitor show(true, true, 0, 0xFFFFFFFF);
        manipulator->traverseVisitor(show, 2);
        // The views show a registration folder's systems without a node of
        // the folder: the handles then hang where the object's node hangs,
        // placed like it.
        std::shared_ptr<Z3::_3Object> place = parentDisplay;
        if (!place && display->parent())
            place = display->parent()->shared_from_this();
        if (place) {
            // The manipulator may still hang in the graph from an earlier use, so it is detached
            // before it gets its new parent.
            if (manipulator->parent())
                manipulator->parent()->rmChild(manipulator.get());
            place->addChild(manipulator);
            // Moves of the object carry its handles along.
            manipulator->setCorrespondingZYObject(object.get());
            // Labels are left out so that their text does not enlarge the box and with it the
            // handles.
            Z3::PlovaBoundingBoxVisitor boxVisitor;
            boxVisitor.ignoreLabels(true);
            display->traverseVisitor(boxVisitor, 2);
            const Z3::Box3d box = boxVisitor.getBBox();
            // An invalid box has no usable size; the NaN makes handleSize() fall back to its
            // minimum of 2.
            const float diagonal =
                box.isValid() ? Z3::Vec3f(box.size().cast<float>()).norm() : std::numeric_limits<float>::quiet_NaN();
            const float size = handleSize(diagonal);
            if (auto frame = manipulator->handleFrame())
                frame->setTrafoOut(Z3::toGraphMatrix(handleFrame(toRoot, size)));
            auto *displayFrame = dynamic_cast<Z3::_3Transform *>(display.get());
            // Below the parent's node the object's local matrix fits. Beside the object's own node
            // its current graph transform is copied instead, or the local matrix if that node is
            // no transform.
            manipulator->setTrafoOut(parentDisplay || !displayFrame ? Z3::toGraphMatrix(objectTrafo)
                                                                     : Z3::Mat4d(displayFrame->getTransformData()));
            manipulator->setVisible(true);
            // Needs the manipulator in its final place, as the world position is read through its
            // parents. Graph matrices keep the translation in column 3, unlike the model matrices
            // with their row 3.
            if (auto camera = viewer->getRoot()->getCamera())
                camera->setRotCenter(manipulator->trafoToWorld().block<3, 1>(0, 3));
            Z3::Gather3dManipulationHandlesVisitor gather(0, 0xFFFFFFFF);
            manipulator->traverseVisitor(gather, 2);
            for (const auto &handle : gather.getList()) {
                auto *holder = dynamic_cast<Z3::_3Transform *>(handle->parent());
                if (!holder)
                    continue;
                M t = Z3::toModelMatrix(holder->getTransformData());
                if (!correctHandleScale(objectTrafo, t))
                    break; // the same for every handle
                holder->setTrafoOut(Z3::toGraphMatrix(t));
            }
            manipulator->changed();
        }
    }
    viewer->update(true);
    // Drags reach the handles through a handler of the view's own input.
    if (auto stack = view->getEventHandlerStack()) {
        // The view's handler stack outlives a set of handles, so a handler is pushed only if none
        // is there yet.
        bool present = false;
        for (size_t i = 0; i < stack->size(); ++i)
            present = present || dynamic_cast<Z3::ManipulatorHandler *>(stack->at(i).get());
        if (!present)
            stack->push(std::make_shared<Z3::ManipulatorHandler>());
    }

    SmartPtr<Zy::ManipulatorObserver> obs(new Zy::ManipulatorObserver(object.get(), manipulator->getManipulatorData()));
    // removeHandles() later passes this ID to the 3D context to find the manipulator again.
    obs->setManipulatorID(display->getManipulatorID());
    // The mover holds the viewer weakly, so a stored observer does not keep a closed viewer alive.
    std::weak_ptr<Z3::OglViewer> weakViewer = viewer;
    obs->setMover([weakViewer](Zy::Object &o, const M &local) {
        // With a viewer the object is moved in model and views together; without one the matrix is
        // written to the model alone. Both ways end in the TrafoChanged notice that
        // TrafoChangeObserver waits for.
        if (std::shared_ptr<Z3::OglViewer> v = weakViewer.lock())
            Z3::placeObjectInViews(*v, o, local);
        else {
            Zy::AllocMain lock(true);
            o.setLocalTrafo(local);
            o.noteModelChange();
        }
        Zy::AllocMain lock(true);
        o.postNotice(Zy::AttrStrings::TrafoChanged);
    });
    // Registering, storing and activating happen under one model lock, so other holders of that
    // lock do not meet a half-connected observer.
    Zy::AllocMain lock(true);
    manipulator->getManipulatorData()->stepAttr()->addObserver(obs.get(), Zy::ManipulatorObserver::Priority, 0, true);
    m_manipulatorObserver = obs;
    Zy::ManipulatorObserver::makeActive(obs);
}
