/*
 * Lets three dialogs log what a raw-data view delivers: the view's own sample log, averaged
 * measurement rows and single scan lines. The dialogs' fields and their own file writes belong to
 * the user-interface thread; the measurement worker and the channel thread reach the dialogs
 * through queued calls. In the measurement log, run() waits for a full sample, OnMeasurementDone()
 * stores the row, and measurementDone() lets the worker begin the next cycle. In the scan-line
 * log, OnStart() arms a flag, onRawLine() clears it and copies the line, and the queued call
 * formats and appends it. The path must be set before a worker starts or the flag is armed, and a
 * worker must be stopped before its dialog goes.
 */
#include "DlgDataViewerLogs.h"

#include <viewer/PlugViewWindow.h>
#include <ZyOpChannel_common.h>

#include <zybase/File.h>
#include <zybase/Log.h>
#include <zybase/MathHelpers.h>
#include <zybase/Time.h>
#include <zylib/channel/ChannelRecords.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>

#include <QAbstractButton>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgLogSample, DlgBase, u"DlgLogSample")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgMeasurementLog, DlgBase, u"DlgMeasurementLog")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanLineLog, DlgBase, u"DlgScanLineLog")
ZY_IMPLEMENT_ABSTRACT_CLASS(DistoCalibrationProcess, BaseNode, u"DistoCalibrationProcess")

namespace {
constexpr const char *kSource = "DataViewerLogs";
// These numbers are passed to text(), so they have to agree with the string resources.
enum : unsigned { IDS_ALL_FILES = 16470, IDS_CALIBRATION_FILE = 16475, IDS_KVD_FILTER = 16476,
                  IDS_SCANLINE_LOG_FILE = 16481, IDS_LOG_FILTER = 16482, IDS_TXT_FILTER = 16483 };
const String kFillPath(u"Error: Please fill the file path.");

// The first snprintf call only measures, the second one writes. For a two-character result n is 2,
// and the size passed is 3 because snprintf also writes the terminating zero, for which
// std::string has room. A formatting error (negative n) gives an empty string.
std::string format(const char *pattern, auto... values)
{
    const int n = std::snprintf(nullptr, 0, pattern, values...);
    std::string out(size_t(std::max(n, 0)), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, values...);
    return out;
}

// A dialog without this button is left as it is.
void enable(DlgBase &dlg, int id, bool on)
{
    if (auto *b = dlg.item<QAbstractButton>(id))
        b->setEnabled(on);
}

// The dialog is the context object of the connection, so the action is no longer called once the
// dialog is gone.
void wireButton(DlgBase &dlg, int id, std::function<void()> action)
{
    if (auto *b = dlg.item<QAbstractButton>(id))
        QObject::connect(b, &QAbstractButton::clicked, &dlg, std::move(action));
}

// Opens `path` for appending under an exclusive lock; -1 when it cannot.
int openLocked(const std::string &path)
{
    // O_RDWR rather than write-only, because writeMeasurementRow() reads a byte back to see
    // whether the file is empty. O_APPEND puts each write at the current end, even if the file
    // grew in the meantime.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    // LOCK_NB makes a file locked elsewhere fail at once instead of blocking the user-interface
    // thread; the caller then counts the row as missed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// write() may take only part of the text, so the loop goes on from what is done: if 60 of 100
// bytes were taken, the next call offers the remaining 40. An interrupted call is repeated; a
// result of 0 counts as failure, which keeps the loop from spinning forever.
bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}
} // namespace

// The search starts at the window itself and climbs through its parents, so a child widget of a
// view window finds the view too. A null window gives null.
CPlugView *viewOfWindow(QWidget *window)
{
    for (QWidget *w = window; w; w = w->parentWidget())
        if (auto *v = qobject_cast<PlugViewWindow *>(w))
            return v->view();
    return nullptr;
}

// ---------------------------------------------------------------- common

