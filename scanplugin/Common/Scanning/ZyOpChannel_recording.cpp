// Scan recording of the scanner channel: preparing a scan announced by
// "ScanToStart", the numbered scan files, and the line intake ("ScanStarted",
// "ScanLine", "RawScanLine", "InformConfidence") with live drawing and file
// splitting.
#include "ZyOpChannel_common.h"
#include "LiveColumns.h"
#include <zylib/model/AttrStrings.h>

#include <zylib/channel/ChannelLog.h>
#include <zylib/model/Models.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/ui/CursorShape.h>
#include <zylib/ui/ScanPicture.h>

#include <zybase/MathHelpers.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::makeChannelException;

namespace {

constexpr std::string_view LogSource = "ZyOpChannel_common";
// The largest frame payload (docs/scanner-channel.md): no line announces
// more points than a frame could carry.
constexpr uint64_t MaxPayload = Zy::ChannelFrame::DefaultMaxPayload;

std::string baseName(const std::string &path)
{
    // scanner-side paths use '\'
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string stripTrailing(std::string folder, char sep)
{
    if (folder.size() > 1 && folder.back() == sep)
        folder.pop_back();
    return folder;
}

bool exists(const std::string &path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

} // namespace

// ---------------------------------------------------------------- helpers

std::string OpChannel::recordingTitle(const std::string &path, int fileIndex)
{
    std::string title = "Recording " + Zy::String::fromUtf8(baseName(path)).shortenString(25, 10).toUtf8();
    if (fileIndex > 0)
        title += " (# " + std::to_string(fileIndex) + ")";
    return title;
}

OpChannel::LineCounts OpChannel::computeLineCounts(const Zy::ScannerParamText &p, int columnMode, int linesPerFile)
{
    LineCounts c;
    const Zy::ScanViewDef v = Zy::ScanViewDef::from(p);
    c.linesInScan = v.columns;
    const double q = v.betweenValue;
    if (q != 0) {
        const double f = (((v.horizontalEnd - v.horizontalStart) * 2.0 - q * 8.0) * 0.002 + q * 8.0) *
                         0.15915494309189535;
        if (f > 0 && f < 1) {
            const Zy::ScannerHW hw = Zy::ScannerHW::from(p);
            const int s = hw.verticalEncoderSteps / std::max(hw.triggerSubsample, 1);
            c.linesInScan = int(Zy::roundHalfAway(double(s) * f));
        }
    }
    c.linesPerFile = linesPerFile;
    if (isHalfLineMode(columnMode)) {
        c.linesInScan /= 2;
        c.linesPerFile /= 2;
    }
    c.linesInFile = c.linesInScan;
    if (c.linesPerFile != 0 && c.linesPerFile < c.linesInFile)
        c.linesInFile = c.linesPerFile;
    c.columns = isHalfLineMode(columnMode) ? 2 * c.linesInFile : c.linesInFile;
    return c;
}

void OpChannel::requestFileProgress(const std::string &title)
{
    // streamed scans are drawn as they come, too: their progress shows at once
    m_progressTitle = title;
    initProgressBar(title, m_linesInScan, m_shownLines, false);
}

OpChannel::Result OpChannel::readRecordPayload(const char *reply, int64_t length)
{
    if (length < 0)
        return lengthError(reply, "negative length " + std::to_string(length));
    std::string text;
    if (Result error = readPayload(reply, length, text))
        return error;
    // the record text ends at its first zero byte
    if (const size_t zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    HostLock lock(m_host);
    if (!m_host || length == 0)
        return nullptr;
    const auto current = m_host->getScannerParam();
    if (!current)
        return nullptr;
    std::string why;
    const auto parsed = Zy::ScannerParamText::parse(text, &why);
    if (!parsed)
        return makeChannelException(Zy::ChannelCode::ReadFailed, std::string(reply) + ": " + why,
                                    "the scanner parameters could not be read");
    Zy::ScannerParamText merged = *current;
    merged.merge(*parsed);
    // Where this computer stores scans is its own choice: the scanner's
    // record does not move the local scan folder.
    constexpr int LocalFolderToken = 22;
    if (const Zy::RecordValue *mine = current->get(0, LocalFolderToken))
        merged.set(0, LocalFolderToken, *mine);
    else
        merged.values.erase({0, LocalFolderToken});
    m_host->updateScannerParam(merged);
    m_host->signalScannerParam(ReasonChanged, false);
    return nullptr;
}

// ---------------------------------------------------------------- "ScanToStart"

OpChannel::Result OpChannel::commandScanToStart()
{
    int mode = 0, length = 0, columnMode = 2;
    double columnValue = 0;
    auto &a = args();
    if (!a.readInt(mode) || !a.readInt(length) || !a.readInt(columnMode) || !a.readDouble(columnValue) ||
        columnMode < 0 || columnMode > 3) {
        sendString("ScanStop (0)", true, 1);
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(), "unreadable scan announcement");
    }
    if (Result error = readRecordPayload("ScanToStart", length)) {
        sendString("ScanStop (0)", true, 1);
        return error;
    }
    setLocalStorageFlag((mode & 7) == 1);

    Result e;
    if (!prepareForScan()) {
        // The user's stop came while the scan was being set up: the scanner
        // has been told already and nothing failed.
        if (m_setupStopped)
            return nullptr;
        e = makeChannelException(Zy::ChannelCode::ScanSetup, m_scanFilePath, "the scan could not be prepared");
    }
    else if (const int r = prepareForScan2(columnMode, columnValue); r != 0)
        e = makeChannelException(r, m_scanFilePath, "the scan could not be prepared");
    if (e) {
        sendString("ScanStop (0)", true, 1);
        return e;
    }
    if (!isLocalStorage())
        sendString("ScanStart2 ()", true, 1);
    return nullptr;
}

bool OpChannel::prepareForScan()
{
    // From here on a stop (the user's, while a folder prompt waits or the
    // file is being opened) ends the set-up.
    m_stopRequested = false;
    m_setupStopped = false;
    Zy::ScanStorage storage;
    {
        HostLock lock(m_host);
        if (m_host)
            if (const auto p = m_host->getScannerParam())
                storage = Zy::ScanStorage::from(*p);
    }
    const int folder = m_host ? m_host->ensureScanDirectory() : 0;
    if (m_stopRequested) {
        m_setupStopped = true;
        return false;
    }
    // A cancelled folder prompt: the caller tells the scanner to stop.
    if (folder < 0)
        return false;
    if (folder > 0) {
        m_host->sendScannerParam();
        HostLock lock(m_host);
        if (const auto p = m_host->getScannerParam())
            storage = Zy::ScanStorage::from(*p);
    }
    m_writers.reset();
    m_scanParam.reset();
    m_linesPerFile = storage.linesPerFile;

    if (!isLocalStorage()) {
        const auto start = std::chrono::steady_clock::now();
        // Held here: a stop on the user-interface thread may let go of the
        // channel's writers (and of the current scan) while this runs.
        const ScanWriteInterfaceManager::WriterPtr w(m_writers.createWriter());
        const auto calib = m_host ? m_host->getDistCalib() : nullptr;
        {
            HostLock lock(m_host);
            w->setDistCalib(calib.get());
            if (m_host)
                m_host->setCurrentScan(w.get());
        }
        if (!openNewFile(storage, false, false)) {
            if (m_stopRequested) {
                m_setupStopped = true; // no file, nothing to report
                return false;
            }
            const std::string why = m_writers.current() ? m_writers.current()->errorText() : std::string();
            if (m_host)
                m_host->reportException(makeChannelException(Zy::ChannelCode::ScanSetup, m_scanFilePath,
                                                             why.empty() ? "the scan file could not be opened" : why));
            return false;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Zy::channelLog(5, LogSource,
                       "prepareForScan::open " + m_scanFilePath + ": Time consumption = " + std::to_string(s) + " s");
    }
    return true;
}

int OpChannel::prepareForScan2(int columnMode, double columnValue)
{
    HostLock lock(m_host);
    m_columnMode = columnMode;
    m_columnValue = columnValue;
    // a streaming scanner (its parameters' reply said so) sends "ScanDataStream"
    m_streamedScan = getFlag3();
    resetStreamRoad();
    Scan2DataWriteInterfExt *w = m_writers.current();
    if (!isLocalStorage() && w)
        w->columnMode = columnMode;

    const auto shared = m_host ? m_host->getScannerParam() : std::nullopt;
    if (!shared)
        return Zy::ChannelCode::MissingData;
    m_scanParam = *shared;
    if (!isLocalStorage()) {
        Zy::unUseOversample(*m_scanParam);
        const Zy::ScanStorage s = Zy::ScanStorage::from(*m_scanParam);
        const uint64_t free = Zy::calcFreeDiskSpace(s.localFolder.toUtf8());
        const uint64_t need = Zy::estimateFileSize(*m_scanParam, true, false);
        if (diskTooSmall(free, need))
            return Zy::ChannelCode::DiskSpace;
    }
    m_lineCount = m_lineOffset = m_shownLines = 0;
    m_linesInFile = 0;

    const LineCounts counts = computeLineCounts(*m_scanParam, columnMode, m_linesPerFile);
    m_linesInScan = counts.linesInScan;
    m_linesPerFile = counts.linesPerFile;
    m_linesInFile = counts.linesInFile;
    Zy::ScanViewDef view = Zy::ScanViewDef::from(*m_scanParam);
    view.columns = counts.columns;
    view.writeTo(*m_scanParam);

    if (w) {
        // The set-up may run out of memory for a large grid: that ends the
        // scan with an error instead of the channel's thread.
        Zy::WaitCursor wait;
        Zy::SmartPtr<Zy::Scan2DataR> sd;
        try {
            sd = m_host->createScanData();
            sd->setLoading(true);
            sd->setScannerParam(*m_scanParam);
            if (const int mode = m_dataMode.load(); mode != 0)
                sd->setDataMode(mode);
            w->setScanData(sd.get());
            m_liveColumns->begin(sd.get(), isHalfLineMode(columnMode), getAdjustView());
            const Zy::ScanStorage storage = Zy::ScanStorage::from(*m_scanParam);
            if (m_localStorageFlag) {
                const std::string remote = stripTrailing(storage.remoteFolder.toUtf8(), '\\') + "\\" +
                                           storage.numberedName(storage.scanNumber + 1).toUtf8() + "." +
                                           Zy::Models::defScanExtension().toUtf8();
                w->setFilePath(Zy::String::fromUtf8(remote));
            }
            sd->setName(Zy::String::fromUtf8(baseName(w->getFilePath().toUtf8())));

            const Zy::ScannerHW hw = Zy::ScannerHW::from(*m_scanParam);
            int r = sd->setHardware(hw);
            r = Zy::mergeResultCodes(r, sd->setScannerStatus(Zy::ScannerStatus::from(*m_scanParam)));
            r = Zy::mergeResultCodes(r, sd->setOperator(Zy::ScanOperator::from(*m_scanParam)));
            r = Zy::mergeResultCodes(r, sd->setOperation(Zy::ScanOperation::from(*m_scanParam)));

            auto calib = std::make_unique<Zy::Scan2DataCalib>(hw.getRowToThetaConverter(), sd->getViewDef().count,
                                                              uint32_t(std::max(sd->columnCount(), 0)));
            calib->setFlag(2);
            calib->adjustParamTo(hw);
            sd->setCalib(std::move(calib));
            if (const auto dc = m_host->getDistCalib()) {
                sd->setDistCalib(dc.get());
                dc->prepareForCalibration(true);
            }
            m_host->insertScanObject(sd.get());

            if (r == 0 && !isLocalStorage()) {
                w->columnValue = columnValue;
                w->columnMode = columnMode;
                // a line carries both half-lines in the half-line modes
                const int pointsPerLine = view.rows * (isHalfLineMode(columnMode) ? 2 : 1);
                w->setGrid(uint32_t(std::max(pointsPerLine, 1)), uint32_t(std::max(m_linesInFile, 0)), view.rowStartAngle,
                           view.rowEndAngle, view.horizontalStart, view.horizontalEnd);
                w->setParameter("scannerParam", m_scanParam->write());
                w->setParameter("columnMode", std::to_string(columnMode));
                // the stream keeps raw phases: its readers compensate as this recording does
                if (m_streamedScan)
                    if (const auto dc = m_host->getDistCalib(); dc && !dc->points().empty())
                        w->setParameter(std::string(Zy::kStreamCompensationKey), dc->text());
                r = w->startAppend(-1, -1);
                if (r == 0 && m_streamedScan) {
                    // the live picture comes from the file, read back on the user-interface thread
                    w->firstLine = 0;
                    w->streamed = true;
                    scheduleVisTimer();
                }
            }
            if (r == 0)
                r = sd->readyForLines();
            if (r != 0) {
                m_scanParam.reset();
                m_host->removeScanObject(sd.get());
                scanStop(false);
                return r;
            }
        } catch (const std::exception &e) {
            m_scanParam.reset();
            if (sd)
                m_host->removeScanObject(sd.get());
            scanStop(false);
            Zy::channelLog(5, LogSource, std::string("prepareForScan2: ") + e.what());
            return dynamic_cast<const std::bad_alloc *>(&e) ? Zy::ChannelCode::NoMemory : Zy::ChannelCode::Failed;
        }
        m_host->unlockModel();
        m_host->showScanInViewer(sd.get());
        m_host->lockModel();
    }

    if (!m_scanFilePath.empty() && m_linesInFile != 0) {
        const std::string title = recordingTitle(m_scanFilePath, m_linesInFile != m_linesInScan ? 1 : 0);
        m_progressTitle = title;
        initProgressBar(title, m_linesInScan, m_shownLines, false);
    }
    setScanPrepared(true);
    return 0;
}

// ---------------------------------------------------------------- numbered files

bool OpChannel::openNewFile(Zy::ScanStorage &storage, bool mustExist, bool remote)
{
    int n = storage.scanNumber;
    const std::string ext = Zy::Models::defScanExtension().toUtf8();
    std::string path;
    if (remote) {
        const std::string folder = stripTrailing(storage.remoteFolder.toUtf8(), '\\');
        m_scanNumber = 0;
        path = folder + "\\" + storage.numberedName(n).toUtf8() + "." + ext;
        HostLock lock(m_host);
        m_scanFilePath = path;
        if (Scan2DataWriteInterfExt *w = m_writers.current())
            w->setFilePath(Zy::String::fromUtf8(path));
        return true;
    }

    std::string folder = stripTrailing(stripTrailing(storage.localFolder.toUtf8(), '\\'), '/');
    // every file of a scan goes to the same folder (beside the workspace
    // when it has one)
    if (m_host)
        folder = stripTrailing(m_host->resolveScanFolder(folder), '/');
    while (!std::filesystem::is_directory(folder)) {
        if (mustExist)
            return false;
        // The dispatch thread waits for the user: a cancelled prompt ends
        // the set-up instead of asking again for ever.
        const auto chosen = m_host ? m_host->promptScanDirectory() : std::nullopt;
        if (!chosen)
            return false;
        folder = stripTrailing(*chosen, '/');
        if (Zy::String::fromUtf8(folder) != storage.localFolder) {
            storage.localFolder = Zy::String::fromUtf8(folder);
            if (m_scanParam)
                storage.writeTo(*m_scanParam);
        }
    }

    if (!mustExist) {
        HostLock lock(m_host);
        if (m_host && m_host->getRemotePath() != folder)
            m_host->setRemotePath(folder);
    }
    // The writer is the scan's, and the user-interface thread keeps or drops
    // a stopped scan's file under the model lock: the file is opened under it.
    int r = 0;
    {
        HostLock lock(m_host);
        ScanWriteInterfaceManager::WriterPtr w(m_writers.current());
        if (!w) {
            // the user's stop let go of the writers: no new file after it
            if (m_stopRequested)
                return false;
            w = m_writers.createWriter();
        }
        // the next free number; the file is created exclusively, so a name
        // that another recording took meanwhile moves on to the next
        for (;; ++n) {
            // the name stays inside the folder whatever base name the parameters give
            std::string name = storage.numberedName(n).toUtf8();
            std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; }, '_');
            // one separator after the root folder too: "//Scan000.kvs" would
            // be a second spelling of the file that paths never normalise away
            path = (std::filesystem::path(folder) / (name + "." + ext)).string();
            if (exists(path))
                continue;
            r = w->open(Zy::String::fromUtf8(path), false);
            if (r != 0 && exists(path) && n < std::numeric_limits<int>::max())
                continue;
            break;
        }
        m_scanNumber = n;
        w->scanNumber = n;
        m_scanFilePath = path;
    }
    if (Zy::filterErrorCode(r) != 0)
        return false;
    if (!path.empty() && m_linesInFile != 0)
        requestFileProgress(recordingTitle(path, m_linesPerFile ? (m_shownLines + 1) / m_linesPerFile + 1 : 0));
    return true;
}

// ---------------------------------------------------------------- lines

OpChannel::Result OpChannel::commandScanStarted()
{
    int length = 0;
    if (!args().readInt(length))
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(), "unreadable scan start");
    if (Result error = readRecordPayload("ScanStarted", length))
        return error;
    int oversample = 1;
    {
        HostLock lock(m_host);
        if (const auto p = m_host ? m_host->getScannerParam() : std::nullopt)
            oversample = Zy::ScannerHW::from(*p).getOversample();
    }
    if (oversample < 2 || isLocalStorage())
        m_subsampler.reset();
    else
        m_subsampler = std::make_unique<Zy::LineMeanSubsampler>(uint64_t(oversample));
    return nullptr;
}

