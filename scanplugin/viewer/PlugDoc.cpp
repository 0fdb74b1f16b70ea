/*
 * Passes viewer mode changes on to the scanner and keeps the last raw line for readers on other
 * threads. The modes are atomics outside the mutex, which guards just the line, its status word
 * and its coding.
 */
#include "PlugDoc.h"

#include "../Common/ZyScanAppInterf_common.h"
#include <ZyOpChannel_common.h>

namespace Zyv4m8p0i23502t0 {

std::shared_ptr<OpChannel> CPlugDoc::channel() const
{
    ChannelContainer *c = m_channels;
    if (!c) {
        ScanAppInterf *app = ScanAppInterf::the();
        c = app ? app->operationChannels() : &ChannelConnector::the();
    }
    return c ? firstOpChannel(*c) : nullptr;
}

void CPlugDoc::setMode(std::atomic<int> &stored, int mode, void (OpChannel::*send)(int))
{
    // The exchange compares and stores in one step, so a repeated mode sends nothing, even if no
    // channel was there the first time.
    if (stored.exchange(mode) == mode)
        return;
    if (auto ch = channel())
        (ch.get()->*send)(mode);
}

void CPlugDoc::setLineSyncMode(int mode)
{
    setMode(m_lineSync, mode, &OpChannel::setLineSyncMode);
}

void CPlugDoc::setReferenceMode(int mode)
{
    setMode(m_reference, mode, &OpChannel::setReferenceMode);
}

void CPlugDoc::setFilterMode(int mode)
{
    setMode(m_filter, mode, &OpChannel::setFilterMode);
}

void CPlugDoc::setMotorMode(int mode)
{
    if (m_motor.exchange(mode) == mode)
        return;
    auto ch = channel();
    if (!ch)
        return;
    if (mode == 0) {
        // Stored directly, not through setReferenceMode(), so the command goes out even when 3 is
        // already stored.
        m_reference = 3;
        ch->setReferenceMode(3);
        m_lineSync = 2;
        ch->setLineSyncMode(2);
    } else {
        m_motor = 1;
    }
    ch->setMotorMode(m_motor.load());
}

void CPlugDoc::storeLine(const RawScanLine &line, std::shared_ptr<const ScanPtCodeInfoText> codeInfo)
{
    // One lock covers all three values, but each getter locks separately, so two getter calls can
    // straddle a new line.
    std::lock_guard lock(m_lineMutex);
    m_line.assign(line);
    m_line.userValue = line.userValue;
    m_codeInfo = std::move(codeInfo);
}

RawScanLine CPlugDoc::getLine() const
{
    std::lock_guard lock(m_lineMutex);
    RawScanLine copy(m_line);
    copy.userValue = m_line.userValue;
    return copy;
}

std::int32_t CPlugDoc::getLineStatus() const
{
    std::lock_guard lock(m_lineMutex);
    return m_line.userValue;
}

std::shared_ptr<const ScanPtCodeInfoText> CPlugDoc::getCodeInfo() const
{
    std::lock_guard lock(m_lineMutex);
    return m_codeInfo;
}

} // namespace Zyv4m8p0i23502t0
