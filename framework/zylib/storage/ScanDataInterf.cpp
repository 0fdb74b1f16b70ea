/*
 * Keeps a scan's path, points and last error text, and reads the points from the file. One mutex
 * guards these members for short moments; a second is held through a whole load. The load fills a
 * local point set and hands it to setPointSet only when complete, so the getters need not wait for
 * the reading.
 */
#include <zylib/storage/ScanDataInterf.h>

#include <zylib/model/ResultCodes.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/KvsReader.h>
#include <zylib/scan/Scan2DataR.h>
#include <zylib/scan/ProgressRelay.h>
#include <zylib/storage/PtSetObject.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(ScanDataInterf, BaseNode, u"ScanDataInterf")

ScanDataInterf::ScanDataInterf() = default;

ScanDataInterf::~ScanDataInterf()
{
    // The points may outlive this object through references held elsewhere, so their links back
    // are cleared.
    if (m_points) {
        m_points->setScanDataInterf(nullptr);
        m_points->setContainer(nullptr);
    }
}

PointSet *ScanDataInterf::getPointSet() const
{
    std::lock_guard g(m_mutex);
    return m_points.get();
}

void ScanDataInterf::setPointSet(PointSet *set)
{
    // Declared outside the locked block, so that a last reference to the old points is released
    // after the mutex is free.
    SmartPtr<PointSet> old;
    {
        std::lock_guard g(m_mutex);
        old = m_points;
        m_points = set;
        if (set) {
            set->setScanDataInterf(this);
            set->setContainer(m_container);
        }
    }
    if (old && old.get() != set) {
        old->setScanDataInterf(nullptr);
        old->setContainer(nullptr);
    }
}

String ScanDataInterf::getFilePath() const
{
    std::lock_guard g(m_mutex);
    return m_path;
}

void ScanDataInterf::setFilePath(const String &path)
{
    std::lock_guard g(m_mutex);
    m_path = path;
}

bool ScanDataInterf::isLoaded() const
{
    std::lock_guard g(m_mutex);
    // Points without DataValid count as not loaded, so load() would read the file and replace
    // them.
    return m_points && (m_points->stateFlags() & PointSet::DataValid);
}

String ScanDataInterf::getErrorText() const
{
    std::lock_guard g(m_mutex);
    return m_error;
}

int ScanDataInterf::load(const ProgressFn &progress)
{
    // A second caller waits here until the first load ends, then finds the points and answers
    // RC_SKIPPED, or tries again itself if that load failed.
    std::lock_guard once(m_loadMutex);
    if (isLoaded()) return RC_SKIPPED;
    const std::string path = getFilePath().toUtf8();
    try {
        KvsReader reader;
        SmartPtr<PointSet> set;
        bool unreadable = false;
        std::string why;
        // The opening (the file's index of a large scan too) and the reading
        // run beside the caller, who reports (and may paint).
        bool cancelled = false;
        runReportingHere(
            [&](const ProgressFn &p) {
                reader.open(path);
                // a recorded scan comes back with its scanner's records (the
                // calibrations use them); other files, or parameters that
                // cannot be read, give plain points
                const bool recorded = Scan2DataR::storedScannerParam(reader.header().params, &why).has_value();
                // A file without the parameter key is an ordinary plain scan; a key that is
                // present but unreadable gets a remark in the error text.
                unreadable = !recorded && reader.header().params.count(Scan2DataR::ParamKey) != 0;
                set = recorded ? new Scan2DataR : new PointSet;
                set->setLoading(true); // only this thread sees the points until they are complete
                readScanFile(reader, *set, p);
                if (recorded) static_cast<Scan2DataR *>(set.get())->restoreRecords();
            },
            progress, &cancelled);
        // Thrown into the handler below, which turns it into the return code. The partly read
        // points go with the local reference and m_points stays untouched.
        if (cancelled) throw FileError(FileCode::Cancelled, "Reading \"" + path + "\" was cancelled");
        set->setLoadTimeToCurrent();
        set->setLoading(false);
        {
            std::lock_guard g(m_mutex);
            // A load that answers 0 can leave text here too, so success is judged by the code.
            // Without remarks the text becomes empty, which clears an earlier failure.
            std::string note = reader.recovered() ? reader.recoveryNote() : std::string();
            if (unreadable)
                note += (note.empty() ? "" : "; ") + std::string("its scanner parameters cannot be read (") + why + ")";
            m_error = String::fromUtf8(note);
        }
        // Called after the block above has released m_mutex, because setPointSet locks it again
        // and it is not recursive.
        setPointSet(set.get());
        return 0;
    } catch (const FileError &e) {
        std::lock_guard g(m_mutex);
        m_error = String::fromUtf8(e.what());
        return e.code();
    }
}

void ScanDataInterf::unload()
{
    setPointSet(nullptr);
}

} // namespace Zyv4m8p0i23502t0
