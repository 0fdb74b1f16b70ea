/*
 * Ties a view to the object that holds its visibility settings, and gives the 2-D views their
 * point set, zoom and turn helpers. The constructor creates the manager and the destructor
 * detaches it; both go through setVisibilityManager, which alone writes the slot and keeps the
 * host link matched to it.
 */
#include "CanvasViewer.h"

#include "DlgVisibilityCtrl.h"
#include "VisibilityManager.h"

#include "View2dGeometry.h"

#include <zylib/scan/PointSet.h>

#include <QWidget>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(CanvasViewer, BaseViewer, u"CanvasViewer")
ZY_IMPLEMENT_CLASS(Base2dViewer, CanvasViewer, u"Base2dViewer")
ZY_IMPLEMENT_CLASS(Base3dViewer, CanvasViewer, u"Base3dViewer")

CanvasViewer::CanvasViewer(int type, int role) : BaseViewer(type, role)
{
    updateVisibilityManager();
}

CanvasViewer::~CanvasViewer()
{
    setVisibilityManager(nullptr);
}

VisibilityManager *CanvasViewer::getVisibilityManager() const
{
    // The slot is typed as BaseNode, but only setVisibilityManager fills it, which makes the
    // static downcast valid.
    return static_cast<VisibilityManager *>(m_visibility.get());
}

VisibilityManager *CanvasViewer::updateVisibilityManager()
{
    if (!m_visibility) {
        auto *vm = new VisibilityManager;
        setVisibilityManager(vm);
    }
    return getVisibilityManager();
}

void CanvasViewer::setVisibilityManager(VisibilityManager *vm)
{
    // Runs before the assignment, which may drop the last reference to the old manager. A manager
    // that is hosted by another view by now keeps that host.
    if (VisibilityManager *old = getVisibilityManager(); old && old != vm && old->getHost() == this)
        old->rmHost();
    m_visibility = vm;
    if (vm)
        vm->setHost(this);
}

bool CanvasViewer::showVisibilityDlg()
{
    VisibilityManager *vm = getVisibilityManager();
    QWidget *w = getWindow();
    if (!vm || !w)
        return false;
    DlgVisibilityCtrl::showFor(vm, w, getViewerName());
    return true;
}

Base2dViewer::Base2dViewer(int role) : CanvasViewer(Type2d, role) {}

Base2dViewer::~Base2dViewer() = default;

void Base2dViewer::informNewModel(const SmartPtr<PointSet> &pointSet)
{
    m_pointSet = pointSet.get();
}

PointSet *Base2dViewer::getPointSet() const
{
    return static_cast<PointSet *>(m_pointSet.get());
}

ScanDataInterf *Base2dViewer::getScanDataInterf() const
{
    PointSet *points = getPointSet();
    return points ? points->getScanDataInterf() : nullptr;
}

double Base2dViewer::getZoomStep() const
{
    return View2dGeometry::defaultZoomStep();
}

void Base2dViewer::setCenterAndZoom(int col, int row, double factor)
{
    // Written as a negation so that NaN, which fails every comparison, also takes the one-step
    // zoom.
    if (!(factor > 0))
        factor = getZoomFactor() * getZoomStep();
    zoomAt(QPointF(col, row), factor);
}

void Base2dViewer::setOrientation(int quarterTurns)
{
    // The remainder of a negative number is negative in C++, hence the added 4: -1 gives -1, then
    // 3, and stays 3; 5 gives 1, then 5, then 1.
    m_orientation = ((quarterTurns % 4) + 4) % 4;
}

Base3dViewer::Base3dViewer(int type, int role) : CanvasViewer(type, role) {}

} // namespace Zyv4m8p0i23502t0
