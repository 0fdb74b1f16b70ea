// The end of a line-recorded scan: "InformScanCompleted" completes the file,
// finalises the scan's object and acknowledges the scan; "ScanStopped"
// resets the recording state. A stopped scan is kept or dropped as the user
// answers.
#include "ZyOpChannel_common.h"
#include "LiveColumns.h"

#include <zylib/channel/ChannelLog.h>
#include <zylib/scan/ScanRecords.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CursorShape.h>

#include <chrono>
#include <filesystem>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::makeChannelException;

namespace {

constexpr std::string_view LogSource = "ZyOpChannel_common";
// The parameters' second record carries this value into the recorded scan.
constexpr int CarriedField = 1;
constexpr int CarriedToken = 116;
// "View Scans while recording" of the ScanMode setting.
constexpr int ViewWhileRecording = 2;

} // namespace

bool OpChannel::viewScansWhileRecording() const
{
    HostLock lock(m_host);
    return m_host && (m_host->getScanModeValue() & ViewWhileRecording) != 0;
}

OpChannel::Result OpChannel::commandInformScanCompleted()
{
    // The connection is being switched off: its end closes the scan (the
    // scanner's answer to the stop asks nothing).
    if (m_switchedOff)
        return nullptr;
    int complete = 0, second = 0;
    auto &a = args();
    if (!a.readInt(complete))
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(), "unreadable scan completion");
    a.readInt(second);
    if (isStoppedScansReport(complete == 0))
        return nullptr;
    if (complete != 0)
        m_stopReportOwed = false; // the scan ended before the stop reached the scanner
    if (m_streamedScan)
        finishStreamedScanFile(complete, second);
    else
        finishScanFile(complete, second);
    Zy::channelLog(4, LogSource, "OpChannel: the scanner's end of the scan (complete " + std::to_string(complete) +
                                     ") is taken");
    return nullptr;
}

