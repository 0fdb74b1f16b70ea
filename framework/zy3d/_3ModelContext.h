#pragma once
// Settings of the 3-D display shared by all viewers of the program.
#include "OglViewer.h"
#include "_3TextureDescriptor.h"
#include <array>
#include <map>
#include <mutex>

namespace Zy3dv4m8p0i23502t0 {

class ZY3D_EXPORT _3ModelContext {
public:
    using ScanPointSettings = OglViewer::ScanPointSettings;
    ScanPointSettings getScanPointSettings(const OglViewer *viewer) const;
    void setScanPointSettings(OglViewer *viewer, const ScanPointSettings &s);

    // Colours for telling scans apart, as red, green, blue bytes.
    std::vector<std::array<uint8_t, 3>> getScanPointColors() const;
    // Makes `count` colours, each far in hue from its neighbours.
    void generateColorTable(size_t count);

    // The texture tool's choice per model object (own colours: none kept).
    void setTextureDescriptor(const void *object, const _3TextureDescriptor &d);
    std::map<const void *, _3TextureDescriptor> getTextureDescriptors() const;
    // Applies the kept descriptors to the nodes of a view's graph that show
    // their objects (caller holds the viewer's render write lock).
    void applyTextureDescriptors(_3Root &root) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::array<uint8_t, 3>> m_colors;
    std::map<const void *, _3TextureDescriptor> m_textures;
};

class ZY3D_EXPORT _3Models {
public:
    static _3ModelContext *theContext();
};

} // namespace Zy3dv4m8p0i23502t0
