#include <algorithm>
#include "_3ModelContext.h"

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

QUuid _3ModelContext::getCacheKey()
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_cacheKey.isNull())
        m_cacheKey = QUuid::createUuid();
    return m_cacheKey;
}

void _3ModelContext::prepareVisualizer(Visualizer vis, const QUuid &key)
{
    std::lock_guard<std::mutex> g(m_mutex);
    Cache &c = m_caches[key];
    if (std::find(c.prepared.begin(), c.prepared.end(), vis) == c.prepared.end())
        c.prepared.push_back(vis);
}

void _3ModelContext::completeCache(const QUuid &key)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_caches[key].complete = true;
}

bool _3ModelContext::isCacheComplete(const QUuid &key) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_caches.find(key);
    return it != m_caches.end() && it->second.complete;
}

std::vector<_3ModelContext::Visualizer> _3ModelContext::preparedVisualizers(const QUuid &key) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_caches.find(key);
    return it == m_caches.end() ? std::vector<Visualizer>() : it->second.prepared;
}

} // namespace Zy3dv4m8p0i23502t0