OpChannel::Result OpChannel::finishScanFile(int complete, int)
{
    // 1. the subsampler's last, partial group
    if (m_subsampler) {
        std::unique_ptr<Zy::LineProcess> subsampler = std::move(m_subsampler);
        if (subsampler->finish()) {
            if (const auto dc = m_host ? m_host->getDistCalib() : nullptr) {
                HostLock lock(m_host);
                dc->prepareForCalibration(true);
            }
            Zy::ScanLine last;
            last.assign(subsampler->outputLine());
            // numbered within the current file, like every other line
            if (appendScanLine(last, subsampler->outputLineNumber() - m_lineOffset))
                return nullptr;
        }
    }

    // 2. (the mark is judged as the workspace has it at the end)
    const bool viewWhileRecording = viewScansWhileRecording();

    // 3./4. a scan without a 2 x 2 grid is no scan
    Scan2DataWriteInterfExt *w = m_writers.current();
    Zy::SmartPtr<Zy::Scan2DataR> sd = w ? w->getScanData() : nullptr;
    const Zy::SmartPtr<Zy::Scan2DataR> recorded = sd;
    const bool stoppedByUser = w && w->stoppedByUser;
    const bool tooSmall = sd && (sd->rowCount() < 2 || sd->columnCount() < 2);
    if (tooSmall) {
        if (m_host) {
            m_host->reportException(makeChannelException(Zy::ChannelCode::ScanTooSmall, m_scanFilePath,
                                                         "the scan has fewer than 2 rows or columns"));
            Zy::WaitCursor wait;
            HostLock lock(m_host);
            m_host->removeScanObject(sd.get());
            m_host->setCurrentScan(nullptr);
        }
        m_scanParam.reset();
        sd = nullptr;
    }

    // 5./6.
    const bool local = isLocalStorage();
    // (a streamed scan's pictures are drawn whole by the live-preview timer
    // once it has shown the file)
    if (viewWhileRecording && sd && !m_streamedScan) {
        cleanUpViews(sd.get());
        if (m_host)
            for (const auto &pic : m_host->scanPictures(sd.get()))
                pic->redraw();
    }

    // 7.
    int r = 0;
    if (complete != 0 && sd) {
        HostLock lock(m_host);
        const auto shared = m_host ? m_host->getScannerParam() : std::nullopt;
        if (shared) {
            Zy::ScannerStatus status = Zy::ScannerStatus::from(*shared);
            status.setTimeNow();
            sd->setScannerStatus(status);
            Zy::ScannerParamText own = sd->getScannerParam();
            if (own.get(CarriedField, CarriedToken)) {
                const Zy::RecordValue *v = shared->get(CarriedField, CarriedToken);
                own.set(CarriedField, CarriedToken, v ? v->toReal() : 0.0);
                sd->setScannerParam(own);
            }
        }
        if (local) {
            if (w) {
                w->completed = true;
                w->informScanCompleted();
            }
        } else {
            if (!viewWhileRecording && w && !w->getFilePath().isEmpty() && m_host)
                m_host->scanFileWritten(w->getFilePath().toUtf8());
            if (w) {
                w->completed = true;
                w->informScanCompleted();
            }
            // a streamed file's writer stays queued until the timer has shown it
            r = Zy::mergeResultCodes(0, m_writers.closeWriter(m_streamedScan));
        }
        if (m_host)
            m_host->completeCurrentScan();
        acknowledgeScan(shared);
        if (r != 0 && m_host)
            m_host->reportException(makeChannelException(r, m_scanFilePath, "the scan file could not be completed"));
    }

    // 8. a stopped scan: kept or dropped
    if (Scan2DataWriteInterfExt *open = m_writers.current(); open && Zy::filterErrorCode(r) == 0) {
        if (complete == 0 && !open->stoppedByUser) {
            const bool discard = m_host && m_host->askDiscardIncompleteScan();
            if (!discard) {
                saveIncompletedScan(open);
            } else {
                {
                    Zy::WaitCursor wait;
                    HostLock lock(m_host);
                    if (sd && m_host)
                        m_host->removeScanObject(sd.get());
                }
                closeDroppedScan(open);
            }
        }
        HostLock lock(m_host);
        if (m_host)
            m_host->setCurrentScan(nullptr);
        m_scanParam.reset();
    }
    // A scan too small to keep still gets its file closed (the lines in it
    // stay readable) rather than an open file until the next scan.
    if (Scan2DataWriteInterfExt *open = m_writers.current(); tooSmall && complete != 0 && open && open->isOpen()) {
        const std::string path = open->getFilePath().toUtf8();
        const Zy::SmartPtr<Scan2DataWriteInterfExt> hold(open); // for its error text
        if (const int c = m_writers.closeWriter(false); Zy::filterErrorCode(c) != 0 && m_host)
            m_host->reportException(makeChannelException(c, path, open->errorText()));
    }

    // The live picture is made whole before the scan is seen to end: a view
    // that lets go of the scan then shows all of it. Later updates have
    // nothing to draw.
    m_liveColumns->end();
    // Every line is in: the points are the user's from here, before the scan
    // is seen to end (a streamed scan's preview releases it once shown).
    if (sd && !m_streamedScan)
        ScanWriteInterfaceManager::releaseRecordedScan(sd.get());
    // 9.-12.
    clearProgressBar();
    {
        HostLock lock(m_host);
        if (m_host)
            m_host->endScan();
    }
    if (complete != 0 && sd && !local) {
        HostLock lock(m_host);
        if (m_host)
            m_host->setCurrentScan(nullptr);
    }
    m_lineCount = 0;
    // (a scan the user stopped is kept or dropped by the answer, which may
    // come after this report)
    keepUnmodifiedMark(recorded.get(), !(complete == 0 && recorded && stoppedByUser));
    return nullptr;
}

