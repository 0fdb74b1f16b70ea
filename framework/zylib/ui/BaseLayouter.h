#pragma once
// A layout builder: the framework asks the application for one when it needs
// views placed, splits, swaps or replaces its panes, places viewers into
// them and then deletes it. A layouter stands for one pane window; splitting
// a pane hands out layouters for the new panes, which stay owned by the tree
// of the layouter that was asked (callers never delete them and never use
// them after the root is gone).
//
// Failures are not thrown: a layouter records them and the root reports
// them when it is deleted. Layouters carry no reference count; they are held
// by plain owning pointers (BaseLayouter::Ptr) and live on the
// user-interface thread.
#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include <array>
#include <memory>
#include <utility>

class QWidget;

namespace Zyv4m8p0i23502t0 {

class ZyClass;
class Object;
class TreeObject;
class PtSetObject;
class Picture;
class BaseViewer;
class Base2dViewer;
class Base3dViewer;

class BaseLayouter {
public:
    using Ptr = std::unique_ptr<BaseLayouter>;
    // Left and right (columns) or top and bottom (rows).
    using Pair = std::pair<BaseLayouter *, BaseLayouter *>;
    // Top-left, top-right, bottom-right, bottom-left.
    using Quad = std::array<BaseLayouter *, 4>;

    BaseLayouter() = default;
    virtual ~BaseLayouter();
    BaseLayouter(const BaseLayouter &) = delete;
    BaseLayouter &operator=(const BaseLayouter &) = delete;

    // The record "BaseLayouter"; a layouter cannot be created by name.
    static ZyClass *Class();
    virtual ZyClass *getClassType() const;
    bool isKindOf(const ZyClass *cls) const;

    // ---- the pane
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    // The layouter of the pane that holds the viewer's window (made on
    // demand, owned by this tree), or null.
    virtual BaseLayouter *layouterOf(BaseViewer *viewer) = 0;
    // Splits the pane: the old pane keeps its window and goes right (w >= 0)
    // or left (w < 0) with the ideal width |w|; the same with h for rows
    // (bottom for h >= 0). All null when the split could not be made.
    virtual Pair splitColumns(int w) = 0;
    virtual Pair splitRows(int h) = 0;
    virtual Quad splitGrid(int w, int h) = 0;
    // `other` (a pane below this one) takes this pane's place; everything
    // else inside this pane is destroyed.
    virtual bool replaceBy(BaseLayouter *other) = 0;
    // The two panes exchange places, sizes and ids.
    virtual bool swapWith(BaseLayouter *other) = 0;
    // replaceBy when one pane lies inside the other, else swapWith.
    virtual bool exchangeWith(BaseLayouter *other) = 0;

    // ---- viewers created in the pane (each answers its viewer or null)
    virtual BaseViewer *createViewTree(const SmartPtr<Object> &obj, const SmartPtr<TreeObject> &tree) = 0;
    virtual Base2dViewer *createView2d(const SmartPtr<PtSetObject> &scan) = 0;
    virtual Base2dViewer *createViewImg(const SmartPtr<Picture> &picture) = 0;
    virtual Base3dViewer *createView3d(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2, int role) = 0;
    virtual Base3dViewer *createView3dTomograph(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2) = 0;
    virtual Base3dViewer *createLayoutXY(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2) = 0;
    virtual Base3dViewer *createLayoutXYExt(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2) = 0;
    virtual Base3dViewer *createCorrespondenceView(const SmartPtr<Object> &obj) = 0;
    virtual Base3dViewer *createOverviewMap(Base3dViewer *followed) = 0;
    virtual Base3dViewer *createImage3d(const SmartPtr<PtSetObject> &scan) = 0;
    virtual BaseViewer *createViewWeb(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2, int role) = 0;
    virtual BaseViewer *createViewSiteSelection(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2,
                                                int role) = 0;
    virtual BaseViewer *createViewScannerGui(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2,
                                             int role) = 0;

    // ---- the same, answering the view's window
    virtual QWidget *placeViewTree(const SmartPtr<Object> &obj, const SmartPtr<TreeObject> &tree) = 0;
    virtual QWidget *placeView2d(const SmartPtr<PtSetObject> &scan) = 0;
    virtual QWidget *placeViewImg(const SmartPtr<Picture> &picture) = 0;
    virtual QWidget *placeView3d(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2, int role) = 0;
    virtual QWidget *placeView3dTomograph(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2) = 0;
    virtual QWidget *placeLayoutXY(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2) = 0;
    virtual QWidget *placeLayoutXYExt(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2) = 0;
    virtual QWidget *placeCorrespondenceView(const SmartPtr<Object> &obj) = 0;
    virtual QWidget *placeOverviewMap(Base3dViewer *followed) = 0;
    virtual QWidget *placeImage3d(const SmartPtr<PtSetObject> &scan) = 0;
    virtual QWidget *placeViewWeb(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2, int role) = 0;
    virtual QWidget *placeViewSiteSelection(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2,
                                            int role) = 0;
    virtual QWidget *placeViewScannerGui(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2, int role) = 0;
};

} // namespace Zyv4m8p0i23502t0
