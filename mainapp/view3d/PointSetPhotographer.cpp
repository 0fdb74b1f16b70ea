#include "view3d/PointSetPhotographer.h"

#include <QWidget>

#include "view3d/App3dView.h"

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/PtSetAdapter.h>
#include <zylib/model/AllocMain.h>
#include <zylib/storage/PtSetObject.h>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;

PointSetPhotographer::PointSetPhotographer(Zy::Object *obj, int width, int height)
    : m_obj(obj), m_size(std::max(width, 1), std::max(height, 1))
{
}

PointSetPhotographer::~PointSetPhotographer() = default;

namespace {
void collectScans(Zy::Object *obj, std::vector<Zy::SmartPtr<Zy::PtSetObject>> &out)
{
    if (auto *scan = dynamic_cast<Zy::PtSetObject *>(obj)) {
        out.emplace_back(scan);
        return;
    }
    for (const auto &c : obj->children())
        collectScans(c.get(), out);
}
} // namespace

QImage PointSetPhotographer::takePicture()
{
    if (!m_obj)
        return {};
    std::vector<Zy::SmartPtr<Zy::PtSetObject>> scans;
    {
        Zy::AllocMain lock(true);
        collectScans(m_obj.get(), scans);
    }
    // The display nodes read the points under their own lock: built
    // without the model lock.
    Zy::ReleaseAllocMain released;
    std::vector<std::shared_ptr<Z3::_3PointSet>> nodes;
    for (const auto &scan : scans)
        if (auto node = Z3::makePointSetNode(*scan))
            nodes.push_back(node);
    if (nodes.empty())
        return {};

    QWidget host;
    host.resize(m_size);
    Zy::SmartPtr<CApp3dView> view(new CApp3dView);
    view->setOffscreen(true);
    if (!view->create(QRect(QPoint(0, 0), m_size), &host, 0, nullptr))
        return {};
    QImage picture;
    if (Z3::OglViewer *viewer = view->getOglViewer()) {
        viewer->setAnimationTime(0);
        viewer->enableOffscreenRendering(m_size.width(), m_size.height());
        {
            Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
            std::shared_ptr<Z3::_3Root> root = viewer->getRoot();
            for (const auto &node : nodes)
                root->addChild(node);
            // From above, with a margin, so that points on the edges of the
            // scans still fall inside the picture.
            Z3::Box3d box = root->getTotalBBox();
            std::shared_ptr<Z3::Camera> cam = root->getCamera();
            if (cam && box.isValid()) {
                const Z3::Vec3d margin = (box.size() * 0.1).cwiseMax(Z3::Vec3d(0.01, 0.01, 0.01));
                box.extend(box.max + margin);
                box.extend(box.min - margin);
                cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
                cam->fitToBox(box);
            }
        }
        view->redraw();
        if (!viewer->grabFrame(picture))
            picture = QImage();
    }
    view->destroyWindow();
    return picture;
}
