/*
 * Puts scans into the workspace tree: a node holds the placement matrix and file path handling,
 * while a ScanDataInterf behind it loads and keeps the points. Loading can run directly or through
 * a job that the scan remembers until it completes, so other code can wait for it; m_loadJobMutex
 * guards that reference. Scan and job hold each other meanwhile, and the job's completion breaks
 * the cycle. Saving writes paths inside the workspace folder relative to it, and reading joins
 * them to the folder again, so a workspace can move together with its scans.
 */
#include <zylib/storage/PtSetObject.h>

#include <zylib/model/ResultCodes.h>
#include <zylib/storage/WorkspaceContext.h>

#include <filesystem>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(PtSetObject, Object, u"PtSetObject")
ZY_IMPLEMENT_CLASS(PtSetFolder, Folder, u"PtSetFolder")

namespace {

class PtSetLoadJob : public Job {
public:
    explicit PtSetLoadJob(PtSetObject *obj) : Job(String(u"Load ") + obj->getName()), m_obj(obj) {}
    int run() override
    {
        const int r = m_obj->load([this](std::uint64_t done, std::uint64_t total) {
            // 50 of 200 gives 25 percent; an unknown total of 0 shows as 100 and avoids the
            // division. The returned false is how a cancelled job stops the load.
            setProgress(total ? int(100 * done / total) : 100);
            return !isCancelled();
        });
        // A scan that is already loaded counts as success for the job.
        return r == RC_SKIPPED ? 0 : r;
    }
    void onComplete() override
    {
        // The scan no longer waits for this job, and the job lets go of it.
        SmartPtr<PtSetObject> obj = std::move(m_obj);
        // The local obj keeps the scan alive until releaseLoadJob has returned, even if the job
        // held the last reference.
        if (obj)
            obj->releaseLoadJob(this);
    }

private:
    SmartPtr<PtSetObject> m_obj;
};

} // namespace

std::string pathForWorkspace(const std::string &path, const std::string &folder)
{
    namespace fs = std::filesystem;
    if (folder.empty() || path.empty()) return path;
    const fs::path p = fs::path(path).lexically_normal(), f = fs::path(folder).lexically_normal();
    if (!p.is_absolute()) return path;
    // With the folder /work/a, /work/a/Scans/s1 becomes Scans/s1. /data/s1 would become
    // ../../data/s1, so it is stored in full. The result is empty when no relative path exists, as
    // between two Windows drives.
    const fs::path rel = p.lexically_relative(f);
    if (rel.empty() || *rel.begin() == "..") return path;
    // The generic form has forward slashes on every platform.
    return rel.generic_string();
}

std::string pathFromWorkspace(const std::string &stored, const std::string &folder)
{
    namespace fs = std::filesystem;
    // Absolute paths come back as stored. Scans/s1 with the folder /work/a gives /work/a/Scans/s1.
    if (folder.empty() || stored.empty() || fs::path(stored).is_absolute()) return stored;
    return (fs::path(folder) / stored).lexically_normal().string();
}

std::string absoluteNormalPath(const std::string &path)
{
    namespace fs = std::filesystem;
    // With the error code, a failing lookup does not throw; the path is then only normalized as
    // given.
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return (ec ? fs::path(path) : p).lexically_normal().string();
}

SmartPtr<PtSetObject> castToPtSetObject(const SmartPtr<Object> &obj)
{
    return obj.castTo<PtSetObject>();
}

String ObjNames::key(int n)
{
    switch (n) {
    case Scans: return String(u"Scans");
    case Pictures: return String(u"Pictures");
    case 28: return String(u"Connection Lines"); // a registration view's node
    default: return String();
    }
}

PtSetFolder::PtSetFolder() : PtSetFolder(ObjNames::key(ObjNames::Scans)) {}

PtSetFolder::PtSetFolder(const String &name) : Folder(name)
{
    define<IntAttr>(AttrPlacementType, u"placementtype");
}