OpChannel::Result OpChannel::readLineArgs(const char *reply, size_t pointSize, int &number, int64_t &points,
                                          int64_t &bytes)
{
    auto &a = args();
    if (!a.readInt(number) || !a.readInt64(points) || !a.readInt64(bytes) || points < 0 || bytes < 0 ||
        points > 0xFFFFFFFFll)
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(),
                                    std::string("unreadable ") + reply + " arguments");
    const size_t available = getInputStream() ? getInputStream()->remaining() : 0;
    if (uint64_t(bytes) > available)
        return lengthError(reply, "announced " + std::to_string(bytes) + " bytes, the frame carries " +
                                      std::to_string(available));
    // a count no frame could carry
    if (Zy::ScanLineLayout::Header + uint64_t(std::max<int64_t>(points, 1)) * pointSize > MaxPayload + 8)
        return lengthError(reply, "announced " + std::to_string(points) + " points");
    return nullptr;
}

OpChannel::Result OpChannel::commandScanLine()
{
    int lineNumber = 0;
    int64_t n = 0, b = 0;
    if (Result error = readLineArgs("ScanLine", sizeof(Zy::ScanLinePt), lineNumber, n, b))
        return error;
    Zy::PayloadReader *input = getInputStream();

    // one line, reused: no allocation per line; the payload is read in place
    Zy::ScanLine &line = m_receivedLine;
    if (b != 0) {
        uint32_t count = uint32_t(n);
        const uint64_t announced = Zy::ScanLine::blockSize(count);
        if (announced < uint64_t(b)) {
            // points beyond the announced ones; a remainder short of a whole point is dropped
            count += uint32_t((uint64_t(b) - announced) / sizeof(Zy::ScanLinePt));
        }
        // the block's point count is the one it has room for, whatever the header said
        line.assignBlock(count, input->take(size_t(b)), size_t(b));
    } else {
        line.assignBlock(1, nullptr, 0);
    }

    if (!m_subsampler)
        return appendScanLine(line, lineNumber - m_lineOffset);
    if (!m_subsampler->append(line, lineNumber))
        return nullptr;
    line.assign(m_subsampler->outputLine());
    return appendScanLine(line, m_subsampler->outputLineNumber() - m_lineOffset);
}

