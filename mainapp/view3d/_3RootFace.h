#pragma once
// The model face of a display root: the attributes others observe on a
// view's graph, as a framework container. Attribute 2 announces changes
// (set to AttrStrings::ViewPointsChanged, key 117, when the root's view
// points changed: renamed, added, removed); attribute 5 is the projection
// (1 perspective, 0 orthographic) and is kept in step with the root.
#include <zy3d/_3Root.h>
#include <zylib/model/AttrContainer.h>

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

class _3RootFace : public Zy::AttrContainer {
public:
    enum AttrNumber { AttrAction = 1, AttrNotice = 2, AttrProjection = 5 };
    // The face of `root`, made on first use; one per root while it lives.
    static Zy::SmartPtr<_3RootFace> of(const std::shared_ptr<_3Root> &root);
    std::shared_ptr<_3Root> root() const { return m_root.lock(); }

    // Tells the observers of attribute 2 that the view points changed.
    void announceViewPointsChanged();
    // Projection: sets the root's and announces it on attribute 5.
    void setProjection(bool perspective);
    int getProjection() const;

private:
    explicit _3RootFace(const std::shared_ptr<_3Root> &root);
    std::weak_ptr<_3Root> m_root;
};

} // namespace Zy3dv4m8p0i23502t0