void OpChannel::saveIncompletedScan(Scan2DataWriteInterfExt *w)
{
    if (!w)
        return;
    const bool viewWhileRecording = viewScansWhileRecording();
    Zy::Scan2DataR *sd = w->getScanData();
    const bool local = isLocalStorage();
    std::optional<Zy::ScannerParamText> shared;
    {
        HostLock lock(m_host);
        shared = m_host ? m_host->getScannerParam() : std::nullopt;
        if (shared && sd) {
            Zy::ScannerStatus status = Zy::ScannerStatus::from(*shared);
            status.setTimeNow();
            sd->setScannerStatus(status);
        }
    }

    // The channel's thread opens the writer's file under the model lock; a
    // stop while the scan is being set up waits here for the open to end.
    // A scan stopped before its file was opened has nothing to keep.
    int r = 0;
    int number = -1;
    std::string path;
    bool noFile = false;
    {
        HostLock lock(m_host);
        number = w->scanNumber;
        path = w->getFilePath().toUtf8();
        noFile = !local && !w->isOpen() && number < 0;
        if (!noFile) {
            w->informScanCompleted();
            if (!local) {
                const auto start = std::chrono::steady_clock::now();
                r = Zy::mergeResultCodes(0, w->close());
                if (r == 0)
                    r = w->writeInfo(false);
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                Zy::channelLog(5, LogSource, "OpChannel::commandInformScanCompleted Close File Time consumption: " +
                                                 std::to_string(s) + " s");
            }
        }
    }
    if (!noFile && !local && !viewWhileRecording && !path.empty() && m_host) {
        HostLock lock(m_host);
        m_host->scanFileWritten(path);
    }

    {
        HostLock lock(m_host);
        if (m_host)
            m_host->completeCurrentScan();
    }
    // acknowledged even when the file reported an error: the scanner must
    // not keep waiting for it. The number is the kept file's own: while the
    // user was asked, the scanner's "ScanStopped" has reset the channel's.
    if (!noFile)
        acknowledgeScan(shared, number);
    if (r != 0 && m_host) {
        std::string why;
        {
            HostLock lock(m_host);
            why = w->errorText();
        }
        m_host->reportException(makeChannelException(r, path, why));
    }

    // The scan is let go before the state leaves scanning: a scan started
    // right after must not lose its writer to this one's clean-up.
    {
        HostLock lock(m_host);
        if (m_host)
            m_host->setCurrentScan(nullptr);
    }
    clearProgressBar();
    {
        HostLock lock(m_host);
        if (m_host)
            m_host->endScan();
    }
    m_lineCount = 0;
    keepUnmodifiedMark(sd);
}

void OpChannel::closeDroppedScan(Scan2DataWriteInterfExt *w)
{
    // The dropped scan's file stays on disk (the lines are the user's), but
    // it is closed, not left open.
    // (under the model lock, as the channel's thread opens it)
    std::string path, why;
    int c = 0;
    bool closed = false;
    Zy::SmartPtr<Zy::Scan2DataR> sd; // the writer goes with its close
    {
        HostLock lock(m_host);
        if (!w)
            return;
        const Zy::SmartPtr<Scan2DataWriteInterfExt> hold(w); // for its error text
        sd = w->getScanData();
        if (w->isOpen()) {
            path = w->getFilePath().toUtf8();
            // The user's Stop lets go of the writer before the question:
            // its file is closed all the same.
            if (w == m_writers.current()) {
                c = m_writers.closeWriter(false);
            } else {
                c = w->close();
                if (c == 0)
                    c = w->writeInfo(false);
            }
            why = w->errorText();
            closed = true;
        }
    }
    if (closed) {
        if (Zy::filterErrorCode(c) != 0 && m_host)
            m_host->reportException(makeChannelException(c, path, why));
        Zy::channelLog(5, LogSource, "OpChannel: discarded scan kept on disk: " + path);
    }
    // The scan is gone from the workspace: the mark goes back as it was
    // when it came in, unless something else changed.
    keepUnmodifiedMark(sd.get());
}

void OpChannel::acknowledgeScan(const std::optional<Zy::ScannerParamText> &shared, int number)
{
    // a scan the scanner keeps is not acknowledged
    if (m_localStorageFlag)
        return;
    if (number < 0)
        number = m_scanNumber;
    {
        HostLock lock(m_host);
        if (shared && m_host) {
            Zy::ScannerParamText counted = *shared;
            if (Zy::updateCounterToNewScan(counted, number))
                m_host->updateScannerParam(counted);
        }
    }
    sendString("ScanAccepted (" + std::to_string(number) + ";)", true, 1);
    m_scanNumber = 0;
}

void OpChannel::keepUnmodifiedMark(const Zy::Scan2DataR *scan, bool scanDone)
{
    // Judged by the workspace as it is now: a scan the user kept, a change
    // made meanwhile or a scan that was never in the workspace (one the
    // scanner keeps) leaves the mark alone.
    if (!m_host || !scan)
        return;
    HostLock lock(m_host);
    if (m_host->giveBackMarkAfterScan(scan, scanDone))
        m_host->updateAppTitle();
}