void OpChannel::calibrateLine(Zy::ScanLine &line) const
{
    const uint32_t n = line.pointCount();
    if (const auto dc = m_host ? m_host->getDistCalib() : nullptr) {
        for (uint32_t i = 0; i < n; ++i) {
            const Zy::ScanLinePt p = line.point(i);
            if (p.distance <= 0)
                continue;
            int32_t d = p.distance;
            uint16_t in = p.intensity;
            dc->compensatePoint(d, in);
            line.setPoint(i, {d, in});
        }
    }
}

namespace {
// The view's read-out and the measuring tools read the grid under the point
// data's read lock while the line goes in: each line is written under the
// write lock, never the pictures' drawing (it reads the grid on this thread).
void lockForWriting(Zy::PtDataAccessLock &lock, Zy::PointSet &set)
{
    lock.target = &set;
    lock.lockId = Zy::PtDataAccess::Write;
    lock.lock();
}
} // namespace

bool OpChannel::placeLine(Zy::ScanLine &line, int L, const std::vector<Zy::SmartPtr<Zy::ScanPicture>> &pictures,
                          Scan2DataWriteInterfExt *w, int drawn, int lineOffset)
{
    const uint32_t n = line.pointCount();
    Zy::Scan2DataR *sd = w ? w->getScanData() : nullptr;
    const bool fullLine = w && !isHalfLineMode(w->columnMode);
    const int64_t G = fullLine ? int64_t(L) + 1 : 2 * int64_t(L) + 1;
    const int64_t R = fullLine ? int64_t(n) : int64_t(n / 2);
    if (n == 0 || !sd || sd->columnCount() < G || sd->rowCount() < R)
        return false;
    const int cols = sd->columnCount();
    // column records
    const int64_t h = (w && w->columnMode != 0) ? drawn : int64_t(drawn) + cols / 2;
    auto &table = sd->columnTable();
    if (int64_t(table.size()) > h) {
        Zy::PtDataAccessLock write(nullptr, Zy::PtDataAccessLock::Wait, 0.0);
        lockForWriting(write, *sd);
        const Zy::ScannerHW &hw = sd->getHardware();
        const auto conv = hw.getHorizontalAngleConverter();
        const auto rt = hw.getRowToThetaConverter();
        Zy::HorizontalAngles an = conv ? conv->computeScanHalfAngles(line.horizontal1(), line.horizontal2(),
                                                                      sd->getViewDef().count,
                                                                      uint32_t(sd->rowCount()),
                                                                      rt ? rt->sizeOfScanline() : 0)
                                       : Zy::HorizontalAngles {};
        if (an.a4 == 0 || std::isnan(an.a4))
            an.a4 = 1.7453292519943294e-06;
        const int mode = w ? w->columnMode : 0;
        if (mode == 1) {
            sd->setColumnAngles(L, an.a3, -an.a4, an.a1, -an.a2);
            sd->setColumnData(L, line.columnData());
        } else if (mode == 2) {
            sd->setColumnAngles(L, an.a3 + M_PI, an.a4, an.a1, an.a2);
            sd->setColumnData(L, line.columnData());
        } else {
            const int second = int(std::min<int64_t>(int64_t(L) + int64_t(table.size()) / 2, INT32_MAX));
            sd->setColumnAngles(L, an.a3, -an.a4, an.a1, -an.a2);
            sd->setColumnData(L, line.columnData());
            sd->setColumnAngles(second, an.a3 + M_PI, an.a4, an.a1, an.a2);
            sd->setColumnData(second, line.columnData());
        }
        if (int64_t(L) + lineOffset == 0) {
            sd->viewDef().rowStartAngle = line.rowStartAngle();
            sd->viewDef().rowEndAngle = line.rowEndAngle();
        }
    }

    // live image
    if (sd->isAvailableToThread()) {
        const int c = drawn;
        const bool every100 = c % 100 == 0;
        const Zy::MapColor map {0, 2047, {}};
        // A line without row angles (a streamed line) spans the scan's rows.
        const bool ownRowAngles = line.rowStartAngle() != 0 || line.rowEndAngle() != 0;
        const double rowStart = ownRowAngles ? line.rowStartAngle() : sd->rowStartAngle;
        const double rowEnd = ownRowAngles ? line.rowEndAngle() : sd->rowEndAngle;
        // the grid's column, written straight (its rows are checked above);
        // its line record gives every cell its direction (the read-out, the
        // measures and the 3-D places of the points), as a file read back does
        auto column = [&](int col, auto &&pointOfRow, uint32_t rows, double turn) {
            if (col < 0 || col >= sd->sizeCols())
                return;
            Zy::PtDataAccessLock write(nullptr, Zy::PtDataAccessLock::Wait, 0.0);
            lockForWriting(write, *sd);
            int32_t *d = sd->distance(uint32_t(col));
            uint16_t *in = sd->intensity(uint32_t(col));
            rows = std::min(rows, uint32_t(std::max(sd->sizeRows(), 0)));
            for (uint32_t r = 0; r < rows; ++r) {
                const Zy::ScanLinePt p = pointOfRow(r);
                if (d)
                    d[r] = std::max(p.distance, 0);
                if (in)
                    in[r] = p.intensity;
            }
            Zy::LineRecord &record = sd->lineRecord(uint32_t(col));
            record.lineNumber = line.lineNumber();
            record.horizontal1 = line.horizontal1() + turn;
            record.horizontal2 = line.horizontal2() + turn;
            record.rowStartAngle = rowStart;
            record.rowEndAngle = rowEnd;
            std::memcpy(record.columnData, line.columnData(), sizeof record.columnData);
            record.count = rows;
        };
        // the columns ahead are blanked 100 at a time, row by row, before they are drawn
        const bool blankAhead = c % 100 == 0;
        // on the channel's thread the pictures are drawn by the user-interface thread
        const bool deferred = LiveColumns::deferred();
        if (fullLine) {
            if (w->columnMode == 1)
                column(c, [&](uint32_t r) { return line.point(n - 1 - r); }, n, 0.0);
            else
                column(c, [&](uint32_t r) { return line.point(r); }, n, 0.0);
            if (deferred)
                m_liveColumns->written(c + 1, L, n);
            for (const auto &pic : deferred ? std::vector<Zy::SmartPtr<Zy::ScanPicture>> {} : pictures) {
                // a view that joined late gets the columns before first
                for (int k = std::max(pic->liveFront(), 0); k < c; ++k)
                    pic->drawColumn(*sd, k, map);
                pic->drawColumn(*sd, c, map);
                pic->setLiveFront(c + 1);
                if (blankAhead)
                    pic->blankColumns(c + 100, 100);
                if (every100) {
                    if (getAdjustView()) {
                        const double width = pic->columns();
                        pic->centreOn(std::max<double>(L, width), n / 2.0);
                    } else {
                        pic->redrawRect(c - 100, 0, c + 101, sd->rowCount());
                    }
                }
            }
        } else {
            const int half = cols / 2;
            // the second half-line looks half a turn on
            column(c, [&](uint32_t m) { return line.point(n / 2 - 1 - m); }, n / 2, 0.0);
            column(c + half, [&](uint32_t m) { return line.point(n / 2 + m); }, n / 2, M_PI);
            if (deferred)
                m_liveColumns->written(c + 1, L, n);
            for (const auto &pic : deferred ? std::vector<Zy::SmartPtr<Zy::ScanPicture>> {} : pictures) {
                if (blankAhead) {
                    if (const int a = c + 100; a < half)
                        pic->blankColumns(a, std::min(100, half - a));
                    pic->blankColumns(c + half + 100, 100);
                }
                for (int k = std::max(pic->liveFront(), 0); k < c; ++k) {
                    pic->drawColumn(*sd, k, map);
                    pic->drawColumn(*sd, k + half, map);
                }
                pic->drawColumn(*sd, c, map);
                pic->drawColumn(*sd, c + half, map);
                pic->setLiveFront(c + 1);
                if (every100) {
                    if (getAdjustView()) {
                        const double width = pic->columns();
                        pic->centreOn(std::max<double>(L - width / 2, width / 2), n / 4.0);
                    } else {
                        pic->redrawRect(c - 100, 0, c + 101, sd->rowCount());
                        pic->redrawRect(c + half - 100, 0, c + half + 101, sd->rowCount());
                    }
                }
            }
        }
    }
    return true;
}

