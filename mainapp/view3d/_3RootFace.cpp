/*
 * Keeps one attribute container per display root, so that observers can follow a root's changes
 * without the root knowing them. Lookups go through a mutex-guarded table keyed by the root's
 * address, which builds a face on first request. Changing the projection writes the root first and
 * the attribute second, so an observer that asks back already reads the new state.
 */
#include "view3d/_3RootFace.h"

#include <zylib/model/Attr.h>
#include <zylib/model/AttrStrings.h>

#include <map>
#include <mutex>

namespace Zy3dv4m8p0i23502t0 {

namespace {
std::mutex g_mutex;
// Faces by root; an entry goes once its root has gone.
std::map<const _3Root *, std::pair<std::weak_ptr<_3Root>, Zy::SmartPtr<_3RootFace>>> g_faces;
} // namespace

_3RootFace::_3RootFace(const std::shared_ptr<_3Root> &root) : m_root(root)
{
    define<Zy::StringAttr>(AttrAction, Zy::String(u"action"), NotifyContainer | NotPersistent);
    define<Zy::StringAttr>(AttrNotice, Zy::String(u"notice"), NotifyContainer | NotPersistent);
    auto *projection = define<Zy::IntAttr>(AttrProjection, Zy::String(u"projection"), NotifyContainer | NotPersistent);
    projection->storeValue(root && root->isPerspective() ? 1 : 0);
}

Zy::SmartPtr<_3RootFace> _3RootFace::of(const std::shared_ptr<_3Root> &root)
{
    if (!root)
        return {};
    std::lock_guard g(g_mutex);
    // Sweeping before the lookup keeps a new root at a reused address from meeting a dead root's
    // face.
    for (auto it = g_faces.begin(); it != g_faces.end();)
        it = it->second.first.expired() ? g_faces.erase(it) : std::next(it);
    auto &entry = g_faces[root.get()];
    if (!entry.second || entry.first.lock() != root)
        entry = {root, Zy::SmartPtr<_3RootFace>(new _3RootFace(root))};
    return entry.second;
}

void _3RootFace::announceViewPointsChanged()
{
    if (auto *a = attr<Zy::StringAttr>(AttrNotice))
        a->setValue(Zy::AttrStrings::key(Zy::AttrStrings::ViewPointsChanged));
}

void _3RootFace::setProjection(bool perspective)
{
    if (auto r = root())
        r->setPerspective(perspective);
    if (auto *a = attr<Zy::IntAttr>(AttrProjection))
        a->setValue(perspective ? 1 : 0);
}

int _3RootFace::getProjection() const
{
    auto r = root();
    // Answers from the root, not from attribute 5, and gives 0 once the root is gone.
    return r && r->isPerspective() ? 1 : 0;
}

} // namespace Zy3dv4m8p0i23502t0