bool PtSetFolder::getLocalTrafo(Mat4d<double> &m) const
{
    // m is filled in either case; the answer says whether it differs from identity, so false means
    // there is nothing to apply.
    m = m_trafo;
    return !(m_trafo == Mat4d<double>::identity());
}

namespace {
// The placement type kept in attribute `number` of a scan or folder.
int placementTypeIn(const AttrContainer &c, int number)
{
    const auto *a = c.attr<IntAttr>(number);
    // Without the attribute the placement is free; the setter below likewise leaves a container
    // without it unchanged.
    return a ? a->getValue() : int(PlacementFree);
}
void setPlacementTypeIn(AttrContainer &c, int number, int type)
{
    if (auto *a = c.attr<IntAttr>(number))
        a->setValue(type);
}
} // namespace

int PtSetFolder::getPlacementType() const
{
    return placementTypeIn(*this, AttrPlacementType);
}

void PtSetFolder::setPlacementType(int type)
{
    setPlacementTypeIn(*this, AttrPlacementType, type);
}

void PtSetFolder::copyOwnData(const Object &from)
{
    Folder::copyOwnData(from);
    // Any other class contributes only what the base class copied.
    if (auto *f = classCast<const PtSetFolder>(&from))
        m_trafo = f->m_trafo;
}

int PtSetFolder::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    if (const int r = Folder::writeOwnData(out, ctx); r != 0)
        return r;
    return writeTrafoItem(out, ctx, m_trafo);
}

int PtSetFolder::readItem(std::istream &in, ReadContextBase *ctx)
{
    if (ctx->currentReader()->keyword() == u"trafo")
        return readTrafoItem(in, m_trafo);
    return Folder::readItem(in, ctx);
}

int PtSetObject::getPlacementType() const
{
    return placementTypeIn(*this, AttrPlacementType);
}

void PtSetObject::setPlacementType(int type)
{
    setPlacementTypeIn(*this, AttrPlacementType, type);
}

PtSetFolder *findScansFolder(Object &root, bool create)
{
    // The folder is found by its class, so a renamed one still counts. Only direct children are
    // searched, and the first match wins.
    for (const auto &c : root.children())
        if (auto *f = classCast<PtSetFolder>(c.get())) return f;
    if (!create) return nullptr;
    SmartPtr<PtSetFolder> f(new PtSetFolder);
    root.addChild(f.get(), Object::MakeNameUnique);
    // The tree holds the folder from here on; the caller gets a plain pointer without a reference
    // of its own.
    return f.get();
}

PtSetObject::PtSetObject() : m_scanData(new ScanDataInterf)
{
    define<IntAttr>(AttrPlacementType, u"placementtype");
    m_scanData->setContainer(this);
}

PtSetObject::PtSetObject(const String &name) : PtSetObject()
{
    setName(name);
}

PtSetObject::~PtSetObject()
{
    if (m_scanData) {
        // The points may outlive their object (a recording holds them): they
        // must not name a freed one.
        if (PointSet *p = m_scanData->getPointSet(); p && p->getContainer() == this)
            p->setContainer(nullptr);
        m_scanData->setContainer(nullptr);
    }
}

void PtSetObject::setScanDataInterf(ScanDataInterf *data)
{
    // The old data may be held elsewhere, so its back pointer is cleared before it is let go. With
    // null data, load() answers RC_MISSING_ARGUMENT until setFilePath makes a new interface.
    if (m_scanData) m_scanData->setContainer(nullptr);
    m_scanData = data;
    if (data) {
        data->setContainer(this);
        if (PointSet *p = data->getPointSet()) p->setContainer(this);
    }
}

void PtSetObject::setFilePath(const String &path)
{
    if (!m_scanData) setScanDataInterf(new ScanDataInterf);
    // Setting the same path again returns early, so the workspace is not marked as changed for it.
    if (m_scanData->getFilePath() == path)
        return;
    m_scanData->setFilePath(path);
    // The workspace names the scan's file.
    noteStoredChange();
}

