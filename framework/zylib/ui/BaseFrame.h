#pragma once
// A frame of the workspace area (a tab or window holding one layout of
// viewers). Frames list themselves in one process-wide list in creation
// order; the open operations search it for a frame that already shows an
// object, and a frame hands out a layouter for its layout.
//
// The framework part of a window class: the window class derives from its
// toolkit base and from BaseFrame and answers its own window. Frames and
// their list belong to the user-interface thread.
#include <zylib/ui/BaseLayouter.h>

#include <vector>

class QWidget;

namespace Zyv4m8p0i23502t0 {

class BaseFrame {
public:
    BaseFrame();
    virtual ~BaseFrame();
    BaseFrame(const BaseFrame &) = delete;
    BaseFrame &operator=(const BaseFrame &) = delete;

    // The record "BaseFrame"; frames are not created by name.
    static ZyClass *Class();
    virtual ZyClass *getClassType() const;

    // The frame's own window.
    virtual QWidget *getFrameWindow() const = 0;
    // Viewers whose windows lie in the frame's window, in the viewer list's order.
    std::vector<BaseViewer *> getViewerList() const;
    // The object the frame shows: that of its first viewer showing one.
    virtual Object *getObject() const;
    // True when `w` is the window of one of the frame's viewers.
    virtual bool ownsViewerWindow(const QWidget *w) const;
    // A layouter for the frame's layout, owned by the caller; null when the
    // frame has none to give.
    virtual BaseLayouter::Ptr createLayouter() { return nullptr; }
    // Brings the frame to the front and activates it (`show` -1: as it is).
    virtual void activateFrame(int show = -1);
    // Brings `obj` into view in the first of the frame's viewers (of
    // `viewerType`; 0: any) that shows it. Answers a result code: 0 when one
    // did, RC_MISSING_ARGUMENT for no object, RC_OTHER_LAYOUT when none of
    // the frame's viewers shows it.
    virtual int locate(Object *obj, int viewerType);

    // Frames in creation order, those with a viewer of `type` and `role`
    // showing `obj` (0 or negative type or role, and a null object, match any;
    // all frames when nothing is restricted).
    static std::vector<BaseFrame *> getFrameList(const Object *obj = nullptr, int type = 0, int role = 0);
    // The frame whose window is `w` or holds it, or null.
    static BaseFrame *getFrameOf(const QWidget *w);
};

} // namespace Zyv4m8p0i23502t0