DataViewerLogDlg::DataViewerLogDlg(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : ScanPluginDlg(parent, tmpl, module, sizePercent)
{
}

// The connection has the dialog as its context, so a view window that outlives the dialog does not
// call into it.
void DataViewerLogDlg::setView(CPlugView *view)
{
    m_view = view;
    if (view && view->getWindow())
        connect(view->getWindow(), &QObject::destroyed, this, [this] { closeDialog(); });
}

String DataViewerLogDlg::promptPath(unsigned title, const String &filter, const String &extension)
{
    PromptFilename prompt(text(title), String(), PromptFilename::Open, this);
    prompt.setFilter(filter);
    prompt.setDefaultExtension(extension);
    prompt.setOptions(1);
    // A cancelled prompt keeps what the dialog shows.
    return prompt.prompt() == 1 ? prompt.getFileName() : String();
}

// ---------------------------------------------------------------- sample log

DlgLogSample::DlgLogSample(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : DataViewerLogDlg(parent, tmpl, module, sizePercent)
{
    wireButton(*this, IdBrowse, [this] { OnBrowse(); });
    wireButton(*this, IdApply, [this] { OnSet(); });
}

bool DlgLogSample::OnInitDialog()
{
    DataViewerLogDlg::OnInitDialog();
    getValues();
    return true;
}

// One list serves both directions: UpdateData(true) brings the controls into the fields,
// UpdateData(false) shows the fields in the controls.
void DlgLogSample::DoDataExchange(DataExchange &dx)
{
    dx.text(IdFile, m_file);
    dx.text(IdCount, m_count);
}

void DlgLogSample::OnBrowse()
{
    const String path = promptPath(IDS_CALIBRATION_FILE, text(IDS_KVD_FILTER) + u"\n" + text(IDS_ALL_FILES), u"kvd");
    if (path.isEmpty())
        return;
    m_file = path;
    UpdateData(false);
}

// Count and file name are handed over before logging starts, so the view never starts with the old
// ones; the sample is reset last and begins anew under these settings. Nothing is changed when the
// exchange fails or there is no view.
void DlgLogSample::setValues()
{
    if (!UpdateData(true) || !m_view)
        return;
    m_view->setRequestedSampleCnt(m_count.toLeadingInt());
    m_view->setLogFileName(m_file);
    m_view->startLogging();
    m_view->resetSample();
}

// ---------------------------------------------------------------- measurement worker

namespace {
std::atomic<long long> g_stepMs {1000};
}

void DistoCalibrationProcess::setStepLength(Step step) { g_stepMs = step.count(); }
DistoCalibrationProcess::Step DistoCalibrationProcess::stepLength() { return Step(g_stepMs.load()); }

DistoCalibrationProcess::DistoCalibrationProcess(int requested, double spare, DlgMeasurementLog *dialog)
    : m_requested(requested), m_spare(spare), m_dialog(dialog), m_dialogObject(dialog),
      m_view(dialog ? dialog->getView() : nullptr), m_step(stepLength())
{
    // The thread starts in the constructor body, after all members are initialized, because run()
    // uses the view, the step length, the mutex and the state straight away.
    m_thread = std::thread([this] { run(); });
}

DistoCalibrationProcess::~DistoCalibrationProcess()
{
    stop();
}

// This only changes the atomic state and does not wake the worker, which sees it after its current
// wait. With steps of 1000 ms, one step turns Restart into Reset and the following one resets the
// sample.
void DistoCalibrationProcess::measurementDone()
{
    m_state = Restart;
}

void DistoCalibrationProcess::run()
{
    // The mutex guards just m_stopRequest and m_finished. It is released while a step runs, so
    // stop() can place its request even while a call into the view takes long.
    std::unique_lock lock(m_mutex);
    while (!m_stopRequest) {
        lock.unlock();
        switch (m_state.load()) {
        case Reset:
            if (m_view)
                m_view->resetSample();
            m_state = Waiting;
            break;
        case Waiting:
            // Without a view the count is taken as 0, so a positive request is never met, while a
            // request of 0 or less is met at once. Moving to RowRequested before the call is
            // queued matters: set afterwards, it could overwrite the Restart from a quick dialog
            // and the cycle would stand still.
            if ((m_view ? m_view->getSampleCnt() : 0) >= m_requested) {
                m_state = RowRequested;
                // The dialog joins this thread before it goes, so it is there
                // now; a call still queued when it goes is dropped with it.
                if (m_dialog)
                    Zy::invokeQueued(
                        m_dialog, [dialog = m_dialog] { dialog->OnMeasurementDone(); });
            }
            break;
        case Restart:
            m_state = Reset;
            break;
        default:
            break;
        }
        lock.lock();
        // The predicate ignores spurious wake-ups, so the wait ends early only for a stop request;
        // otherwise it lasts the full step.
        m_wake.wait_for(lock, m_step, [this] { return m_stopRequest; });
    }
    // The loop is left with the mutex held, so stop() cannot miss this change between testing
    // m_finished and going to sleep.
    m_finished = true;
    m_finishedSignal.notify_all();
}

// May be called again, as the destructor does after an explicit stop: m_finished stays true, so
// the wait returns at once, and a thread already joined is not joinable any more.
bool DistoCalibrationProcess::stop()
{
    bool inTime = true;
    {
        std::unique_lock lock(m_mutex);
        m_stopRequest = true;
        m_wake.notify_all();
        inTime = m_finishedSignal.wait_for(lock, StopBound, [this] { return m_finished; });
    }
    // The bound decides only the log line and the return value. The thread is not killed; the join
    // below waits for as long as its current step takes.
    if (!inTime)
        Log::write(Log::Error, kSource, __LINE__, "Had to stop the thread the harsh way!");
    // A thread cannot join itself, hence the comparison of the ids.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    return inTime;
}

// ---------------------------------------------------------------- measurement log

std::atomic<int> DlgMeasurementLog::s_missed {0};

DlgMeasurementLog::DlgMeasurementLog(QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                                     int sizePercent)
    : DataViewerLogDlg(parent, tmpl, module, sizePercent)
{
    wireButton(*this, IdBrowse, [this] { OnBrowse(); });
    wireButton(*this, IdStart, [this] { OnStart(); });
    wireButton(*this, IdStop, [this] { OnStop(); });
}

DlgMeasurementLog::~DlgMeasurementLog()
{
    // The worker holds a plain pointer to this dialog, so it has to be joined before the members
    // and base classes are destroyed.
    releaseProcess();
}

bool DlgMeasurementLog::OnInitDialog()
{
    DataViewerLogDlg::OnInitDialog();
    setRunning(bool(m_process));
    return true;
}

void DlgMeasurementLog::DoDataExchange(DataExchange &dx)
{
    dx.text(IdFile, m_fileText);
    dx.text(IdRequested, m_requestedText);
}

void DlgMeasurementLog::setRunning(bool running)
{
    enable(*this, IdStart, !running);
    enable(*this, IdStop, running);
}

// The pointer is moved out before the stop, so a row request that is already queued finds
// m_process empty and is ignored. Without a worker nothing happens, which lets OnStop(),
// OnCancel() and the destructor all call this.
void DlgMeasurementLog::releaseProcess()
{
    if (SmartPtr<DistoCalibrationProcess> process = std::move(m_process))
        process->stop();
}

void DlgMeasurementLog::OnBrowse()
{
    // Fetches a count typed but not yet exchanged; otherwise the UpdateData(false) below would put
    // the old one back.
    UpdateData(true);
    const String path = promptPath(IDS_CALIBRATION_FILE, text(IDS_TXT_FILTER), u"txt");
    if (path.isEmpty())
        return;
    m_path = path;
    m_fileText = getFileName(path);
    UpdateData(false);
}

void DlgMeasurementLog::OnStart()
{
    UpdateData(true);
    // A path typed with its folder counts like one chosen with "...".
    const std::filesystem::path typed(m_fileText.toQString().trimmed().toStdString());
    // Typing /data/run.txt sets m_path to the whole path and leaves run.txt in the field. A bare
    // name does not touch m_path, because after a choice by prompt the field shows just the name
    // anyway.
    if (typed.has_parent_path() && typed.has_filename()) {
        m_path = String::fromUtf8(typed.string());
        m_fileText = getFileName(m_path);
        UpdateData(false);
    }
    const int n = m_requestedText.toLeadingInt();
    if (n == -1) {
        SyncMessageBoxUserInform(String(u"Error: Requested samples size has to be different from -1"), 0, 0);
        return;
    }
    if (m_path.isEmpty()) {
        SyncMessageBoxUserInform(kFillPath, 0, 0);
        return;
    }
    if (m_view)
        m_view->setRequestedSampleCnt(n);
    // One worker per dialog; a running one keeps the count it was constructed with.
    if (m_process)
        return;
    // The worker may run before this assignment is finished, but its request is queued for this
    // same thread and so is handled only after OnStart() has returned and m_process is set.
    m_process = new DistoCalibrationProcess(n, 0.0, this);
    setRunning(true);
}

void DlgMeasurementLog::OnStop()
{
    releaseProcess();
    setRunning(false);
}

void DlgMeasurementLog::OnCancel()
{
    releaseProcess();
    DataViewerLogDlg::OnCancel();
}

// The order matters: the row is taken from the sample before the reset clears it, and the worker
// is released last, so it cannot test the count of the sample just stored.
void DlgMeasurementLog::OnMeasurementDone()
{
    if (!m_process) // stopped while the request was on its way
        return;
    storeMeasurement();
    UpdateData(false);
    if (m_view)
        m_view->resetSample();
    m_process->measurementDone();
}

void DlgMeasurementLog::storeMeasurement()
{
    m_lastMeanDistance = -1.0;
    if (!m_view)
        return;
    // Rounded to whole millimetres and turned back into metres: 12.34567 becomes 12346 and then
    // 12.346. The value serves lastMeanDistance(); the row does not contain it.
    m_lastMeanDistance = roundHalfAway(m_view->getSampleDistance() * 1000) * 0.001;
    writeMeasurementRow(m_view->getSample());
}

// Writes 16 columns in the order of Header: date, reflectance, count, missed rows, five pairs of
// phase mean and deviation, two jump counts. A change in one needs the same change in the other.
std::string DlgMeasurementLog::rowText(const PlugViewSample &s, const std::tm &t, int missed)
{
    // std::tm counts months from 0 and years from 1900, so tm_mon 2 and tm_year 124 are printed as
    // 03 and 2024.
    std::string out = format("%02u.%02u.%04u %02u:%02u:%02u\t%d\t%d\t%d", unsigned(t.tm_mday), unsigned(t.tm_mon + 1),
                             unsigned(t.tm_year + 1900), unsigned(t.tm_hour), unsigned(t.tm_min), unsigned(t.tm_sec),
                             int(roundHalfAway(s.meanReflectance)), int(s.count), missed);
    // The mean is rounded to three decimals but printed with four, so 1.23456 appears as 1.2350;
    // the deviation is printed without that rounding.
    for (size_t j = 0; j < 5; ++j)
        out += format("\t%.4f\t%.4f", roundHalfAway(s.meanPhase[j] * 1000) * 0.001, s.sdPhase[j]);
    out += format("\t%d\t%d\r\n", int(s.jumps[0]), int(s.jumps[1]));
    return out;
}

bool DlgMeasurementLog::writeMeasurementRow(const PlugViewSample &sample)
{
    const std::string path = m_path.toUtf8();
    const int fd = path.empty() ? -1 : openLocked(path);
    if (fd < 0) {
        // An empty path ends here too. The counter is static, so all measurement dialogs share it.
        ++s_missed;
        Log::write(Log::Warning, kSource, __LINE__,
                   QStringLiteral("the measurement log %1 could not be opened: a row is lost").arg(m_path.toQString()));
        return false;
    }
    char first = 0;
    // Reads at offset 0 under the lock, so two writers using this lock cannot both find the file
    // empty and both add a header. A failed read gives -1 and adds none.
    const ssize_t n = ::pread(fd, &first, 1, 0);
    std::string text;
    // Only an empty file gets the header; other content is never overwritten.
    if (n == 0)
        text = Header;
    std::tm utc {};
    const std::time_t now = std::time(nullptr);
    gmtime_r(&now, &utc);
    // The row carries the losses before it: after two failed attempts the next row shows 2 in its
    // miss column, and the counter returns to 0 once that row is written.
    text += rowText(sample, utc, s_missed.load());
    const bool written = writeAll(fd, text);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    if (written)
        s_missed = 0;
    else
        ++s_missed;
    return written;
}

// ---------------------------------------------------------------- scan-line log

ScanLineBlock::Five ScanLineBlock::Coding::decodePhases(const RawScanLinePt &p) const
{
    Five out {};
    for (size_t j = 0; j < 5; ++j)
        out[j] = p.phase(int(j)) * rawDistFact[j];
    return out;
}

// First derives the coding from frequencies and factors, then lets code-information entries
// replace single values. Without such entries the derived values stand; of several entries with
// the same name the last one wins.
ScanLineBlock::Coding ScanLineBlock::makeCoding(const Five &f1, const Five &b, int dataMode,
                                                const ScanPtCodeInfoText *codeInfo)
{
    Coding c;
    c.dataMode = dataMode;
    for (size_t j = 0; j < 5; ++j) {
        c.rawDistFact[j] = b[j] * 1e-4;
        // Half a wavelength, in millimetres: with the speed of light in m/s and a frequency of 10
        // MHz, 29.98 m halved gives 14990. A frequency of 0 or below gives 0 instead of a division
        // by zero.
        c.rawDistRange[j] = f1[j] > 0 ? int(roundHalfAway(PlugViewSample::LightSpeed / f1[j] * 0.5 * 1000)) : 0;
    }
    if (!codeInfo)
        return c;
    for (const auto &e : codeInfo->entries) {
        const QString name = QString::fromStdString(e.name);
        auto is = [&](const char *key) { return name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0; };
        if (is("distOffset"))
            c.distOffset = e.scale;
        else if (is("distFactor"))
            c.distFactor = e.scale;
        else if (is("sensorMode"))
            c.sensorMode = int(e.scale);
        else if (is("dataMode"))
            c.dataMode = int(e.scale);
        // The names count from 1 and the arrays from 0, so rawDistRange1 sets index 0. Ranges are
        // cut to whole numbers, factors are kept as they are.
        for (int j = 0; j < 5; ++j) {
            if (is(("rawDistRange" + std::to_string(j + 1)).c_str()))
                c.rawDistRange[size_t(j)] = int(e.scale);
            if (is(("rawDistFact" + std::to_string(j + 1)).c_str()))
                c.rawDistFact[size_t(j)] = e.scale;
        }
    }
    return c;
}

namespace {
// Separates the values by single blanks with none at the end; an empty list gives an empty string.
template <class List>
String listText(const List &values)
{
    String out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            out << u" ";
        out << values[i];
    }
    return out;
}
} // namespace

std::string ScanLineBlock::text() const
{
    const String dashes(u"# ------------------------------------------------------------\n");
    const std::uint32_t n = line.pointCount();
    std::array<int, 5> reference {};
    for (int j = 0; j < 5; ++j)
        reference[size_t(j)] = line.referencePhase(j);
    String out;
    out << dashes;
    out << u"# -- ScanLine Log " << time << u", Number of phases " << phases << u"\n";
    out << u"# -- Number of points: " << n << u"\n";
    out << u"# -- Entries: i) Grey Distance dist1 dist2 dist3 dist4 dist5\n";
    out << (rawFormat ? u"# -- RawFormat = true\n" : u"# -- RawFormat = false\n");
    out << dashes;
    out << u"# -- Reference phases: " << listText(reference) << u"\n";
    out << dashes;
    out << u"RawFormat=0\n";
    out << u"NumPoints=" << n << u"\n";
    out << u"ReferencePhases=" << listText(reference) << u"\n";
    out << u"DistOffset=" << coding.distOffset << u"\n";
    out << u"DistFactor=" << coding.distFactor << u"\n";
    out << u"SensorMode=" << coding.sensorMode << u"\n";
    out << u"RawDistRange=" << listText(coding.rawDistRange) << u"\n";
    out << u"RawDistFact=" << listText(coding.rawDistFact) << u"\n";
    out << u"DataMode=" << coding.dataMode << u"\n";
    out << u"DataModeEx=1\n";
    out << u"Data=\n";
    std::string text = out.toUtf8();
    for (std::uint32_t i = 0; i < n; ++i) {
        const RawScanLinePt p = line.point(i);
        String row;
        // With the default factor 1e-4 and offset 0, a raw distance of 123456 is decoded to
        // 12.3456 metres.
        row << i << u") " << unsigned(p.reflectance()) << u" " << coding.decodeDistance(p.distance()) << u" "
            << listText(coding.decodePhases(p)) << u"\n";
        text += row.toUtf8();
    }
    return text;
}

DlgScanLineLog::DlgScanLineLog(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : DataViewerLogDlg(parent, tmpl, module, sizePercent)
{
    wireButton(*this, IdBrowse, [this] { OnBrowse(); });
    wireButton(*this, IdStart, [this] { OnStart(); });
    wireButton(*this, IdStop, [this] { OnStop(); });
}

DlgScanLineLog::~DlgScanLineLog()
{
    // No notification reaches the dialog once this returns.
    if (m_notifier)
        m_notifier->detach();
}

bool DlgScanLineLog::OnInitDialog()
{
    DataViewerLogDlg::OnInitDialog();
    if (QWidget *raw = control(IdRawFormat)) // only for service use
        raw->hide();
    enable(*this, IdStart, true);
    enable(*this, IdStop, false);
    // Observing begins when the dialog opens, not with Start; onRawLine() drops the lines that
    // arrive while the dialog is not armed. Without a channel there is nothing to observe.
    if (std::shared_ptr<OpChannel> channel = firstOpChannel()) {
        if (!m_notifier)
            m_notifier = new NotifyPlugView([this](OpChannel *c) { onRawLine(c); });
        m_notifier->observe(channel->getNotices()->noticeAttr(), 20);
    }
    return true;
}

void DlgScanLineLog::DoDataExchange(DataExchange &dx)
{
    dx.text(IdFile, m_fileText);
    dx.check(IdRawFormat, m_rawFormat);
}

void DlgScanLineLog::OnBrowse()
{
    UpdateData(true);
    const String path = promptPath(IDS_SCANLINE_LOG_FILE, text(IDS_LOG_FILTER), u"txt");
    if (path.isEmpty())
        return;
    m_path = path;
    m_fileText = path;
    UpdateData(false);
}

void DlgScanLineLog::OnStart()
{
    UpdateData(true);
    const std::filesystem::path typed(m_fileText.toQString().trimmed().toStdString());
    if (typed.empty() || !typed.has_filename()) {
        SyncMessageBoxUserInform(kFillPath, 0, 0);
        return;
    }
    // A name without folder goes into the folder of the path chosen before.
    const std::filesystem::path path =
        typed.has_parent_path() ? typed : std::filesystem::path(m_path.toUtf8()).parent_path() / typed;
    // After /data/old.txt, typing new.txt gives /data/new.txt. With no earlier path it stays
    // new.txt, relative to the working directory.
    m_path = String::fromUtf8(path.string());
    // An atomic copy for the channel thread; m_rawFormat itself belongs to the data exchange of
    // the user-interface thread.
    m_rawFormatOn = m_rawFormat != 0;
    enable(*this, IdStart, false);
    enable(*this, IdStop, true);
    // Armed last, because the channel thread may take a line at once and needs the settings above
    // to be in place.
    m_armed = true;
}

void DlgScanLineLog::OnStop()
{
    m_armed = false;
    enable(*this, IdStart, true);
    enable(*this, IdStop, false);
}

void DlgScanLineLog::onRawLine(OpChannel *channel)
{
    // Testing and clearing in one atomic step lets just one notice through per Start, even if
    // others follow before the queued OnStop() runs.
    if (!m_armed.exchange(false))
        return;
    // The line is complete while its notice runs: copy it here, write on the
    // user-interface thread.
    auto block = std::make_shared<ScanLineBlock>();
    block->line = channel->getCurrentRawScanLine();
    block->rawFormat = m_rawFormatOn.load();
    block->time = Time::getTimeStr();
    CPlugView *view = m_view.get();
    if (view) {
        block->phases = view->getPhases();
        block->coding = ScanLineBlock::makeCoding(view->frequencies1(), view->factorsB(), channel->getDataMode(),
                                                  channel->getScanPtCodeInfo().get());
    } else {
        // Without a view there is no coding to decode with, so nothing is written, but the queued
        // call still runs OnStop() and gives the Start button back.
        block.reset();
    }
    // The lambda shares ownership of the block, which keeps the copied line alive until the
    // user-interface thread has written it.
    Zy::invokeQueued(
        this,
        [this, block] {
            if (block)
                lineTaken(*block);
            OnStop();
        });
}

void DlgScanLineLog::lineTaken(const ScanLineBlock &block)
{
    // Failed writes are not counted, and the dialog is disarmed either way, so another try needs a
    // new Start.
    if (writeScanLine(block))
        ++m_written;
}

bool DlgScanLineLog::writeScanLine(const ScanLineBlock &block)
{
    if (m_path.isEmpty())
        return false;
    std::ofstream out(m_path.toUtf8(), std::ios::out | std::ios::app | std::ios::binary);
    if (!out) {
        Log::write(Log::Warning, kSource, __LINE__,
                   QStringLiteral("the scan-line log %1 could not be opened").arg(m_path.toQString()));
        return false;
    }
    // CR LF on disk.
    std::string text = block.text();
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    out << crlf;
    // Flushing before the test brings errors of the buffered write into the stream state; without
    // it the result could be true for text that never reached the file.
    out.flush();
    return bool(out);
}

} // namespace Zyv4m8p0i23502t0
