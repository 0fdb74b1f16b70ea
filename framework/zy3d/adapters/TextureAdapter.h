#pragma once
// The texture tool's choices kept with the workspace: a model object's
// TextureSettings child as a texture descriptor, and back.
#include <zy3d/_3Root.h>
#include <zy3d/_3TextureDescriptor.h>
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {
class TextureSettings;
} // namespace Zyv4m8p0i23502t0

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

ZY3D_EXPORT _3TextureDescriptor toTextureDescriptor(const Zy::TextureSettings &settings);

// Keeps the descriptor with the object (own colours: none kept), so the
// workspace's file holds it. The caller holds the model lock.
ZY3D_EXPORT void storeTextureDescriptor(Zy::Object &object, const _3TextureDescriptor &d);

// Applies the texture descriptors kept in a workspace (its TextureSettings
// objects) to the display nodes of their objects in `root`. A 3-D view runs
// it over the whole workspace of what it shows, after its nodes are made;
// objects without a node here are passed over. Caller holds the viewer's
// render write lock and the model lock.
class ZY3D_EXPORT TextureDescriptorVisitor : public Zy::GeneralVisitor<const Zy::Object *> {
public:
    explicit TextureDescriptorVisitor(_3Root &root) : m_root(root) {}
    int visit(const Zy::Object *obj) override;
    // How many objects had a node here.
    int numApplied() const { return m_applied; }

private:
    _3Root &m_root;
    int m_applied = 0;
};

} // namespace Zy3dv4m8p0i23502t0
