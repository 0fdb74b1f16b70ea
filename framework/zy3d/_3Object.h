#pragma once
// Nodes of the display graph. The graph is changed only under the viewer's
// render write lock (AllocPlova); the render thread reads it under the read
// lock just long enough to take a snapshot of what to draw.
#include "Math3d.h"
#include <QColor>
#include <QString>
#include <memory>
#include <vector>

namespace Zy3dv4m8p0i23502t0 {

class _3Object;
class _3Root;

// Visits nodes depth first. Answer false from enter() to skip a subtree.
class ZY3D_EXPORT _3Visitor {
public:
    virtual ~_3Visitor() = default;
    // `toWorld` maps the node's own coordinates into the camera's world frame.
    virtual bool enter(_3Object &node, const Mat4d &toWorld) = 0;
    virtual void leave(_3Object &) {}
};

class ZY3D_EXPORT _3Object : public std::enable_shared_from_this<_3Object> {
public:
    using Ptr = std::shared_ptr<_3Object>;
    virtual ~_3Object();
    virtual const char *className() const { return "_3Object"; }

    QString getName() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // Shown: the node and (when visible themselves) its children.
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    // The visibility flag: whether a shown node draws its own content
    // (points, lines, labels); its children are not affected.
    bool getVisibilityFlag() const { return m_ownVisible; }
    void setVisibilityFlag(bool on);

    // The model object this node shows (opaque to the renderer; matched by
    // identity in _3Root::lookupMatchToObject).
    const void *getCorrespondingZYObject() const { return m_corresponding; }
    void setCorrespondingZYObject(const void *object) { m_corresponding = object; }

    // Children: a node has one parent at a time.
    void addChild(const Ptr &child);
    void insertChild(size_t index, const Ptr &child);
    bool rmChild(const _3Object *child);
    void rmAllChildren();
    const std::vector<Ptr> &children() const { return m_children; }
    _3Object *parent() const { return m_parent; }
    _3Root *find3Root();

    // Transformation from this node's frame to its parent's (identity but for
    // transforms, point sets with a pose and the root).
    virtual Mat4d trafoOut() const { return Mat4d::Identity(); }
    // Transformation from this node's frame into the world frame of the
    // camera (the root's own outgoing transformation included).
    Mat4d trafoToWorld() const;
    // Incoming transformation of a node: maps the frame of what it shows
    // into its outer frame; false when the node has none.
    virtual bool getDTrafoIn(Mat4d &m) const;

    // Own content's box in the node's frame; the total box covers the
    // visible subtree, in the node's frame too.
    virtual Box3d getBBox() const { return {}; }
    Box3d getTotalBBox() const;
    // How many things the node itself draws (a point set with points, a
    // mesh with triangles, lines): 0 for grouping nodes and empty ones.
    virtual int getNumRenderObjects() const { return 0; }

    // mode 1: visible nodes only; mode 2: all nodes.
    void traverseVisitor(_3Visitor &visitor, int mode = 1);

    // Marks the graph as changed so that the viewer draws again.
    void changed();

    // ---- manipulation handles (adapters/_3Manipulator.h)
    // The node's manipulator, made on first use for a transform node (null
    // for other nodes); it is not in the graph until placed there.
    std::shared_ptr<_3Object> getManipulatorCustom();
    // Its id (0 while there is none).
    int getManipulatorID() const;
    // Builds the handles the masks name (ManipulatorMask) in the manipulator,
    // replacing those it had.
    void addManipulatorHandles(unsigned mask1, unsigned mask2);

protected:
    _3Object() = default;

private:
    void traverse(_3Visitor &v, int mode, const Mat4d &toWorld);
    QString m_name;
    bool m_visible = true;
    bool m_ownVisible = true;
    const void *m_corresponding = nullptr;
    std::shared_ptr<_3Object> m_manipulator;
    _3Object *m_parent = nullptr;
    std::vector<Ptr> m_children;
};

// A plain grouping node.
class ZY3D_EXPORT _3Group : public _3Object {
public:
    static std::shared_ptr<_3Group> create() { return std::shared_ptr<_3Group>(new _3Group); }
    const char *className() const override { return "_3Group"; }

protected:
    _3Group() = default;
};

// Box of everything visible below a node, in world coordinates.
class ZY3D_EXPORT PlovaBoundingBoxVisitor : public _3Visitor {
public:
    bool enter(_3Object &node, const Mat4d &toWorld) override;
    const Box3d &getBBox() const { return m_box; }
    // Leaves out labels (their anchors) and what is below them.
    void ignoreLabels(bool on) { m_ignoreLabels = on; }

private:
    Box3d m_box;
    bool m_ignoreLabels = false;
};

// Shows or hides every node of a subtree.
class ZY3D_EXPORT Visible3dVisitor : public _3Visitor {
public:
    explicit Visible3dVisitor(bool visible) : m_visible(visible) {}
    // With `flag` the nodes' visibility flags are set to `visible` too; the
    // last two arguments do not change what it does.
    Visible3dVisitor(bool visible, bool flag, int, unsigned) : m_visible(visible), m_flag(flag) {}
    bool enter(_3Object &node, const Mat4d &) override;

private:
    bool m_visible;
    bool m_flag = false;
};

} // namespace Zy3dv4m8p0i23502t0
