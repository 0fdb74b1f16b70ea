/*
 * Maintains the tree of display nodes and walks it. Parents own children through shared pointers,
 * while children point back with a raw pointer that is set and cleared together with list
 * membership. Edits climb these back pointers to notify the root, and the same chain yields world
 * transformations. A traversal carries the accumulated matrix down and lets a visitor decide at
 * each node whether to descend.
 */
#include "_3Object.h"
#include "_3Root.h"

#include <algorithm>

namespace Zy3dv4m8p0i23502t0 {

_3Object::~_3Object()
{
    // Children may outlive this node through other references, so their back pointers must not
    // dangle.
    for (auto &c : m_children)
        c->m_parent = nullptr;
}

void _3Object::setVisible(bool visible)
{
    if (m_visible != visible) {
        m_visible = visible;
        changed();
    }
}

void _3Object::setVisibilityFlag(bool on)
{
    if (m_ownVisible != on) {
        m_ownVisible = on;
        changed();
    }
}

void _3Object::addChild(const Ptr &child)
{
    insertChild(m_children.size(), child);
}

void _3Object::insertChild(size_t index, const Ptr &child)
{
    if (!child || child.get() == this)
        return;
    // `child` may be an element of the old parent's list, which rmChild erases.
    Ptr keep = child;
    // Detaching first keeps a node in one list at most. Within the same parent, the index counts
    // after removal: moving A to 2 in A,B,C gives B,C,A.
    if (keep->m_parent)
        keep->m_parent->rmChild(keep.get());
    keep->m_parent = this;
    m_children.insert(m_children.begin() + std::ptrdiff_t(std::min(index, m_children.size())), std::move(keep));
    changed();
}

bool _3Object::rmChild(const _3Object *child)
{
    auto it = std::find_if(m_children.begin(), m_children.end(), [&](const Ptr &p) { return p.get() == child; });
    if (it == m_children.end())
        return false;
    (*it)->m_parent = nullptr;
    // May destroy the child, so its parent pointer is cleared beforehand.
    m_children.erase(it);
    changed();
    return true;
}

void _3Object::rmAllChildren()
{
    for (auto &c : m_children)
        c->m_parent = nullptr;
    m_children.clear();
    changed();
}

_3Root *_3Object::find3Root()
{
    _3Object *n = this;
    while (n->m_parent)
        n = n->m_parent;
    // Null when the topmost node is not a _3Root, as in a detached subtree.
    return dynamic_cast<_3Root *>(n);
}

Mat4d _3Object::trafoToWorld() const
{
    Mat4d m = Mat4d::Identity();
    // Climbing multiplies from the left, so a node's own transformation applies first and its
    // topmost ancestor's last.
    for (const _3Object *n = this; n; n = n->m_parent)
        m = n->trafoOut() * m;
    return m;
}

bool _3Object::getDTrafoIn(Mat4d &m) const
{
    // The matrix is written even when the result is false, meaning identity.
    m = trafoOut();
    return !m.isIdentity();
}

Box3d _3Object::getTotalBBox() const
{
    // The box is in this node's inner frame; each visible child's box is brought there by that
    // child's transformation.
    Box3d box = getBBox();
    for (const auto &c : m_children)
        if (c->isVisible())
            box.extend(c->getTotalBBox().transformed(c->trafoOut()));
    return box;
}

void _3Object::traverseVisitor(_3Visitor &visitor, int mode)
{
    traverse(visitor, mode, trafoToWorld());
}

void _3Object::traverse(_3Visitor &v, int mode, const Mat4d &toWorld)
{
    // Mode 2 also visits hidden nodes; otherwise a hidden node cuts off its subtree.
    if (mode != 2 && !m_visible)
        return;
    // A refused node gets neither its children visited nor a leave() call.
    if (!v.enter(*this, toWorld))
        return;
    for (size_t i = 0; i < m_children.size(); ++i) {
        // This reference keeps the child alive if the visitor removes it meanwhile.
        Ptr c = m_children[i];
        c->traverse(v, mode, toWorld * c->trafoOut());
    }
    v.leave(*this);
}

void _3Object::changed()
{
    if (_3Root *root = find3Root())
        root->touch();
}

bool PlovaBoundingBoxVisitor::enter(_3Object &node, const Mat4d &toWorld)
{
    if (!node.isVisible())
        return false;
    if (m_ignoreLabels && dynamic_cast<_3LabelObject *>(&node))
        return false;
    // A cleared flag leaves out only the node's own box; its children still count.
    if (node.getVisibilityFlag())
        m_box.extend(node.getBBox().transformed(toWorld));
    return true;
}

bool Visible3dVisitor::enter(_3Object &node, const Mat4d &)
{
    // Showing hidden nodes needs mode 2, since other modes stop at them before enter() runs.
    node.setVisible(m_visible);
    if (m_flag)
        node.setVisibilityFlag(m_visible);
    return true;
}

} // namespace Zy3dv4m8p0i23502t0