// The file being written is full: it is completed, closed and acknowledged
// ("ScanAccepted (<number>;0;)"), and the scan goes on in the next numbered
// file with an empty grid; its object takes the new file's name. Called
// under the host lock. A streamed scan (nextWriter) keeps the full file's
// writer queued for the live-preview timer, which shows the file and then
// readies the grid for the next; the next file gets a writer of its own.
OpChannel::Result OpChannel::splitScanFile(Zy::Scan2DataR *sd, int fileIndex,
                                           const std::vector<Zy::SmartPtr<Zy::ScanPicture>> &pictures, bool nextWriter)
{
    Scan2DataWriteInterfExt *w = m_writers.current();
    const int cols = sd->columnCount();
    auto shared = *m_host->getScannerParam();
    Zy::ScanStorage storage = Zy::ScanStorage::from(shared);
    Zy::ScannerStatus status = sd->getScannerStatus();
    status.setTimeNow();
    sd->setScannerStatus(status);
    w->completed = true;
    w->informScanCompleted();
    const bool counted = Zy::updateCounterToNewScan(shared, m_scanNumber.load());
    if (counted)
        m_host->updateScannerParam(shared);
    sendString("ScanAccepted (" + std::to_string(m_scanNumber.load()) + ";0;)", true, 1);
    const std::string closedPath = m_scanFilePath;
    const int closed = Zy::filterErrorCode(Zy::mergeResultCodes(0, m_writers.closeWriter(true)));
    if (closed != 0)
        return makeChannelException(Zy::ChannelCode::ReadFailed, closedPath, w->errorText());
    if (!counted) {
        scanStop(false);
        return makeChannelException(Zy::ChannelCode::ScanNumberRefused, closedPath,
                                    "the scan counter could not be advanced");
    }
    storage.scanNumber += 1;
    if (nextWriter) {
        Scan2DataWriteInterfExt *next = m_writers.createWriter();
        next->setDistCalib(w->getDistCalib());
        next->setScanData(sd);
        next->columnMode = w->columnMode;
        next->columnValue = w->columnValue;
        next->copyHeaderFrom(*w);
        next->continuation = true;
        next->streamed = w->streamed.load();
        w->lastFile = false;
        m_host->setCurrentScan(next);
        scheduleVisTimer();
    }
    Scan2DataWriteInterfExt *open = m_writers.current();
    if (!openNewFile(storage, true, false))
        return makeChannelException(Zy::ChannelCode::ScanSetup, m_scanFilePath,
                                    "the next scan file could not be opened");
    const std::string name = baseName(m_scanFilePath);
    sd->setName(Zy::String::fromUtf8(name));
    m_host->renameScanObject(sd, name);
    requestFileProgress(recordingTitle(m_scanFilePath, fileIndex));
    if (const int r = open->startAppend(-1, -1); r != 0)
        return makeChannelException(r, m_scanFilePath, open->errorText());
    if (nextWriter)
        return nullptr; // the timer readies the grid and the pictures when it reaches this file
    // what the full file showed is drawn before its grid is readied again
    m_liveColumns->reset([&] {
        sd->readyForLines();
        for (const auto &pic : pictures) {
            pic->setLiveFront(0);
            pic->blankColumns(0, 100);
            if (isHalfLineMode(w->columnMode))
                pic->blankColumns(cols / 2, 100);
            pic->redraw();
        }
    });
    return nullptr;
}

