// Streamed scans: a streaming scanner sends its scan as the scan-data stream
// (docs/scan-data-stream.md) in "ScanDataStream" replies. While the scan is
// recorded on this computer, the stream goes into the current scan file as
// it came (stream blocks, docs/kvs-format.md) and its lines are counted (a
// long scan is split into numbered files, one writer each);
// "InformScanCompleted" completes the last file. Nothing is decoded or drawn
// here: the live-preview timer (RemoteOnlineVisTimer) reads the files back
// on the user-interface thread, so the channel's thread only stores.
#include "ZyOpChannel_common.h"
#include "RemoteOnlineVisTimer.h"

#include <zylib/channel/ChannelLog.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/scan/PolarConverter.h>
#include <zylib/scan/ScanRecords.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::makeChannelException;

namespace {

constexpr std::string_view LogSource = "ZyOpChannel_common";

// The tick of the last preview conversion, shared by every channel.
std::atomic<uint32_t> g_lastPreviewTick {0};

} // namespace

uint32_t OpChannel::tickCount()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool OpChannel::takePreviewTurn(uint32_t now)
{
    uint32_t last = g_lastPreviewTick.load();
    // the unsigned difference stays right across the wrap of the count
    while (uint32_t(now - last) > PreviewIntervalMs) {
        if (g_lastPreviewTick.compare_exchange_weak(last, now))
            return true;
    }
    return false;
}

uint32_t OpChannel::lastPreviewTick() { return g_lastPreviewTick.load(); }

void OpChannel::setLastPreviewTick(uint32_t tick) { g_lastPreviewTick.store(tick); }

OpChannel::Result OpChannel::previewStreamBlock(const uint8_t *bytes, size_t count, uint32_t now)
{
    bool broken = false;
    std::unique_ptr<Zy::ScanLineHw> line;
    {
        // Not held while the line is announced: its viewer clears the queue.
        std::lock_guard previewLock(m_previewMutex);
        if (m_previewDemarshaller.broken())
            return nullptr; // reported when it broke
        broken = m_previewDemarshaller.demarshall(bytes, count) == Zy::DorvBusLiteDeMarshaller::Status::Broken;
        // only the newest complete line is shown; the older ones are dropped unconverted
        auto &lines = m_previewParser.lines();
        if (!lines.empty()) {
            line = std::move(lines.back());
            lines.clear();
        }
    }
    if (line && takePreviewTurn(now)) {
        std::vector<int32_t> &table = m_previewConverter.referencePhases();
        if (table.size() < line->points.size())
            table.resize(line->points.size(), 0);
        switch (m_referenceMode) {
        case 0: // evaluated with every line, unless the lines are synchronised
            if (m_lineSyncMode != 2)
                m_refEvaluation.evaluateRefPhasesOfScanline(*line, 1.0 / 18.0);
            m_refEvaluation.copyInto(table);
            break;
        case 1: // the evaluation as it stands
            m_refEvaluation.copyInto(table);
            break;
        case 2: // synchronised lines take the line's reference whole
            m_refEvaluation.evaluateRefPhasesOfScanline(*line, m_lineSyncMode == 2 ? 1.0 : 1.0 / 18.0);
            m_refEvaluation.copyInto(table);
            break;
        case 3: // no reference
            std::fill(table.begin(), table.end(), 0);
            break;
        default:
            break;
        }
        m_previewConverter.setPhaseOffset(Zy::ScanPtPhaseToDistV5::offsetForDistance(getParamDouble1()));
        Zy::ScanlineConverter::convert(*line, m_rawLine, &m_previewConverter, table, getParamDouble2());
        if (Zy::StringAttr *notice = m_notices->noticeAttr())
            notice->setValue(Zy::AttrStrings::key(Zy::AttrStrings::RawScanLine));
    }
    if (broken)
        return makeChannelException(Zy::ChannelCode::ReadFailed, m_previewDemarshaller.error(),
                                    "the live preview of the scan-data stream stops");
    return nullptr;
}

void OpChannel::clearScanLineParser()
{
    std::deque<std::unique_ptr<Zy::ScanLineHw>> queued;
    {
        std::lock_guard previewLock(m_previewMutex);
        queued.swap(m_previewParser.lines());
    }
    while (!queued.empty())
        queued.pop_front();
}

