#pragma once
// Settings of the 3-D display shared by all viewers of the program.
#include "OglViewer.h"
#include <QUuid>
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

    // ---- visualizer cache: shapes prepared ahead for views that need
    // them (the manipulation handles), per cache key.
    enum Visualizer {
        VIS_MANIPULATOR_MOVE_XY = 1,
        VIS_MANIPULATOR_MOVE_YZ,
        VIS_MANIPULATOR_MOVE_XZ,
        VIS_MANIPULATOR_ROT_X,
        VIS_MANIPULATOR_ROT_Y,
        VIS_MANIPULATOR_ROT_Z,
    };
    // The key of this context's cache (made on first use).
    QUuid getCacheKey();
    void prepareVisualizer(Visualizer vis, const QUuid &key);
    // Marks the key's cache as complete: every visualizer asked for so far
    // is prepared.
    void completeCache(const QUuid &key);
    bool isCacheComplete(const QUuid &key) const;
    // The visualizers prepared for a key, in the order they were asked for.
    std::vector<Visualizer> preparedVisualizers(const QUuid &key) const;
    // A visualizer's shape as line segments (pairs of points) of unit size,
    // prepared for the key when it was not yet.
    std::vector<Vec3d> visualizerSegments(Visualizer vis, const QUuid &key);

    // ---- manipulators of display nodes, by id (ids start at 1)
    int registerManipulator(const std::shared_ptr<class _3Object> &manipulator);
    // Takes the manipulator out of the graph (caller holds the render write
    // lock of its viewer); its node may place it again. False for an id
    // unknown or whose manipulator is gone.
    bool removeManipulator(int id);

private:
    mutable std::mutex m_mutex;
    std::vector<std::array<uint8_t, 3>> m_colors;
    QUuid m_cacheKey;
    struct Cache {
        std::vector<Visualizer> prepared;
        std::map<Visualizer, std::vector<Vec3d>> shapes;
        bool complete = false;
    };
    std::map<int, std::weak_ptr<class _3Object>> m_manipulators;
    int m_nextManipulatorId = 1;
    std::map<QUuid, Cache> m_caches;
};

class ZY3D_EXPORT _3Models {
public:
    static _3ModelContext *theContext();
};

} // namespace Zy3dv4m8p0i23502t0
