/*
 * Holds the display state that viewers share: a colour table, handle shapes cached per key, and a
 * registry of manipulators by id. One mutex guards all three, while point settings are passed
 * straight through to the viewer. Shapes are built on the first request for a key and handed out
 * as copies, so callers use them without the lock. The registry keeps weak references and
 * therefore never prolongs a manipulator's life.
 */
#include "_3ModelContext.h"
#include "_3Object.h"

#include <algorithm>

#include <QColor>
#include <cmath>

namespace Zy3dv4m8p0i23502t0 {

_3ModelContext::ScanPointSettings _3ModelContext::getScanPointSettings(const OglViewer *viewer) const
{
    // Without a viewer the caller gets default settings.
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
    // Hues run 0, 0.618, 0.236, 0.854 and so on. Saturation alternates every 2 and brightness
    // every 3 entries, so that pairing repeats after 6.
    for (size_t i = 0; i < count; ++i) {
        // Golden-ratio steps keep neighbours apart however many there are.
        const QColor c = QColor::fromHsvF(float(hue), i % 2 ? 0.65f : 0.85f, i % 3 == 2 ? 0.8f : 0.95f);
        colors.push_back({uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())});
        hue = std::fmod(hue + 0.6180339887498949, 1.0);
    }
    // The table is built unlocked and only swapped in here, so readers wait briefly and see either
    // the old or the new table whole.
    std::lock_guard<std::mutex> lk(m_mutex);
    m_colors = std::move(colors);
}

_3ModelContext *_3Models::theContext()
{
    // Constructed on the first call; C++ makes this initialization thread-safe.
    static _3ModelContext context;
    return &context;
}

QUuid _3ModelContext::getCacheKey()
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Created under the lock, so concurrent first callers get the same key.
    if (m_cacheKey.isNull())
        m_cacheKey = QUuid::createUuid();
    return m_cacheKey;
}

namespace {

// Shapes of unit size in the handle frame: a square in a plane (outline
// and diagonals, so that a pick anywhere across it hits), a ring about an
// axis.
std::vector<Vec3d> makeVisualizerShape(_3ModelContext::Visualizer vis)
{
    std::vector<Vec3d> s;
    // Spans axes a and b from 0.25 to 0.5, with the third coordinate 0. The corners run round the
    // outline, (lo,lo), (hi,lo), (hi,hi), (lo,hi), which is why p[0]-p[2] and p[1]-p[3] are the
    // diagonals. Result: 6 segments, 12 points.
    auto square = [&](int a, int b) {
        const double lo = 0.25, hi = 0.5;
        Vec3d p[4];
        for (int k = 0; k < 4; ++k) {
            p[k] = Vec3d::Zero();
            p[k][a] = (k == 1 || k == 2) ? hi : lo;
            p[k][b] = (k >= 2) ? hi : lo;
        }
        for (int k = 0; k < 4; ++k) {
            s.push_back(p[k]);
            s.push_back(p[(k + 1) % 4]);
        }
        s.push_back(p[0]);
        s.push_back(p[2]);
        s.push_back(p[1]);
        s.push_back(p[3]);
    };
    auto ring = [&](int axis) {
        // The two axes other than the ring's own: axis 1 gives a = 2 and b = 0.
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        const int n = 48;
        for (int k = 0; k < n; ++k) {
            // Both ends of chord k are stored, because consumers read pairs rather than a strip:
            // 48 chords make 96 points.
            for (int e = 0; e < 2; ++e) {
                const double t = 2 * 3.14159265358979323846 * (k + e) / n;
                Vec3d p = Vec3d::Zero();
                p[a] = 0.8 * std::cos(t);
                p[b] = 0.8 * std::sin(t);
                s.push_back(p);
            }
        }
    };
    switch (vis) {
    case _3ModelContext::VIS_MANIPULATOR_MOVE_XY: square(0, 1); break;
    case _3ModelContext::VIS_MANIPULATOR_MOVE_YZ: square(1, 2); break;
    case _3ModelContext::VIS_MANIPULATOR_MOVE_XZ: square(0, 2); break;
    case _3ModelContext::VIS_MANIPULATOR_ROT_X: ring(0); break;
    case _3ModelContext::VIS_MANIPULATOR_ROT_Y: ring(1); break;
    case _3ModelContext::VIS_MANIPULATOR_ROT_Z: ring(2); break;
    }
    return s;
}

} // namespace

void _3ModelContext::prepareVisualizer(Visualizer vis, const QUuid &key)
{
    std::lock_guard<std::mutex> g(m_mutex);
    Cache &c = m_caches[key];
    // A repeated request changes nothing, so the list keeps first-request order without
    // duplicates.
    if (std::find(c.prepared.begin(), c.prepared.end(), vis) == c.prepared.end()) {
        c.prepared.push_back(vis);
        c.shapes[vis] = makeVisualizerShape(vis);
    }
}

std::vector<Vec3d> _3ModelContext::visualizerSegments(Visualizer vis, const QUuid &key)
{
    // Takes and releases the mutex itself. It must stay ahead of the lock below, since std::mutex
    // is not recursive.
    prepareVisualizer(vis, key);
    std::lock_guard<std::mutex> g(m_mutex);
    return m_caches[key].shapes[vis];
}

int _3ModelContext::registerManipulator(const std::shared_ptr<_3Object> &manipulator)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Entries of destroyed manipulators are purged here. Ids come from a rising counter, so a
    // purged id is not handed out again.
    std::erase_if(m_manipulators, [](const auto &e) { return e.second.expired(); });
    const int id = m_nextManipulatorId++;
    m_manipulators[id] = manipulator;
    return id;
}

bool _3ModelContext::removeManipulator(int id)
{
    std::shared_ptr<_3Object> m;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        auto it = m_manipulators.find(id);
        if (it == m_manipulators.end())
            return false;
        // The strong reference keeps the manipulator alive after the lock is released.
        m = it->second.lock();
        if (!m) {
            m_manipulators.erase(it);
            return false;
        }
    }
    // Runs outside the mutex, so the change notice sent by rmChild cannot block on it. The
    // registry entry stays, which lets the same id be removed again after the node is placed anew.
    // A manipulator without a parent also yields true.
    if (m && m->parent())
        m->parent()->rmChild(m.get());
    return true;
}

void _3ModelContext::completeCache(const QUuid &key)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Creates the entry if needed, so a key with nothing prepared can be complete too.
    m_caches[key].complete = true;
}

bool _3ModelContext::isCacheComplete(const QUuid &key) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Uses find because asking about an unknown key must not create an entry.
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