OpChannel::Result OpChannel::appendScanLine(Zy::ScanLine &line, int L)
{
    calibrateLine(line);
    const uint32_t n = line.pointCount();
    Scan2DataWriteInterfExt *w = m_writers.current();
    Zy::Scan2DataR *sd = w ? w->getScanData() : nullptr;
    std::vector<Zy::SmartPtr<Zy::ScanPicture>> pictures;
    if (n > 0 && sd && m_host)
        pictures = m_host->scanPictures(sd);

    if (placeLine(line, L, pictures, w, m_lineCount, m_lineOffset)) {
        // writing
        HostLock lock(m_host);
        // The parameters prepared for this scan: asking the host copies the whole set.
        if (m_host && m_scanParam && !isLocalStorage() && w) {
            if (const int r = w->append(Zy::ScanLineDesc1(line)); r != 0) {
                const std::string why = w->errorText();
                scanStop(true);
                m_host->removeScanObject(sd);
                m_host->setCurrentScan(nullptr);
                m_host->reportException(makeChannelException(r, m_scanFilePath, why));
                return nullptr;
            }
            if (m_linesPerFile != 0 && L == m_linesPerFile - 1 && L + m_lineOffset != m_linesInScan - 1) {
                if (Result e = splitScanFile(sd, (m_lineOffset + L + 1) / m_linesPerFile + 1, pictures, false))
                    return e;
                m_lineCount = -1;
                m_lineOffset += L + 1;
            }
        }
    }

    // progress
    if (!m_stopRequested) {
        if (!isScanPrepared()) {
            HostLock lock(m_host);
            if (m_host) {
                m_host->beginScan();
                if (const auto p = m_host->getScannerParam())
                    m_linesInFile = Zy::ScanViewDef::from(*p).columns / 2;
            }
            requestFileProgress("Recording unknown scan.");
        }
        stepProgressBar();
    }
    ++m_lineCount;
    return nullptr;
}