bool OpChannel::isStoppedScansReport(bool stopped)
{
    if (!stopped || !m_stopReportOwed || !m_scanSinceStop)
        return false;
    // The stopped scan was kept or dropped by the user's answer; the scan
    // being recorded now goes on.
    Zy::channelLog(4, LogSource, "OpChannel: the stopped scan's end report came after the next scan began: " +
                                     getReceivedLine());
    return true;
}

OpChannel::Result OpChannel::commandScanStopped()
{
    // The connection is being switched off: its end closes the scan.
    if (m_switchedOff)
        return nullptr;
    if (isStoppedScansReport(true)) {
        m_stopReportOwed = false;
        return nullptr;
    }
    m_stopReportOwed = false;
    clearProgressBar();
    setScanPrepared(false);
    if (m_host)
        m_host->showStatusText("Scanning was stopped.");
    m_scanNumber = 0;
    {
        HostLock lock(m_host);
        if (m_host)
            m_host->endScan();
    }
    m_lineCount = 0;
    m_scanFilePath.clear();
    m_linesInFile = m_linesInScan = m_linesPerFile = 0;
    m_stopRequested = false;
    return nullptr;
}

void OpChannel::endScanCutOff()
{
    if (!m_host || m_endingOnPurpose || m_localStorageFlag)
        return;
    ScanWriteInterfaceManager::WriterPtr w;
    {
        // (under the model lock, as the channel's thread opens the file and
        // the user-interface thread keeps or drops a stopped scan)
        HostLock lock(m_host);
        w = m_writers.current();
        // a scan the user stopped is kept or dropped as the user answers
        if (!w || !w->isOpen() || w->stoppedByUser)
            return;
    }
    const std::string path = w->getFilePath().toUtf8();
    const Zy::SmartPtr<Zy::Scan2DataR> sd = w->getScanData();
    // what came is drawn and written; a partial group of oversampled lines
    // is no line
    m_subsampler.reset();
    if (m_streamedScan)
        flushStreamBytes();
    m_liveColumns->end();
    bool noLines = false;
    int c = 0;
    std::string why;
    {
        HostLock lock(m_host);
        // what the file holds decides (every line handed over is in it now)
        w->drain();
        noLines = w->linesWritten() < 2 && w->streamBlocksWritten() == 0;
        // completed stays 0 in the file's info: the scanner never ended it
        c = m_writers.closeWriter(m_streamedScan);
        if (Zy::filterErrorCode(c) != 0)
            why = w->errorText();
    }
    std::string name = std::filesystem::path(path).stem().string();
    {
        Zy::WaitCursor wait;
        HostLock lock(m_host);
        if (sd && noLines) {
            m_host->removeScanObject(sd.get());
        } else if (sd) {
            // named after its file, placed, and reloaded from it like any
            // recorded scan, but marked as what it is
            m_host->completeCurrentScan();
            m_host->renameScanObject(sd.get(), name + " (incomplete)");
            if (const Zy::PtSetObject *obj = sd->getContainer())
                name = obj->getName().toUtf8();
        }
        m_host->setCurrentScan(nullptr);
    }
    m_scanParam.reset();
    // what is kept is the user's (no preview goes on without the connection)
    if (sd && !noLines)
        ScanWriteInterfaceManager::releaseRecordedScan(sd.get());
    clearProgressBar();
    setScanPrepared(false);
    {
        HostLock lock(m_host);
        m_host->endScan();
    }
    m_lineCount = 0;
    m_scanNumber = 0;
    keepUnmodifiedMark(sd.get());

    std::string text = m_switchedOff ? "The scan was stopped: the connection to the scanner was switched off.\n"
                                     : "The connection to the scanner ended during the scan.\n";
    if (sd && !noLines)
        text += "The lines received are kept as the incomplete scan \"" + name + "\"; its file \"" + path +
                "\" is marked incomplete.";
    else
        text += "No lines were received; the scan was not kept. Its file \"" + path + "\" stays on disk.";
    if (Zy::filterErrorCode(c) != 0)
        text += "\nThe file could not be closed: " + (why.empty() ? "error " + std::to_string(c) : why);
    Zy::channelLog(4, LogSource,
                   std::string("OpChannel: scan cut off by the ") + (m_switchedOff ? "switched-off" : "lost")
                       + " connection: " + path);
    m_host->informUser(text, true);
}