int PtSetObject::load(const ProgressFn &progress)
{
    if (!m_scanData) return RC_MISSING_ARGUMENT;
    return m_scanData->load(progress);
}

void PtSetObject::unload()
{
    if (m_scanData) m_scanData->unload();
}

SmartPtr<Job> PtSetObject::createLoadJob()
{
    SmartPtr<Job> job(new PtSetLoadJob(this));
    // The scan counts as loading from here, before the job runs: a job that is created but not run
    // keeps waitWhileLoading waiting. An earlier job's reference is replaced.
    setLoadJob(job.get());
    return job;
}

SmartPtr<Job> PtSetObject::getLoadJob() const
{
    std::lock_guard<std::mutex> g(m_loadJobMutex);
    // A finished job counts as none, even if its onComplete has not released it yet.
    if (m_loadJob && m_loadJob->isComplete())
        m_loadJob = nullptr;
    return m_loadJob;
}

void PtSetObject::releaseLoadJob(const Job *job)
{
    std::lock_guard<std::mutex> g(m_loadJobMutex);
    // A newer job may have taken the place meanwhile; an older one finishing must not clear it.
    if (m_loadJob.get() == job)
        m_loadJob = nullptr;
}

bool PtSetObject::waitWhileLoading(const std::function<bool()> &stop) const
{
    // The job is fetched anew each round, so one started during the wait is waited for too. The
    // lock is not held while waiting, and the short wait lets stop be asked about every 20 ms.
    // Without stop, this returns only when no job is left.
    while (SmartPtr<Job> job = getLoadJob()) {
        if (stop && stop())
            return false;
        job->waitComplete(std::chrono::milliseconds(20));
    }
    return true;
}

void PtSetObject::setLoadJob(Job *job)
{
    std::lock_guard<std::mutex> g(m_loadJobMutex);
    m_loadJob = job;
}

bool PtSetObject::getLocalTrafo(Mat4d<double> &m) const
{
    m = m_trafo;
    return !(m_trafo == Mat4d<double>::identity());
}

void PtSetObject::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    const auto *scan = classCast<const PtSetObject>(&from);
    if (!scan)
        return;
    // Placement and file path are copied, but not the points: the copy has to load its own. A
    // source without a path leaves the path here as it is.
    m_trafo = scan->m_trafo;
    m_inclinometerAxis = scan->m_inclinometerAxis;
    if (const String path = scan->getFilePath(); !path.isEmpty())
        setFilePath(path);
}

int PtSetObject::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    const std::string indent(std::size_t(ctx->depth) * 2, ' ');
    const auto *wc = dynamic_cast<const WorkspaceWriteContext *>(ctx);
    const std::string path = getFilePath().toUtf8();
    if (!path.empty()) {
        out << "\n" << indent << "file ";
        // Without a workspace context the folder is empty, and the path is written unchanged.
        DataOutFormat<String>::put(out, String::fromUtf8(pathForWorkspace(path, wc ? wc->folder : std::string())));
    }
    if (const int r = writeTrafoItem(out, ctx, m_trafo); r != 0)
        return r;
    return out ? 0 : RC_WRITE_FAILED;
}

int PtSetObject::readItem(std::istream &in, ReadContextBase *ctx)
{
    const String key = ctx->currentReader()->keyword();
    if (key == u"file") {
        String stored;
        if (!DataInFormat<String>::get(in, stored)) return RC_WRONG_FORMAT;
        const auto *rc = dynamic_cast<const WorkspaceReadContext *>(ctx);
        // Only the path is set here; the points are read when load() or a load job runs.
        setFilePath(String::fromUtf8(pathFromWorkspace(stored.toUtf8(), rc ? rc->folder : std::string())));
        return 0;
    }
    if (key == u"trafo")
        return readTrafoItem(in, m_trafo);
    return Object::readItem(in, ctx);
}

} // namespace Zyv4m8p0i23502t0