// ---------------------------------------------------------------- raw lines, confidence

OpChannel::Result OpChannel::commandRawScanLine()
{
    int lineNumber = 0;
    int64_t n = 0, b = 0;
    if (Result error = readLineArgs("RawScanLine", sizeof(Zy::RawScanLinePt), lineNumber, n, b))
        return error;
    const uint8_t *payload = b != 0 ? getInputStream()->take(size_t(b)) : nullptr;
    const std::string refused = Zy::receiveRawScanLine(m_rawLineRing, m_rawLine, uint64_t(n), payload, size_t(b),
                                                       getScanPtCodeInfo(), MaxPayload);
    if (!refused.empty())
        return lengthError("RawScanLine", refused);
    {
        HostLock lock(m_host);
        if (m_host)
            m_host->rawLineArrived();
    }
    if (Zy::StringAttr *notice = m_notices->noticeAttr())
        notice->setValue(Zy::AttrStrings::key(Zy::AttrStrings::RawScanLine));
    return nullptr;
}

OpChannel::Result OpChannel::commandInformConfidence()
{
    int count = 0;
    if (!args().readInt(count))
        return makeChannelException(Zy::ChannelCode::ReadFailed, getArgumentText(), "unreadable confidence count");
    char text[64];
    std::snprintf(text, sizeof text, "9.6 count: %d", count);
    Scan2DataWriteInterfExt *w = m_writers.current();
    if (w && w->getScanData()) {
        Zy::ScannerHW hw = w->getScanData()->getHardware();
        if (!hw.text.isEmpty())
            hw.text << u", ";
        hw.text << Zy::String::fromUtf8(text);
        m_writers.setHardware(hw);
    }
    return nullptr;
}

