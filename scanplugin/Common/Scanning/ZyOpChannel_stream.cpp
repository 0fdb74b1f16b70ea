// Streamed scans: a streaming scanner sends its scan as the scan-data stream
// (docs/scan-data-stream.md) in "ScanDataStream" replies. While the scan is
// recorded on this computer, the stream goes into the current scan file as
// it came (stream blocks, docs/kvs-format.md), its lines are counted (a long
// scan is split into numbered files, as a line-recorded one is), decoded
// and drawn into the scan data and its live views; "InformScanCompleted"
// completes the last file.
#include "ZyOpChannel_common.h"

#include <zylib/channel/ChannelLog.h>
#include <zylib/scan/ScanRecords.h>

#include <algorithm>
#include <cmath>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::makeChannelException;

namespace {

constexpr std::string_view LogSource = "ZyOpChannel_common";

} // namespace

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
        // not recorded here (the scanner keeps the scan, or none is prepared)
        Zy::channelLog(7, LogSource, "ScanDataStream: " + std::to_string(n) + " bytes not recorded");
        return nullptr;
    }
    if (m_streamStopped || m_fileDemarshaller.broken())
        return nullptr; // reported when it stopped
    m_streamBytes.clear();
    if (m_fileDemarshaller.demarshall(bytes, size_t(n)) == Zy::DorvBusLiteDeMarshaller::Status::Broken) {
        // what came before stays in the file; nothing after can be trusted
        flushStreamBytes();
        showStreamLines();
        return makeChannelException(Zy::ChannelCode::ReadFailed, m_scanFilePath + ": " + m_fileDemarshaller.error(),
                                    "the scan-data stream cannot be read on");
    }
    const int r = flushStreamBytes();
    showStreamLines();
    if (r != 0)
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
            showStreamLines();
            Scan2DataWriteInterfExt *w = m_writers.current();
            Zy::Scan2DataR *sd = w ? w->getScanData() : nullptr;
            Result e;
            if (sd && m_host) {
                const auto pictures = m_host->scanPictures(sd);
                HostLock lock(m_host);
                e = splitScanFile(sd, m_lineOffset / m_linesPerFile + 2, pictures);
            }
            if (e) {
                catchException(e);
                return false;
            }
            m_lineOffset = m_shownLines - 1;
            m_lineCount = 0;
        }
    }
    if (!Zy::DorvBusLiteMarshaller::encode(m, m_streamBytes))
        return false;
    m_lineParser.process(m);
    return true;
}

void OpChannel::showStreamLines()
{
    auto &lines = m_lineParser.lines();
    if (lines.empty())
        return;
    Scan2DataWriteInterfExt *w = m_writers.current();
    Zy::Scan2DataR *sd = w ? w->getScanData() : nullptr;
    const auto pictures = sd && m_host ? m_host->scanPictures(sd) : std::vector<Zy::SmartPtr<Zy::ScanPicture>> {};
    Zy::ScanLine line;
    while (!lines.empty()) {
        const std::unique_ptr<Zy::ScanLineHw> hw = std::move(lines.front());
        lines.pop_front();
        const uint32_t n = uint32_t(hw->points.size());
        line.resize(n);
        line.setLineNumber(hw->line);
        line.setHorizontal(hw->horizontal1, hw->horizontal2);
        for (uint32_t i = 0; i < n; ++i) {
            const Zy::ScanPtHwStage0 &p = hw->points[i];
            const double d = std::round(m_phaseToDistance.distance(p.phase, i) * 10000.0);
            line.setPoint(i, {int32_t(std::min(d, 2147483647.0)), Zy::streamIntensity(p.reflectance)});
        }
        calibrateLine(line);
        // a line from before the file's first (the crossing message's twin) is not drawn
        const int64_t L = int64_t(hw->line) - m_lineOffset;
        if (L >= 0 && L <= INT32_MAX && sd)
            placeLine(line, int(L), pictures);
        if (!m_stopRequested)
            stepProgressBar();
        ++m_lineCount;
    }
}

OpChannel::Result OpChannel::finishStreamedScanFile(int complete, int second)
{
    // the complete lines not drawn yet
    showStreamLines();
    // everything else is the line road's completion: the file's stream
    // blocks are complete, the file is completed, closed and acknowledged
    return finishScanFile(complete, second);
}

void OpChannel::resetStreamRoad()
{
    m_fileDemarshaller.reset();
    m_lineParser = Zy::ScanlineParser();
    m_streamBytes.clear();
    m_phaseToDistance = Zy::ScanPtPhaseToDistV5();
    m_streamStopped = false;
}
