/*
 * Tells which tree objects count as units of a registration, collects them below a folder, and
 * groups or ungroups them. Both collectors let a collected scan or scan folder hide its contents:
 * the recursive one stops descending there, while the visitor is handed objects singly and has to
 * look through their parents. Ungrouping multiplies the folder's placement into each child before
 * moving it, whereas a new group starts at identity and needs no such step.
 */
#include <zylib/storage/RegistrationFolder.h>

#include <zylib/model/AttrStrings.h>
#include <zylib/model/Transform.h>
#include <zylib/storage/PtSetObject.h>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

bool isRegistrationSystem(const Object *obj)
{
    return obj && (obj->isKindOf(PtSetObject::Class()) || obj->isKindOf(PtSetFolder::Class()));
}

bool isPlacedObject(const Object *obj)
{
    return obj && (isRegistrationSystem(obj) || obj->isKindOf(Transform::Class()));
}

bool liesInRegistrationScope(const Object *obj)
{
    for (const Object *o = obj; o; o = o->getParent())
        if (o->isInRegistrationScope() || o->isKindOf(PtSetFolder::Class()))
            return true;
    return false;
}

RegistrationFolderInterface RegistrationFolderInterface::create(const SmartPtr<Object> &obj)
{
    RegistrationFolderInterface r;
    if (obj && obj->isKindOf(PtSetFolder::Class()))
        r.m_folder = obj;
    return r;
}

bool RegistrationFolderInterface::isCluster() const
{
    if (!m_folder)
        return false;
    // The search starts above the folder, which is a scan folder itself, and passes over plain
    // objects on the way up.
    for (const Object *p = m_folder->getParent(); p; p = p->getParent())
        if (p->isKindOf(PtSetFolder::Class()))
            return true;
    return false;
}

bool RegistrationFolderInterface::isReferenceFolderSupported() const
{
    return m_folder && !isCluster() && collectSystems().size() >= 2;
}

namespace {

// What CollectRegistrationSystems(false, 1, any) finds, without walking
// the contents of the systems (a scan's targets and points, a cluster's
// scans): a folder of a thousand scans is searched and placed often.
void collectBelow(const Object *obj, std::vector<SmartPtr<Object>> &out)
{
    for (const SmartPtr<Object> &c : obj->children()) {
        if (isRegistrationSystem(c.get()))
            out.push_back(c); // its contents move with it
        else
            collectBelow(c.get(), out);
    }
}

} // namespace

std::vector<SmartPtr<Object>> RegistrationFolderInterface::collectSystems() const
{
    std::vector<SmartPtr<Object>> out;
    if (m_folder)
        collectBelow(m_folder.get(), out);
    return out;
}

int CollectRegistrationSystems::visit(Object *obj)
{
    if (!obj)
        return VisitContinue;
    // The first object handed in stays the start, so a visitor serves one walk. Parents must be
    // visited before their contents, because the loop below looks for parents already in the list.
    if (!m_start)
        m_start = obj;
    const auto collected = [this](const Object *o) {
        return std::any_of(m_list.begin(), m_list.end(), [o](const SmartPtr<Object> &s) { return s.get() == o; });
    };
    if (obj == m_start) {
        if (m_includeStart && isRegistrationSystem(obj) && m_min <= 0)
            m_list.emplace_back(obj);
        return VisitContinue;
    }
    if (!isRegistrationSystem(obj))
        return VisitContinue;
    unsigned depth = 1;
    for (const Object *o = obj->getParent(); o && o != m_start; o = o->getParent()) {
        if (collected(o))
            return VisitContinue; // a cluster's contents move with it
        ++depth;
    }
    // The loop stops short of the start, so that is tested here. A system refused for its depth
    // hides nothing: with minimum 2 and no upper bound, a cluster at depth 1 is passed over and a
    // scan directly in it, at depth 2, is collected.
    if (collected(m_start) || int(depth) < m_min || depth > m_max)
        return VisitContinue;
    m_list.emplace_back(obj);
    return VisitContinue;
}

// ---- grouping

SmartPtr<PtSetFolder> PtSetFolder::createSubFolder(const std::vector<SmartPtr<Object>> &objects, bool uniqueName,
                                                   bool notify)
{
    // Children only, each once, in this folder's order.
    std::vector<SmartPtr<Object>> moving;
    // Asked for c, a, c and a stranger, a folder holding a, b, c moves a, c.
    for (const SmartPtr<Object> &c : children())
        if (std::any_of(objects.begin(), objects.end(), [&](const SmartPtr<Object> &o) { return o == c; }))
            moving.push_back(c);
    if (moving.empty())
        return {};
    const String base(u"Cluster 1");
    SmartPtr<PtSetFolder> cluster(new PtSetFolder(uniqueName ? makeUniqueChildName(base) : base));
    addChild(cluster.get());
    for (const SmartPtr<Object> &o : moving)
        cluster->addChild(o.get());
    if (notify)
        postNotice(AttrStrings::ChildrenChanged);
    return cluster;
}

bool PtSetFolder::moveChildrenToParentFolder(bool notify)
{
    Object *parent = getParent();
    if (!parent)
        return false;
    Mat4d<double> placement = Mat4d<double>::identity();
    getLocalTrafo(placement);
    // A copy, because each addChild below takes an object out of this folder's own list.
    const std::vector<SmartPtr<Object>> moving = children();
    for (const SmartPtr<Object> &o : moving) {
        Mat4d<double> own = Mat4d<double>::identity();
        o->getLocalTrafo(own);
        // The child's own placement applies first, then the folder's: a child at (1, 0, 0) in a
        // folder that turns x to y and shifts by (10, 0, 0) ends at (10, 1, 0).
        Mat4d<double>::multiply(own, own, placement);
        o->setLocalTrafo(own); // refused by objects placed by their parents alone
        parent->addChild(o.get(), Object::MakeNameUnique);
    }
    if (notify)
        parent->postNotice(AttrStrings::ChildrenChanged);
    return true;
}

} // namespace Zyv4m8p0i23502t0
