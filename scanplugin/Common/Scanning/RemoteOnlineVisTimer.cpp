#include "RemoteOnlineVisTimer.h"

#include "ZyOpChannel_common.h"

#include <zylib/channel/ChannelLog.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/PolarConverter.h>
#include <zylib/ui/ScanPicture.h>

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;

RemoteOnlineVisTimer::RemoteOnlineVisTimer(OpChannel *channel)
    : Timer(IntervalMs, true), m_channel(channel), m_busyNode(new Zy::BaseNode())
{
}

RemoteOnlineVisTimer::~RemoteOnlineVisTimer() = default;

void RemoteOnlineVisTimer::detach()
{
    std::lock_guard owner(m_ownerMutex);
    m_channel = nullptr;
}

void RemoteOnlineVisTimer::unschedule()
{
    {
        std::lock_guard owner(m_ownerMutex);
        if (m_channel)
            m_channel->clearProgressBar();
    }
    Timer::unschedule();
}

void RemoteOnlineVisTimer::onTimer()
{
    BusyReference busy(m_busyNode.get());
    if (busy.nested())
        return;
    std::unique_lock owner(m_ownerMutex);
    OpChannel *ch = m_channel;
    if (!ch)
        return;
    ScanWriteInterfaceManager &writers = ch->m_writers;
    const ScanWriteInterfaceManager::WriterPtr held = writers.oldestRef();
    Scan2DataWriteInterfExt *w = held.get();
    if (!w || !w->streamed) {
        // nothing (more) to show: a line-recorded scan draws itself
        owner.unlock();
        unschedule();
        return;
    }
    if (w->instanceNumber != m_lastWriterNumber && writers.size() > 2) {
        dropWriter(w);
        return;
    }
    beginWriter(w);
    bool more = true;
    std::unique_ptr<Zy::ScanDataInputStream> stream;
    try {
        stream = w->getNextInputScanDataStream(more);
    } catch (const Zy::FileError &e) {
        reportReadError(e.code(), w->getFilePath().toUtf8(), e.what());
    }
    if (!stream && more)
        return; // nothing new yet; tried again at the next call
    if (!stream) {
        endWriter(w);
        return;
    }
    readStream(w, *stream);
    owner.unlock();
    // the user interface stays responsive; a callback it runs meanwhile is a no-op
    if (Zy::MainThreadIdContainer::isMainThread() && QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void RemoteOnlineVisTimer::beginWriter(Scan2DataWriteInterfExt *w)
{
    if (w->instanceNumber == m_lastWriterNumber)
        return;
    OpChannel *ch = m_channel;
    Zy::Scan2DataR *sd = w->getScanData();
    // the first file shown of a scan: the scans loaded before it make room
    // (its first files may have been dropped unseen)
    if (!w->continuation || sd != m_lastScan.get())
        ch->unloadScansBeyondLimit(sd);
    m_lastScan = sd;
    // the recording holds the points for its thread: this one fills them
    if (sd)
        sd->admitThread(std::this_thread::get_id());
    initReader(w);
    m_lastWriterNumber = w->instanceNumber;
    if (w->continuation && sd) {
        // the next file of a split scan: its lines start again in the first column
        sd->readyForLines();
        const int cols = sd->columnCount();
        if (ch->m_host)
            for (const auto &pic : ch->m_host->scanPictures(sd)) {
                pic->setLiveFront(0);
                pic->blankColumns(0, cols + 1);
                pic->redraw();
            }
    }
    if (w->progressRequested)
        ch->initProgressBar(w->progressTitle, w->progressTotal, w->progressCurrent, false);
}

void RemoteOnlineVisTimer::initReader(Scan2DataWriteInterfExt *)
{
    m_demarshaller.reset();
    m_parser = Zy::ScanlineParser();
    m_phaseToDistance = Zy::ScanPtPhaseToDistV5();
    m_streamFailed = false;
    m_shownLines = 0;
}

void RemoteOnlineVisTimer::readStream(Scan2DataWriteInterfExt *w, Zy::ScanDataInputStream &stream)
{
    OpChannel *ch = m_channel;
    Zy::Scan2DataR *sd = w->getScanData();
    const auto pictures =
        sd && ch->m_host ? ch->m_host->scanPictures(sd) : std::vector<Zy::SmartPtr<Zy::ScanPicture>> {};
    while (!m_streamFailed) {
        m_blockBuffer.resize(BlockBytes);
        size_t n = 0;
        try {
            n = stream.read(m_blockBuffer.data(), BlockBytes);
        } catch (const Zy::FileError &e) {
            reportReadError(e.code(), w->getFilePath().toUtf8(), e.what());
            break;
        }
        if (n == 0)
            break;
        m_blockBuffer.resize(n);
        if (m_demarshaller.demarshall(m_blockBuffer) == Zy::DorvBusLiteDeMarshaller::Status::Broken)
            reportReadError(Zy::ChannelCode::ReadFailed, w->getFilePath().toUtf8(), m_demarshaller.error());
        auto &lines = m_parser.lines();
        while (!lines.empty()) {
            const std::unique_ptr<Zy::ScanLineHw> hw = std::move(lines.front());
            lines.pop_front();
            appendScanLineQuasor(*hw, w, pictures);
        }
    }
}

void RemoteOnlineVisTimer::appendScanLineQuasor(const Zy::ScanLineHw &hw, Scan2DataWriteInterfExt *w,
                                                const std::vector<Zy::SmartPtr<Zy::ScanPicture>> &pictures)
{
    OpChannel *ch = m_channel;
    const uint32_t n = uint32_t(hw.points.size());
    Zy::ScanLine line;
    line.resize(n);
    line.setLineNumber(hw.line);
    line.setHorizontal(hw.horizontal1, hw.horizontal2);
    for (uint32_t i = 0; i < n; ++i) {
        const Zy::ScanPtHwStage0 &p = hw.points[i];
        line.setPoint(i, {Zy::metresToDistanceUnits(m_phaseToDistance.distance(p.phase, i)),
                          Zy::streamIntensity(p.reflectance)});
    }
    ch->calibrateLine(line);
    // the line that crossed into the next file is stored at this file's end as well: not this file's
    const int64_t L = int64_t(hw.line) - w->firstLine;
    if (L >= 0 && L <= INT32_MAX && w->getScanData() && ch->placeLine(line, int(L), pictures, w, int(L), w->firstLine))
        m_shownLines = std::max(m_shownLines, int(L) + 1);
    if (!ch->m_stopRequested)
        ch->stepProgressBar();
}

void RemoteOnlineVisTimer::endWriter(Scan2DataWriteInterfExt *w)
{
    OpChannel *ch = m_channel;
    // the file was completed and closed by the channel; its lines are all
    // shown: the columns they went to are drawn again from the scan data
    if (Zy::Scan2DataR *sd = w->getScanData()) {
        const Zy::MapColor map {0, 2047, {}};
        const bool halves = OpChannel::isHalfLineMode(w->columnMode);
        const int half = sd->columnCount() / 2;
        if (ch->m_host)
            for (const auto &pic : ch->m_host->scanPictures(sd)) {
                for (int c = 0; c < m_shownLines; ++c) {
                    pic->drawColumn(*sd, c, map);
                    if (halves)
                        pic->drawColumn(*sd, c + half, map);
                }
                pic->redraw();
            }
        if (w->lastFile)
            sd->setLoadTimeToCurrent();
    }
    w->releaseStreamReference();
    ch->m_writers.finishWriter(w);
}

void RemoteOnlineVisTimer::dropWriter(Scan2DataWriteInterfExt *w)
{
    // the display is more than two files behind: this file is not shown
    if (w->close() == 0)
        w->writeInfo(false);
    w->releaseStreamReference();
    Zy::channelLog(7, "ZyOpChannel_common", "RemoteOnlineVisTimer: not shown: " + w->getFilePath().toUtf8());
    m_channel->m_writers.finishWriter(w);
}

void RemoteOnlineVisTimer::reportReadError(int code, const std::string &path, const std::string &why)
{
    if (m_streamFailed)
        return;
    m_streamFailed = true;
    ++m_readErrors;
    if (ScanChannelHost *host = m_channel->m_host)
        host->reportException(Zy::makeChannelException(code, path, "the live picture stops: " + why));
}