OpChannel::Result OpChannel::commandScanDataStream()
{
    int64_t n = 0;
    if (!args().readInt64(n))
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(), "unreadable stream length");
    // a negative count reads nothing
    if (n < 0)
        return lengthError("ScanDataStream", "negative length " + std::to_string(n));
    if (n == 0)
        return nullptr;
    Zy::PayloadReader *input = getInputStream();
    const size_t available = input ? input->remaining() : 0;
    if (uint64_t(n) > available)
        return lengthError("ScanDataStream", "announced " + std::to_string(n) + " bytes, the frame carries " +
                                                 std::to_string(available));
    // the bytes are read in place: the frame holds them while this runs
    const uint8_t *bytes = input->take(size_t(n));

    bool recording = false;
    {
        HostLock lock(m_host);
        recording = m_host && m_host->getScannerParam() && !isLocalStorage() && !m_writers.empty() &&
                    m_writers.current()->isOpen();
    }
    if (!recording) {
        bool preview = false;
        {
            HostLock lock(m_host);
            preview = !isLocalStorage() && m_writers.empty();
        }
        if (preview)
            return previewStreamBlock(bytes, size_t(n), tickCount());
        // the scanner keeps the scan, or a scan is being set up: read and dropped
        Zy::channelLog(7, LogSource, "ScanDataStream: " + std::to_string(n) + " bytes not recorded");
        return nullptr;
    }
    if (m_streamStopped || m_fileDemarshaller.broken())
        return nullptr; // reported when it stopped
    m_streamBytes.clear();
    if (m_fileDemarshaller.demarshall(bytes, size_t(n)) == Zy::DorvBusLiteDeMarshaller::Status::Broken) {
        // what came before stays in the file; nothing after can be trusted
        flushStreamBytes();
        return makeChannelException(Zy::ChannelCode::ReadFailed, m_scanFilePath + ": " + m_fileDemarshaller.error(),
                                    "the scan-data stream cannot be read on");
    }
    if (const int r = flushStreamBytes(); r != 0)
        streamWriteFailed(r);
    return nullptr;
}

int OpChannel::flushStreamBytes()
{
    if (m_streamBytes.empty())
        return 0;
    Scan2DataWriteInterfExt *w = m_writers.current();
    const int r = w ? w->appendScanDataStream(m_streamBytes.data(), uint32_t(m_streamBytes.size()))
                    : Zy::ChannelCode::MissingData;
    m_streamBytes.clear();
    return r;
}

void OpChannel::streamWriteFailed(int code)
{
    // as for a line that cannot be written: the scan stops, its object goes,
    // the file keeps what was written before
    Scan2DataWriteInterfExt *w = m_writers.current();
    const std::string why = w ? w->errorText() : std::string();
    m_streamStopped = true;
    scanStop(true);
    HostLock lock(m_host);
    if (!m_host)
        return;
    if (w && w->getScanData())
        m_host->removeScanObject(w->getScanData());
    m_host->setCurrentScan(nullptr);
    m_host->reportException(makeChannelException(code, m_scanFilePath, why));
}

bool OpChannel::processStreamMessage(const Zy::DorvBusLiteMessage &m)
{
    if (m.isLineInfo()) {
        ++m_shownLines;
        const int since = m_shownLines - m_lineOffset;
        if (m_linesPerFile != 0 && since > m_linesPerFile && m_shownLines < m_linesInScan) {
            // the message that crosses the limit ends the full file and opens the next
            Zy::DorvBusLiteMarshaller::encode(m, m_streamBytes);
            if (const int r = flushStreamBytes(); r != 0) {
                streamWriteFailed(r);
                return false;
            }
            Scan2DataWriteInterfExt *w = m_writers.current();
            Zy::Scan2DataR *sd = w ? w->getScanData() : nullptr;
            Result e;
            if (sd && m_host) {
                HostLock lock(m_host);
                e = splitScanFile(sd, m_lineOffset / m_linesPerFile + 2, {}, true);
            }
            if (e) {
                catchException(e);
                return false;
            }
            m_lineOffset = m_shownLines - 1;
            if (Scan2DataWriteInterfExt *next = m_writers.current())
                next->firstLine = m_lineOffset;
            m_lineCount = 0;
        }
    }
    return Zy::DorvBusLiteMarshaller::encode(m, m_streamBytes);
}

OpChannel::Result OpChannel::finishStreamedScanFile(int complete, int second)
{
    // the line road's completion: the file's stream blocks are complete, the
    // file is completed, closed and acknowledged; its writer stays queued
    // until the timer has shown it
    return finishScanFile(complete, second);
}

void OpChannel::scheduleVisTimer()
{
    if (m_visTimer && !m_visTimer->isScheduled())
        m_visTimer->schedule();
}

void OpChannel::resetStreamRoad()
{
    m_fileDemarshaller.reset();
    // the scan's stream starts afresh; so does the preview after it
    std::lock_guard previewLock(m_previewMutex);
    m_previewDemarshaller.reset();
    m_previewParser = Zy::ScanlineParser();
    m_streamBytes.clear();
    m_streamStopped = false;
}
