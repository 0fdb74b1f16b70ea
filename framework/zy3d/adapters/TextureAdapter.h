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

// Applies the descriptors kept in the workspace of `shown` to the display
// nodes of their objects in `root` (caller holds the viewer's render write
// lock and the model lock). Answers how many objects had a node here.
ZY3D_EXPORT int applyStoredTextures(_3Root &root, const Zy::Object &shown);

} // namespace Zy3dv4m8p0i23502t0