// ---------------------------------------------------------------- hooks

void OpChannel::setWriterReference(double deviation, const std::string &comment)
{
    Scan2DataWriteInterfExt *w = m_writers.current();
    if (!w || !w->getScanData())
        return;
    Zy::ScannerHW hw = w->getScanData()->getHardware();
    hw.referenceDistanceDeviation = deviation;
    hw.referenceComment = Zy::String::fromUtf8(comment);
    m_writers.setHardware(hw);
}

void OpChannel::setWriterDataMode(int mode)
{
    if (Scan2DataWriteInterfExt *w = m_writers.current())
        if (Zy::Scan2DataR *sd = w->getScanData())
            sd->setDataMode(mode);
}

void OpChannel::cleanUpViews()
{
    Scan2DataWriteInterfExt *w = m_writers.current();
    cleanUpViews(w ? w->getScanData() : nullptr);
}

bool OpChannel::cleanUpViews(Zy::Scan2DataR *data)
{
    if (!data)
        return false;
    // the columns not drawn yet are drawn before the pictures are tidied
    m_liveColumns->flush();
    const int cols = data->columnCount();
    const auto pictures = m_host ? m_host->scanPictures(data) : std::vector<Zy::SmartPtr<Zy::ScanPicture>> {};
    const int n = m_lineCount;
    Scan2DataWriteInterfExt *w = m_writers.current();
    if (cols > 2 * n && (!w || isHalfLineMode(w->columnMode))) {
        for (const auto &pic : pictures) {
            pic->moveColumns(cols / 2, n, n);
            pic->blankColumns(2 * n, cols - 2 * n + 1);
            Zy::channelLog(5, LogSource, "OpChannel::cleanUpViews: scanSizeCols, scanLineCnt:" + std::to_string(cols) +
                                             ", " + std::to_string(n));
            pic->redraw();
        }
    } else if (w && !isHalfLineMode(w->columnMode)) {
        for (const auto &pic : pictures) {
            pic->blankColumns(n, cols - n + 1);
            pic->redraw();
        }
    }
    return true;
}
