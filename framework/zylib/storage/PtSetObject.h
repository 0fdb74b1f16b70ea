#pragma once
// A scan in the workspace tree: its scan file, its placement in the
// workspace and, once loaded, its points (through ScanDataInterf). Loading
// runs in place or as a job with progress and cancel.
#include <zylib/exec/Job.h>
#include <zylib/model/Folder.h>
#include <zylib/model/Object.h>
#include <zylib/model/Transform.h>
#include <zylib/storage/ScanDataInterf.h>

#include <functional>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

class PtSetObject : public Object {
    ZYLIB_CLASS(PtSetObject)
public:
    // Attribute 19: the placement type (PlacementFree, PlacementFixed).
    enum AttrNumber { AttrPlacementType = 19 };
    PtSetObject();
    explicit PtSetObject(const String &name);
    ~PtSetObject() override;

    ScanDataInterf *getScanDataInterf() const { return m_scanData.get(); }
    void setScanDataInterf(ScanDataInterf *data);
    // The loaded points, null while not loaded.
    PointSet *getPointSet() const { return m_scanData ? m_scanData->getPointSet() : nullptr; }

    String getFilePath() const { return m_scanData ? m_scanData->getFilePath() : String(); }
    void setFilePath(const String &path);

    bool isLoaded() const { return m_scanData && m_scanData->isLoaded(); }
    // Loads the points on this thread: 0, 23 (already loaded) or a FileError code.
    int load(const ProgressFn &progress = {});
    void unload();
    // A job that loads the scan (progress in percent, cancel answers 22);
    // it is the scan's load job until it completes.
    SmartPtr<Job> createLoadJob();
    // The job that is loading the scan, null when none is (a job that has
    // completed no longer counts). Any thread.
    SmartPtr<Job> getLoadJob() const;
    void setLoadJob(Job *job);
    // Forgets `job` when it is the load job (it has ended).
    void releaseLoadJob(const Job *job);
    bool isLoading() const { return bool(getLoadJob()); }
    // Waits, woken by the job's end, while a load job reads the scan; false
    // as soon as `stop` answers true (asked at least every 20 ms).
    bool waitWhileLoading(const std::function<bool()> &stop) const;

    // Placement of the scan in its parent (row vectors, translation in 12..14).
    const Mat4d<double> &getTrafoOut() const { return m_trafo; }
    void setTrafoOut(const Mat4d<double> &m) { placeAt(m); }
    bool getLocalTrafo(Mat4d<double> &m) const override;
    bool setLocalTrafo(const Mat4d<double> &m) override
    {
        placeAt(m);
        return true;
    }
    // How a placement of the registration treats the scan (PlacementType).
    int getPlacementType() const;
    void setPlacementType(int type);
    // Up as the scanner's inclinometer measured it, in the scan's frame;
    // (0, 0, 0) when the scan has no inclinometer reading.
    Vec3d<double> getInclinometerAxis() const { return m_inclinometerAxis; }
    void setInclinometerAxis(const Vec3d<double> &axis) { m_inclinometerAxis = axis; }

    // A copy names the same scan file (not loaded) and keeps the placement.
    void copyOwnData(const Object &from) override;
    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    Vec3d<double> m_inclinometerAxis;
    SmartPtr<ScanDataInterf> m_scanData;
    mutable std::mutex m_loadJobMutex;
    // Holds the scan through its job until it ends: dropped then, or when
    // it is found complete.
    mutable SmartPtr<Job> m_loadJob;
    // A new placement changes the workspace.
    void placeAt(const Mat4d<double> &m)
    {
        if (m_trafo == m)
            return;
        m_trafo = m;
        noteStoredChange();
    }
    Mat4d<double> m_trafo = Mat4d<double>::identity();
};

// How a registration placement treats a scan or cluster: free systems are
// moved by it, fixed ones stay where they are and the others are placed
// against them.
enum PlacementType { PlacementFree = 0, PlacementFixed = 1 };

// A folder of scans: the workspace's scans folder, or a cluster inside
// another scan folder (a group of scans registered as one unit). A folder
// has a placement in its parent like a scan, so that a cluster can be moved
// as a whole.
class PtSetFolder : public Folder {
    ZYLIB_CLASS(PtSetFolder)
public:
    // Attribute 7: the placement type (PlacementType).
    enum AttrNumber { AttrPlacementType = 7 };
    PtSetFolder();
    explicit PtSetFolder(const String &name);

    bool getLocalTrafo(Mat4d<double> &m) const override;
    bool setLocalTrafo(const Mat4d<double> &m) override
    {
        placeAt(m);
        return true;
    }
    int getPlacementType() const;
    void setPlacementType(int type);

    // ---- grouping (caller holds the model lock; RegistrationFolder.cpp)
    // Moves those of `objects` that are children of this folder, in its
    // order, into a new scan folder (a cluster) added last, and answers it;
    // null when none of them is a child here. The cluster stands at the
    // identity placement, so every moved object keeps its place. Named
    // "Cluster 1", with uniqueName the next number free among the children;
    // with notify this folder gets notice ChildrenChanged.
    SmartPtr<PtSetFolder> createSubFolder(const std::vector<SmartPtr<Object>> &objects, bool uniqueName, bool notify);
    // Moves the children, in their order, to the end of the parent's; each
    // keeps its place (its own placement followed by this folder's) and
    // gets a name unique there. The folder stays, empty. False without a
    // parent. With notify the parent gets notice ChildrenChanged.
    bool moveChildrenToParentFolder(bool notify = true);

    void copyOwnData(const Object &from) override;
    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    // A new placement changes the workspace.
    void placeAt(const Mat4d<double> &m)
    {
        if (m_trafo == m)
            return;
        m_trafo = m;
        noteStoredChange();
    }
    Mat4d<double> m_trafo = Mat4d<double>::identity();
};

// Fixed names of tree objects.
struct ObjNames {
    enum { Scans = 0, Pictures = 7 };
    // "Scans" for 0, "Pictures" for 7, "Connection Lines" for 28 (a
    // registration view's node), empty otherwise.
    static String key(int n);
};

// The root's scans folder; made (and added) when `create` and absent.
PtSetFolder *findScansFolder(Object &root, bool create);

// The object as a scan object: a new reference to it when its class derives
// from PtSetObject, else null (also for null). The source is not changed.
SmartPtr<PtSetObject> castToPtSetObject(const SmartPtr<Object> &obj);

} // namespace Zyv4m8p0i23502t0
