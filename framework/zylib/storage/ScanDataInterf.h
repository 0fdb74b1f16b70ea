#pragma once
// The scan data of a scan in the workspace tree: where its points are stored
// and, once loaded, the point set. Loading may run on a job thread; the
// point set is then held by that thread (PointSet::setLoading) until done.
#include <zylib/model/ClassDecl.h>
#include <zylib/scan/PointSet.h>

#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include <mutex>

namespace Zyv4m8p0i23502t0 {

class PtSetObject;

class ScanDataInterf : public BaseNode {
    ZYLIB_CLASS(ScanDataInterf)
public:
    ScanDataInterf();
    ~ScanDataInterf() override;

    // The loaded points; null while not loaded.
    PointSet *getPointSet() const;
    // Takes `set` as the loaded points (recording, imports); null unloads.
    void setPointSet(PointSet *set);

    String getFilePath() const;
    void setFilePath(const String &path);

    bool isLoaded() const;
    // Reads the scan file (0, or the FileError code; RC_SKIPPED when
    // already loaded). getErrorText() says what went wrong.
    int load(const ProgressFn &progress = {});
    void unload();
    String getErrorText() const;

    PtSetObject *getContainer() const { return m_container; }
    void setContainer(PtSetObject *obj) { m_container = obj; }

private:
    mutable std::mutex m_mutex; // guards the members below, not the points
    std::mutex m_loadMutex;     // one load at a time
    SmartPtr<PointSet> m_points;
    String m_path;
    String m_error;
    PtSetObject *m_container = nullptr;
};

} // namespace Zyv4m8p0i23502t0
