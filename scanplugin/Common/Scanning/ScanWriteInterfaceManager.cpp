/*
 * Keeps the writers of a channel's recording in a mutex-guarded list: new writers join at the
 * back, and finished ones leave from the front. Closing, progress and hardware records go to the
 * back writer, while finishing releases the front writer's scan, announces it and then drops the
 * writer. Closing files and sending notices happen without the list's lock, and a counted
 * reference keeps the writer alive meanwhile. After each such gap the list is looked at again
 * before anything is removed.
 */
#include "ScanWriteInterfaceManager.h"

#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/storage/PtSetObject.h>

namespace Zy = Zyv4m8p0i23502t0;

std::atomic<int> Scan2DataWriteInterfExt::s_counter {0};

Scan2DataWriteInterfExt::Scan2DataWriteInterfExt() : instanceNumber(++s_counter) {}

void Scan2DataWriteInterfExt::setScanData(Zy::Scan2DataR *data)
{
    m_scanData = data;
    // Covers a calibration that was set before the data came; setDistCalib covers the opposite
    // order.
    if (data && m_distCalib)
        data->setDistCalib(m_distCalib.get());
}

std::optional<Zy::ScannerHW> Scan2DataWriteInterfExt::getScannerHW() const
{
    if (!m_scanData)
        return std::nullopt;
    return m_scanData->getHardware();
}

std::optional<Zy::ScannerStatus> Scan2DataWriteInterfExt::getScannerStatus() const
{
    if (!m_scanData)
        return std::nullopt;
    return m_scanData->getScannerStatus();
}

std::vector<Zy::ColumnRecord> *Scan2DataWriteInterfExt::getColumnTable() const
{
    // Points into the scan data's own table, unlike the copies above, so it must not be used once
    // the scan data is replaced or gone.
    return m_scanData ? &m_scanData->columnTable() : nullptr;
}

void Scan2DataWriteInterfExt::setDistCalib(Zy::Scan2DataDistCalib *c)
{
    m_distCalib = c;
    if (m_scanData)
        m_scanData->setDistCalib(c);
}

Scan2DataWriteInterfExt *ScanWriteInterfaceManager::createWriter()
{
    WriterPtr w(new Scan2DataWriteInterfExt());
    // the receiving thread goes on with the next line while the file takes this one
    w->setWriteBehind(true);
    std::lock_guard lock(m_mutex);
    // The list's reference keeps the writer alive after w goes out of scope; the plain pointer
    // returned relies on it.
    m_writers.push_back(w);
    m_created = true;
    return w.get();
}

int ScanWriteInterfaceManager::closeWriter(bool keep)
{
    WriterPtr w;
    {
        std::lock_guard lock(m_mutex);
        if (m_writers.empty())
            return Zy::RC_MISSING_ARGUMENT;
        w = m_writers.back();
    }
    int r = w->close();
    // The info is written after a successful close alone, and the first failing code is the one
    // returned.
    if (r == 0)
        r = w->writeInfo(false);
    if (!keep) {
        std::lock_guard lock(m_mutex);
        // The lock was free during the close, so the list may have been emptied or extended; the
        // closed writer is removed just when it is still the last. A failed close does not keep it
        // in the list.
        if (!m_writers.empty() && m_writers.back() == w)
            m_writers.pop_back();
    }
    return r;
}

int ScanWriteInterfaceManager::closeScanDataStream()
{
    std::lock_guard lock(m_mutex);
    if (m_writers.empty() || !m_created)
        return Zy::RC_BUSY;
    m_writers.back()->completed = true;
    return 0;
}

std::optional<Zy::ScannerStatus> ScanWriteInterfaceManager::getScannerStatus() const
{
    const Scan2DataWriteInterfExt *w = current();
    return w ? w->getScannerStatus() : std::nullopt;
}

void ScanWriteInterfaceManager::releaseRecordedScan(Zy::Scan2DataR *sd)
{
    if (!sd)
        return;
    // Done before the notice, so that observers find the scan already released.
    sd->setLoading(false);
    Zy::AllocMain lock(true);
    if (Zy::PtSetObject *obj = sd->getContainer())
        obj->postNotice(Zy::AttrStrings::ScanFinished);
}

void ScanWriteInterfaceManager::finishWriter(const Scan2DataWriteInterfExt *writer)
{
    WriterPtr oldest;
    {
        std::lock_guard lock(m_mutex);
        // A writer that is no longer at the front, for example after reset, is ignored.
        if (m_writers.empty() || m_writers.front().get() != writer)
            return;
        oldest = m_writers.front();
    }
    // (without the list's lock: an observer of the notice may ask the list)
    releaseRecordedScan(oldest->getScanData());
    std::lock_guard lock(m_mutex);
    // An observer may have changed the list during the notice.
    if (!m_writers.empty() && m_writers.front() == oldest)
        m_writers.pop_front();
}

bool ScanWriteInterfaceManager::empty() const
{
    std::lock_guard lock(m_mutex);
    return m_writers.empty();
}

size_t ScanWriteInterfaceManager::size() const
{
    std::lock_guard lock(m_mutex);
    return m_writers.size();
}

// Takes the mutex itself, which is not recursive, so callers must not hold it.
Scan2DataWriteInterfExt *ScanWriteInterfaceManager::current() const
{
    std::lock_guard lock(m_mutex);
    return m_writers.empty() ? nullptr : m_writers.back().get();
}

Scan2DataWriteInterfExt *ScanWriteInterfaceManager::oldest() const
{
    std::lock_guard lock(m_mutex);
    return m_writers.empty() ? nullptr : m_writers.front().get();
}

ScanWriteInterfaceManager::WriterPtr ScanWriteInterfaceManager::oldestRef() const
{
    std::lock_guard lock(m_mutex);
    return m_writers.empty() ? WriterPtr() : m_writers.front();
}

int ScanWriteInterfaceManager::setHardware(const Zy::ScannerHW &hw)
{
    Zy::Scan2DataR *sd = current() ? current()->getScanData() : nullptr;
    if (!sd)
        return Zy::RC_MISSING_ARGUMENT;
    return sd->setHardware(hw);
}

void ScanWriteInterfaceManager::setProgressInfo(const std::string &title, int total, int current)
{
    // The parameter hides the method of the same name, hence this->.
    Scan2DataWriteInterfExt *w = this->current();
    if (!w)
        return;
    w->progressRequested = true;
    w->progressTitle = title;
    w->progressTotal = total;
    w->progressCurrent = current;
}

void ScanWriteInterfaceManager::reset()
{
    // Declared outside the block: the writers are let go after the lock is released, so their
    // destructors do not run under it.
    std::list<WriterPtr> gone;
    {
        std::lock_guard lock(m_mutex);
        gone.swap(m_writers);
        m_created = false;
    }
}
