#include "ScanWriteInterfaceManager.h"

namespace Zy = Zyv4m8p0i23502t0;

std::atomic<int> Scan2DataWriteInterfExt::s_counter {0};

Scan2DataWriteInterfExt::Scan2DataWriteInterfExt() : instanceNumber(++s_counter) {}

void Scan2DataWriteInterfExt::setScanData(Zy::Scan2DataR *data)
{
    m_scanData = data;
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
    m_writers.push_back(WriterPtr(new Scan2DataWriteInterfExt()));
    m_created = true;
    return m_writers.back().get();
}

int ScanWriteInterfaceManager::closeWriter(bool keep)
{
    if (m_writers.empty())
        return Zy::RC_MISSING_ARGUMENT;
    Scan2DataWriteInterfExt *w = m_writers.back().get();
    int r = w->close();
    if (r == 0)
        r = w->writeInfo(false);
    if (!keep)
        m_writers.pop_back();
    return r;
}

int ScanWriteInterfaceManager::closeScanDataStream()
{
    if (m_writers.empty() || !m_created)
        return Zy::RC_BUSY;
    m_writers.back()->completed = true;
    return 0;
}

std::optional<Zy::ScannerStatus> ScanWriteInterfaceManager::getScannerStatus() const
{
    return m_writers.empty() ? std::nullopt : m_writers.back()->getScannerStatus();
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
    if (m_writers.empty())
        return;
    Scan2DataWriteInterfExt *w = m_writers.back().get();
    w->progressRequested = true;
    w->progressTitle = title;
    w->progressTotal = total;
    w->progressCurrent = current;
}

void ScanWriteInterfaceManager::reset()
{
    m_writers.clear();
    m_created = false;
}
