#pragma once
// View parameters: records by which views hand out and take over a
// viewpoint, and by which a workspace remembers its open views.
//
// BaseViewParam is what a viewer answers from getBaseViewParam and takes in
// setBaseViewParam: the viewer type, a position and viewing direction in
// workspace coordinates and the horizontal field of view, plus two numbers
// the trees use to follow another view. ViewParam is the stored form of
// one open view (its scan's name and its frame's placement) written into
// a workspace's "Views" object: an object, so that it is written and read
// as a child there. All are read and written under the model lock.
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

class GenericFunctor;

class BaseViewParam : public AttrContainer {
    ZYLIB_CLASS(BaseViewParam)
public:
    enum AttrNumber {
        AttrViewerType = 1,  // int: the type of the viewer that filled it
        AttrPosition = 2,    // Vec3r: eye position, workspace coordinates
        AttrDirection = 3,   // Vec3r: viewing direction (normalised by the filler)
        AttrFieldOfView = 4, // double: horizontal field of view; 0: none given
        AttrFollowFlags = 5, // int: bits 0 and 1 ask a tree to follow the view
        AttrFollowValue = 6, // int: handed on while following
    };
    BaseViewParam() = default;

    int viewerType() const;
    Vec3r position() const;
    Vec3r direction() const;
    double fieldOfView() const;

protected:
    void initAttributes() override;
};

class ViewParam : public Object {
    ZYLIB_CLASS(ViewParam)
public:
    enum AttrNumber {
        AttrScanName = 4, AttrWidth = 5, AttrHeight = 6, AttrLeft = 7, AttrTop = 8,
        AttrShowCommand = 9, AttrMinX = 10, AttrMinY = 11, AttrActive = 12
    };
    // Field 0 may hold the view's VisibilityManager.
    enum FieldNumber { FieldVisibility = 0 };
    // Show commands of attribute 9.
    enum ShowCommand { ShowNormal = 1, ShowMinimized = 2, ShowMaximized = 3 };
    ViewParam() = default;

    int intValue(int number) const;
    String scanName() const;

    // A view read from a workspace is reopened once the load is over: the
    // user-interface queue then finds the scan by name in the current
    // workspace and hands both to AppInterface::restoreView2d. Reading
    // outside a running application (no interface) reopens nothing.
    int readFrom(std::istream &in, ReadContextBase *ctx) override;

    // Lives while the application opens a workspace, until the workspace is
    // the application's (nested ones count once). The queue may run at any
    // moment of a load (a progress bar lets events through), before the
    // loaded scans are in the current workspace: the views read meanwhile
    // are queued for reopening only when the last one ends.
    class OpeningWorkspace {
    public:
        OpeningWorkspace();
        ~OpeningWorkspace();
        // Queues `work` on the user-interface queue once no workspace is
        // being opened (at once when none is): work that needs the loaded
        // scans in the current workspace, like the views read above.
        static void queueWhenOpened(const SmartPtr<GenericFunctor> &work);
        OpeningWorkspace(const OpeningWorkspace &) = delete;
        OpeningWorkspace &operator=(const OpeningWorkspace &) = delete;
    };

protected:
    void initAttributes() override;
};

} // namespace Zyv4m8p0i23502t0
