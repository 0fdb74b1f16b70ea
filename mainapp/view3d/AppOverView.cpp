#include <QWidget>

#include "view3d/AppOverView.h"

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;

ZY_IMPLEMENT_CLASS(CAppOverView, CApp3dView, u"CAppOverView")

// Asks the overview for a frame when the followed camera moves.
class CAppOverView::Follower : public Z3::CameraObserver {
public:
    explicit Follower(std::weak_ptr<Z3::OglViewer> overview) : m_overview(std::move(overview)) {}
    void cameraChanged(Z3::Camera *) override
    {
        if (std::shared_ptr<Z3::OglViewer> v = m_overview.lock())
            v->update(false);
    }

private:
    std::weak_ptr<Z3::OglViewer> m_overview;
};

CAppOverView::CAppOverView() : CApp3dView(TypeOverviewMap)
{
    setViewerRole(RoleOverviewMap);
}

CAppOverView::~CAppOverView()
{
    stopFollowing();
}

void CAppOverView::stopFollowing()
{
    if (m_follower)
        if (std::shared_ptr<Z3::OglViewer> v = m_followedViewer.lock())
            v->rmCameraObserver(m_follower.get());
    m_follower.reset();
    m_followedViewer.reset();
    m_followed = nullptr;
}

void CAppOverView::followViewer(CApp3dView *view)
{
    stopFollowing();
    setObject(nullptr);
    if (!view)
        return;
    m_followed = view;
    if (std::shared_ptr<Z3::OglViewer> followed = view->sharedOglViewer()) {
        m_followedViewer = followed;
        m_follower = std::make_unique<Follower>(sharedOglViewer());
        followed->addCameraObserver(m_follower.get());
    }
    setObject(view->getObject());
    if (Z3::OglViewer *own = getOglViewer())
        own->setGapFillingPostProcessingEnabled(false);
    initTopView();
}

void CAppOverView::destroyWindow()
{
    stopFollowing();
    CApp3dView::destroyWindow();
}
