#include "_3ModelContext.h"

#include "_3Root.h"

#include <QColor>
#include <cmath>

namespace Zy3dv4m8p0i23502t0 {

_3ModelContext::ScanPointSettings _3ModelContext::getScanPointSettings(const OglViewer *viewer) const
{
    return viewer ? viewer->getScanPointSettings() : ScanPointSettings{};
}

void _3ModelContext::setScanPointSettings(OglViewer *viewer, const ScanPointSettings &s)
{
    if (viewer)
        viewer->setScanPointSettings(s);
}

void _3ModelContext::setTextureDescriptor(const void *object, const _3TextureDescriptor &d)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (d.kind == _3TextureDescriptor::OwnColours)
        m_textures.erase(object);
    else
        m_textures[object] = d;
}

std::map<const void *, _3TextureDescriptor> _3ModelContext::getTextureDescriptors() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_textures;
}

void _3ModelContext::applyTextureDescriptors(_3Root &root) const
{
    for (const auto &[object, d] : getTextureDescriptors())
        if (auto node = root.lookupMatchToObject(object))
            d.applyTo(*node);
}

std::vector<std::array<uint8_t, 3>> _3ModelContext::getScanPointColors() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_colors;
}

void _3ModelContext::generateColorTable(size_t count)
{
    std::vector<std::array<uint8_t, 3>> colors;
    colors.reserve(count);
    double hue = 0.0;
    for (size_t i = 0; i < count; ++i) {
        // Golden-ratio steps keep neighbours apart however many there are.
        const QColor c = QColor::fromHsvF(float(hue), i % 2 ? 0.65f : 0.85f, i % 3 == 2 ? 0.8f : 0.95f);
        colors.push_back({uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())});
        hue = std::fmod(hue + 0.6180339887498949, 1.0);
    }
    std::lock_guard<std::mutex> lk(m_mutex);
    m_colors = std::move(colors);
}

_3ModelContext *_3Models::theContext()
{
    static _3ModelContext context;
    return &context;
}

} // namespace Zy3dv4m8p0i23502t0
