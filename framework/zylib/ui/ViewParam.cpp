/*
 * Defines the attributes of the two viewpoint records and reopens a view once its record has been
 * read from a workspace. ViewParam::readFrom reads the block, then hands a functor to
 * OpeningWorkspace::queueWhenOpened. That passes it to the delayed-operations queue at once, or
 * holds it in a shared list while a count of running openings is above zero. The destructor that
 * brings the count back to zero queues what was held. When the functor runs, it looks up the scan
 * by name and passes it with the record to the application interface.
 */
#include "ViewParam.h"

#include <zylib/app/AppInterface.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/VisibilityManager.h>

#include <mutex>
#include <vector>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(BaseViewParam, AttrContainer, u"BaseViewParam")
ZY_IMPLEMENT_CLASS(ViewParam, Object, u"ViewParam")

void BaseViewParam::initAttributes()
{
    define<IntAttr>(AttrViewerType, String(u"ViewerType"));
    define<Vec3Attr>(AttrPosition, String(u"Position"));
    define<Vec3Attr>(AttrDirection, String(u"Direction"));
    define<DoubleAttr>(AttrFieldOfView, String(u"FieldOfView"));
    define<IntAttr>(AttrFollowFlags, String(u"FollowFlags"));
    define<IntAttr>(AttrFollowValue, String(u"FollowValue"));
}

int BaseViewParam::viewerType() const
{
    // This and the getters below answer zero or an empty value when the attribute is missing, so
    // callers need no check of their own.
    const auto *a = attr<IntAttr>(AttrViewerType);
    return a ? a->getValue() : 0;
}

Vec3r BaseViewParam::position() const
{
    const auto *a = attr<Vec3Attr>(AttrPosition);
    return a ? a->getValue() : Vec3r();
}

Vec3r BaseViewParam::direction() const
{
    const auto *a = attr<Vec3Attr>(AttrDirection);
    return a ? a->getValue() : Vec3r();
}

double BaseViewParam::fieldOfView() const
{
    const auto *a = attr<DoubleAttr>(AttrFieldOfView);
    return a ? a->getValue() : 0.0;
}

void ViewParam::initAttributes()
{
    Object::initAttributes();
    define<StringAttr>(AttrScanName, String(u"Scan"));
    define<IntAttr>(AttrWidth, String(u"Width"));
    define<IntAttr>(AttrHeight, String(u"Height"));
    define<IntAttr>(AttrLeft, String(u"Left"));
    define<IntAttr>(AttrTop, String(u"Top"));
    // 3 is ShowMaximized, so an entry that carries no show command opens maximized.
    define<IntAttr>(AttrShowCommand, String(u"ShowCommand"))->storeValue(3);
    define<IntAttr>(AttrMinX, String(u"MinX"));
    define<IntAttr>(AttrMinY, String(u"MinY"));
    define<IntAttr>(AttrActive, String(u"Active"));
}

int ViewParam::intValue(int number) const
{
    const auto *a = attr<IntAttr>(number);
    return a ? a->getValue() : 0;
}

String ViewParam::scanName() const
{
    const auto *a = attr<StringAttr>(AttrScanName);
    return a ? a->getValue() : String();
}

namespace {

// The first scan of the current workspace named `name` (case ignored).
SmartPtr<PtSetObject> findScanNamed(const String &name)
{
    RootObject *root = Models::instance()->theRoot();
    // An empty name finds nothing, so a record without a scan name cannot pick up an unnamed scan.
    if (!root || name.isEmpty())
        return nullptr;
    struct Find : GeneralVisitor<Object *> {
        String name;
        SmartPtr<PtSetObject> found;
        int visit(Object *o) override
        {
            // A name that differs only in case still matches. A match that is no PtSetObject gives
            // 0, just like a mismatch.
            if (o->getName().compareIgnoreCase(name) != 0)
                return 0;
            found = classCast<PtSetObject>(o);
            return found ? 1 : 0;
        }
    } find;
    find.name = name;
    root->classTypeVisitor(PtSetObject::Class(), find);
    return find.found;
}

// The reopenings held while a workspace is being opened.
struct HeldReopenings {
    std::mutex mutex;
    int openings = 0;
    std::vector<SmartPtr<GenericFunctor>> held;
};

// A function-local static is built on first use, in a thread-safe way, and shared by all openings.
HeldReopenings &heldReopenings()
{
    static HeldReopenings h;
    return h;
}

} // namespace

void ViewParam::OpeningWorkspace::queueWhenOpened(const SmartPtr<GenericFunctor> &reopen)
{
    HeldReopenings &h = heldReopenings();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        // Count and list are tested and changed under one mutex, so a functor cannot slip into the
        // list just after the last opening has emptied it.
        if (h.openings > 0) {
            h.held.push_back(reopen);
            return;
        }
    }
    // Reached with the mutex released, so the queue is never called while it is held.
    getDelayedOperations().delayOperation(reopen, false, "ViewParam", __LINE__);
}

ViewParam::OpeningWorkspace::OpeningWorkspace()
{
    HeldReopenings &h = heldReopenings();
    std::lock_guard<std::mutex> lock(h.mutex);
    ++h.openings;
}

ViewParam::OpeningWorkspace::~OpeningWorkspace()
{
    HeldReopenings &h = heldReopenings();
    std::vector<SmartPtr<GenericFunctor>> released;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        // With two nested openings the count goes from 2 to 1 here and the held work stays. The
        // outer one takes it from 1 to 0 and releases it.
        if (--h.openings > 0)
            return;
        // The list is moved to a local one so that the loop below can run without the mutex. The
        // reopenings keep the order in which they were read.
        released.swap(h.held);
    }
    for (const SmartPtr<GenericFunctor> &reopen : released)
        getDelayedOperations().delayOperation(reopen, false, "ViewParam", __LINE__);
}

int ViewParam::readFrom(std::istream &in, ReadContextBase *ctx)
{
    // Made by class name: the attributes, and the visibility settings the
    // entry may hold, are there before the block is read.
    init();
    // A record that already has its visibility settings keeps them; a second manager would replace
    // them.
    if (!getField(FieldVisibility)) {
        SmartPtr<VisibilityManager> vis(new VisibilityManager);
        setField(FieldVisibility, vis.get());
    }
    const int r = Object::readFrom(in, ctx);
    // A failed read reopens nothing, and the caller gets the unfiltered result code.
    if (filterErrorCode(r) != 0 || !AppInterface::the())
        return r;
    // The functor holds this reference, so the record lives until the queue has run it, even if
    // its workspace lets go earlier.
    SmartPtr<ViewParam> self(this);
    OpeningWorkspace::queueWhenOpened(makeFunctor([self] {
        // Asked again because the functor runs later, when the interface may be gone.
        AppInterface *app = AppInterface::the();
        if (!app)
            return;
        SmartPtr<PtSetObject> scan;
        {
            // The lock covers only the search and ends with this block, before restoreView2d is
            // called. The smart pointer holds the scan from then on.
            AllocMain lock(true);
            scan = findScanNamed(self->scanName());
        }
        if (scan)
            app->restoreView2d(scan, self.get());
    }));
    return r;
}

} // namespace Zyv4m8p0i23502t0
