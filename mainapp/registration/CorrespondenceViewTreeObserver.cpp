// ModifyTreeObserver: the correspondence view's colours and exclusions
// follow changes of the scans and scan folders of its registration folder.
#include "registration/AppCorrespondenceView.h"
#include "registration/CorrespondenceViewObservers.h"

#include <zy3d/OglViewer.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Attribute.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/RegistrationFolder.h>
#include <zylib/ui/BaseViewer.h>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;
namespace Obs = CorrespondenceViewObservers;

namespace {

bool isScanOrFolder(const Zy::Object *o)
{
    return o && (Zy::classCast<const Zy::PtSetObject>(o) || Zy::classCast<const Zy::PtSetFolder>(o));
}

} // namespace

// Watches the action attribute of each scan and scan folder collected from the registration
// folder, and for folders the notice attribute too. With no live view or no folder, m_view stays
// empty and no observer is added.
ModifyTreeObserver::ModifyTreeObserver(CorrespondenceViewLinkPtr view)
{
    SmartPtr<CAppCorrespondenceView> v = view ? view->lock() : nullptr;
    SmartPtr<Zy::Object> folder = v ? v->getRegistrationFolder().getFolder() : nullptr;
    if (!folder)
        return; // watches nothing
    m_view = std::move(view);
    Zy::AllocMain lock(true);
    Zy::CreateObjList collect(0, -1);
    folder->structureVisitor(collect, true);
    for (const auto &o : collect.getList()) {
        if (!isScanOrFolder(o.get()))
            continue;
        if (Zy::classCast<Zy::PtSetFolder>(o.get()))
            o->noticeAttr()->addObserver(this, Priority, 0, true);
        o->actionAttr()->addObserver(this, Priority, 0, true);
        m_watched.push_back(o);
    }
}

ModifyTreeObserver::~ModifyTreeObserver()
{
    stopObserving();
}

// Sorts a change by attribute and token into recolouring, toggling a system, or anything else,
// which goes to the base class once the model lock is released.
int ModifyTreeObserver::changedNotify(Zy::Observer *changed, Zy::Observer *source)
{
    // A recolouring replaces this observer: it stays until the call returns.
    SmartPtr<ModifyTreeObserver> self(this);
    Zy::AllocMain lock(true);
    auto *attr = dynamic_cast<Zy::Attribute *>(changed);
    Zy::Object *container = attr ? Zy::classCast<Zy::Object>(attr->getLocation()) : nullptr;
    if (!isScanOrFolder(container)) {
        lock.release();
        return Observer::changedNotify(changed, source);
    }
    const int index = attr->getNumber();
    const int token = Obs::valueToken(changed);
    SmartPtr<CAppCorrespondenceView> view = m_view ? m_view->lock() : nullptr;
    // The link can still yield a view that is no longer in the viewer list; such a view is left
    // alone.
    auto inViewerList = [&] { return view && Zy::BaseViewer::getViewerIndex(view.get()) != -1; };
    if ((index == Zy::Object::AttrAction && token == TokenRecolour) ||
        (index == Zy::Object::AttrNotice && (token == TokenFolderRecolour1 || token == TokenFolderRecolour2))) {
        // If the thread already held the model lock, giving back this one would leave the outer
        // one held during the recolouring, so the notice goes to the execution thread instead.
        if (Zy::isModelLockNested()) {
            Obs::repostToExecutionThread(changed, this, source, __LINE__);
            return Done;
        }
        if (inViewerList()) {
            Zy::ReleaseAllocMain released(lock);
            view->colorByRegistrationSystem();
        }
        return Done;
    }
    if (index == Zy::Object::AttrAction && token == TokenToggle) {
        // The system is the changed scan or folder, which carries its own
        // placement; anything else is no system and the notice is ignored
        // (a null system would make the view include some other one).
        SmartPtr<Zy::Object> system(Zy::isPlacedObject(container) ? container : nullptr);
        if (!system || !inViewerList())
            return Done;
        Z3::OglViewer *ogl = view->getOglViewer();
        // A nested model lock sends the toggle on as well, except when this thread already has the
        // viewer locked: then it runs right here.
        if (!Z3::AllocPlova::isViewerLockedByCallingThread(ogl) && Zy::isModelLockNested()) {
            Obs::repostToExecutionThread(changed, this, source, __LINE__);
            return Done;
        }
        // excludeSystem and includeSystem lock the viewer before the model, so the model lock must
        // be off first; system keeps the object alive meanwhile.
        Zy::ReleaseAllocMain released(lock);
        // keepPrevious is true so that including one system hides no other, and notify is false so
        // that it writes nothing to the action attribute watched here.
        if (view->isExcluded(system))
            view->includeSystem(true, false, system);
        else
            view->excludeSystem(system);
        return Done;
    }
    lock.release();
    return Observer::changedNotify(changed, source);
}
