/*
 * Keeps the live frames in one list, which the constructor joins and the destructor leaves, and
 * answers searches by walking it. A frame stores no viewers: it asks BaseViewer for those inside
 * getFrameWindow() at each call, so the answers follow the widgets as they stand. The list has no
 * lock and relies on its callers sharing one thread.
 */
#include "BaseFrame.h"

#include <zylib/model/ResultCodes.h>
#include <zylib/ui/BaseViewer.h>

#include <zybase/Module.h>
#include <zybase/ZyClass.h>

#include <QWidget>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

namespace {

std::vector<BaseFrame *> &frames()
{
    // Never destroyed: frames may go during exit.
    static auto *list = new std::vector<BaseFrame *>;
    return *list;
}

} // namespace

// The frame is listed before the derived constructor has run, while getFrameWindow() is still
// pure; the list must not be searched by window until then.
BaseFrame::BaseFrame()
{
    frames().push_back(this);
}

BaseFrame::~BaseFrame()
{
    auto &f = frames();
    f.erase(std::remove(f.begin(), f.end(), this), f.end());
}

ZyClass *BaseFrame::Class()
{
    static ZyClass record(u"BaseFrame", nullptr, getResourceModule());
    return &record;
}

ZyClass *BaseFrame::getClassType() const
{
    return Class();
}

std::vector<BaseViewer *> BaseFrame::getViewerList() const
{
    return BaseViewer::getViewerList(getFrameWindow());
}

Object *BaseFrame::getObject() const
{
    for (BaseViewer *v : getViewerList())
        if (Object *o = v->getObject())
            return o;
    return nullptr;
}

bool BaseFrame::ownsViewerWindow(const QWidget *w) const
{
    if (!w)
        return false;
    const auto viewers = getViewerList();
    return std::any_of(viewers.begin(), viewers.end(), [w](BaseViewer *v) { return v->getWindow() == w; });
}

void BaseFrame::activateFrame(int show)
{
    (void)show;
    if (QWidget *w = getFrameWindow()) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

int BaseFrame::locate(Object *obj, int viewerType)
{
    if (!obj)
        return RC_MISSING_ARGUMENT;
    // Each viewer is asked with its own type, and one that cannot locate the object is passed over
    // for the next.
    for (BaseViewer *v : getViewerList())
        if ((viewerType <= 0 || v->getViewerType() == viewerType) && v->locate(obj, v->getViewerType()))
            return RC_OK;
    return RC_OTHER_LAYOUT;
}

std::vector<BaseFrame *> BaseFrame::getFrameList(const Object *obj, int type, int role)
{
    std::vector<BaseFrame *> out;
    // Without this shortcut a frame that has no viewers would be missing from an unrestricted
    // list, since the loop below adds a frame only through a viewer.
    const bool any = !obj && type <= 0 && role <= 0;
    for (BaseFrame *f : frames()) {
        if (any) {
            out.push_back(f);
            continue;
        }
        for (BaseViewer *v : f->getViewerList()) {
            if ((type <= 0 || v->getViewerType() == type) && (role <= 0 || v->getViewerRole() == role) &&
                (!obj || v->getObject() == obj)) {
                out.push_back(f);
                // Stops at the first match so that a frame with two fitting viewers is listed
                // once.
                break;
            }
        }
    }
    return out;
}

BaseFrame *BaseFrame::getFrameOf(const QWidget *w)
{
    // Goes outward from `w`, so with nested frames the innermost one is found.
    for (const QWidget *p = w; p; p = p->parentWidget())
        for (BaseFrame *f : frames())
            if (f->getFrameWindow() == p)
                return f;
    return nullptr;
}

} // namespace Zyv4m8p0i23502t0
