/*
 * Runs a tray program that copies folders on request. Start-up builds a model context, reads the
 * destination from the settings, opens the request endpoint and shows the window. A request
 * payload is decoded to an absolute path and queued as a job, which stays in m_jobs until its end
 * has been handled. Jobs end on their own threads, so the watcher passes each end through the
 * delayed-operations queue to onJobFinished. Quitting sets m_quitting, cancels the jobs and ends
 * the event loop when m_jobs is empty; exitInstance must follow while the context still exists.
 */
#include "CFerrimoApp.h"

#include "FerrimoModule.h"
#include "FerrimoSelfTests.h"
#include "InterfaceDataWnd.h"
#include "TransferCommandLineInfo.h"
#include "TransferView.h"

#include <zybase/File.h>
#include <zybase/Log.h>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>

#include <chrono>

#include <zylib/app/UnitTest.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/GenericFunctor.h>
#include <zylib/exec/JobManager.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

void log(int level, int line, const QString &text)
{
    if (Zy::Log::isEnabled(level))
        Zy::Log::write(level, "Ferrimo", line, text);
}

// How often the end of the program says it still waits for a transfer to stop.
constexpr std::chrono::seconds stopNoticeInterval{15};

} // namespace

// Hears the end of each transfer (on the job's thread) and hands it to the
// user-interface thread.
class CFerrimoApp::JobWatcher : public Zy::Observer
{
public:
    explicit JobWatcher(CFerrimoApp *app) : m_app(app) {}
    // Reacts only when the state attribute of a transfer job changes and the job is complete;
    // other changes go straight to the base class.
    int changedNotify(Zy::Observer *changed, Zy::Observer *source) override
    {
        auto *attr = Zy::classCast<Zy::Attribute>(changed);
        auto *job = attr ? Zy::classCast<Zy::TransferJob>(attr->getLocation(-1)) : nullptr;
        if (job && attr->getNumber() == Zy::Job::AttrState && job->isComplete()) {
            // The functor's copy of this pointer keeps the job alive until the queue has run it.
            Zy::SmartPtr<Zy::TransferJob> keep(job);
            // The application may be destroyed before the functor runs; the QPointer is then null
            // and the call is skipped.
            QPointer<CFerrimoApp> app(m_app);
            Zy::getDelayedOperations().delayOperation(Zy::makeFunctor([app, keep] {
                if (app)
                    app->onJobFinished(keep);
            }), true, "Ferrimo", __LINE__);
        }
        return Zy::Observer::changedNotify(changed, source);
    }

private:
    CFerrimoApp *m_app;
};

// Both key sets start with an empty prefix; initInstance gives them their real roots and path
// before readSettings queries them.
CFerrimoApp::CFerrimoApp()
    : m_userKeys(Zy::String(), Zy::HKEY_LOCAL_MACHINE), m_machineKeys(Zy::String(), Zy::HKEY_LOCAL_MACHINE)
{
}

CFerrimoApp::~CFerrimoApp()
{
    // Normally done by exitInstance; here for an end without it. No final
    // notices: they would reach an object half gone.
    stopAll(false);
}

void CFerrimoApp::stopAll(bool deliverFinalNotices)
{
    // The endpoint goes first, so that no request can add a job while the loop below waits for the
    // others.
    m_requestWindow.reset();
    // Null when no context was made or exitInstance has already removed it, so the destructor's
    // second pass skips the waiting.
    if (Zy::JobManager *jobs = jobManager()) {
        // A copy stops at its next block and removes what it was writing;
        // the program never ends in the middle of one.
        jobs->cancelAll();
        // Blocks the calling thread for as long as a job needs; each interval of 15 seconds that
        // passes without idleness logs one more warning.
        while (!jobs->waitIdle(stopNoticeInterval))
            log(Zy::Log::Warning, __LINE__, QStringLiteral("Still waiting for a transfer to stop"));
    }
    // The ends queued by the watcher are handled here, while m_jobs and the dialog still exist, so
    // transferFinished is still emitted for them.
    if (deliverFinalNotices)
        Zy::getDelayedOperations().processQueue();
    // Then nobody is watched any more.
    for (const auto &job : m_jobs)
        detach(job);
    m_jobs.clear();
    // The jobs hold the dialog as a plain observer pointer, so it may go only after they have been
    // detached.
    m_view.reset();
}

void CFerrimoApp::detach(const Zy::SmartPtr<Zy::TransferJob> &job)
{
    // The same three attributes that startTransfer registers observers on; a token added there
    // must be added here too.
    for (int token : {Zy::Job::AttrState, Zy::Job::AttrPercent, Zy::Job::AttrStatus})
        job->getAttribute(token)->rmAllObservers();
}

Zy::JobManager *CFerrimoApp::jobManager() const
{
    if (m_contextId < 0)
        return nullptr;
    const Zy::SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(m_contextId);
    Zy::JobManagerInterface *jobs = ctx ? ctx->getJobManagerInterface() : nullptr;
    return jobs ? jobs->getHiPrioBgJobManager() : nullptr;
}

bool CFerrimoApp::initInstance(const QStringList &arguments)
{
    // An empty model context gives the framework's jobs their home.
    Zy::Models *models = Zy::Models::instance();
    m_contextId = models->newContext(Zy::String::NIL, true, false, Zy::getCurrentThreadId());
    models->setCurrent(m_contextId);

    Zy::Module *module = Zy::ferrimoModule();
    if (!module->internalInit()) {
        m_exitCode = 1;
        return false;
    }

    TransferCommandLineInfo cmdInfo;
    cmdInfo.parse(arguments);
    // A self-test run ends here, before settings are read, the endpoint is opened or a window is
    // shown.
    if (cmdInfo.unitTestRequested()) {
        registerFerrimoSelfTests();
        m_exitCode = Zy::UnitTest::runUnitTests(cmdInfo.first(), cmdInfo.second(), cmdInfo.rest());
        return false;
    }

    m_userKeys.setPrefix(Zy::String(settingsPath), Zy::HKEY_CURRENT_USER, false);
    m_machineKeys.setPrefix(Zy::String(settingsPath), Zy::HKEY_LOCAL_MACHINE, true);
    readSettings();

    // Made before the endpoint, because startTransfer registers the watcher on every job it
    // queues.
    m_watcher = std::make_unique<JobWatcher>(this);
    m_requestWindow = std::make_unique<InterfaceDataWnd>(this);
    if (!m_requestWindow->create()) {
        log(Zy::Log::Error, __LINE__, QStringLiteral("Ferrimo cannot take requests: %1").arg(m_requestWindow->errorString()));
        m_exitCode = 1;
        return false;
    }

    m_view = std::make_unique<TransferView>();
    connect(m_view.get(), &TransferView::cancelRequested, this, &CFerrimoApp::requestQuit);
    m_view->setDestination(m_destination);
    m_view->show();
    if (!m_view->onInitDialog())
        log(Zy::Log::Warning, __LINE__,
            QStringLiteral("No notification area is available: Ferrimo works through its window only."));
    log(Zy::Log::Notice, __LINE__, QStringLiteral("Ferrimo ready; transfers go to %1").arg(m_destination));
    return true;
}

int CFerrimoApp::exitInstance()
{
    // Must come before the context is removed: stopAll reaches the job manager through
    // m_contextId.
    stopAll(true);
    if (m_contextId >= 0) {
        Zy::Models::instance()->rmContext(m_contextId);
        m_contextId = -1;
    }
    Zy::ferrimoModule()->internalTerm();
    return m_exitCode;
}

void CFerrimoApp::readSettings()
{
    QString problem;
    m_destination = destinationFrom(m_userKeys.queryKey(Zy::String(destinationValue)).toQString(),
                                    m_machineKeys.queryKey(Zy::String(destinationValue)).toQString(), &problem);
    if (!problem.isEmpty())
        log(Zy::Log::Warning, __LINE__, QStringLiteral("%1; the default is used").arg(problem));
}

QString CFerrimoApp::destinationFrom(const QString &user, const QString &machine, QString *problem)
{
    QString dest = user.trimmed();
    if (dest.isEmpty())
        dest = machine.trimmed();
    // An unusable user value does not fall back to the machine's. With user "cards" and machine
    // "/srv/cards" the result is the default folder and *problem is set; with a blank user value
    // it is "/srv/cards".
    if (!dest.isEmpty() && !QDir::isAbsolutePath(dest)) {
        if (problem)
            *problem = QStringLiteral("the transfer folder \"%1\" is not an absolute path").arg(dest);
        dest.clear();
    }
    if (dest.isEmpty()) {
        QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (docs.isEmpty())
            docs = QDir::homePath();
        dest = docs + QStringLiteral("/Dorv Scan Data");
    }
    return QDir::cleanPath(dest);
}

// Works in whole 16-bit units, so an odd last byte is ignored: 7 bytes give 3 units. Whatever
// follows the first zero unit is ignored too.
QString CFerrimoApp::folderFromPayload(const QByteArray &payload, QString *why)
{
    // The text ends at its zero; it must lie inside the payload.
    const qsizetype units = payload.size() / 2;
    const auto *data = reinterpret_cast<const uchar *>(payload.constData());
    qsizetype end = -1;
    for (qsizetype i = 0; i < units; ++i) {
        // Both bytes of one unit must be zero. In 41 00 00 01 00 00 the zeros at bytes 1 and 2
        // belong to different units, so the text ends at unit 2.
        if (data[2 * i] == 0 && data[2 * i + 1] == 0) {
            end = i;
            break;
        }
    }
    if (end < 0) {
        *why = QStringLiteral("the text has no terminating zero");
        return {};
    }
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(payload.constData()), end);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A high surrogate counts only with a low one right after it: D83D DE00 passes and both
        // are skipped, while D83D 0041 or a lone DE00 is refused.
        const bool paired = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (paired) {
            ++i;
        } else if (c.isSurrogate()) {
            *why = QStringLiteral("the text is not valid UTF-16");
            return {};
        }
    }
    if (text.trimmed().isEmpty()) {
        *why = QStringLiteral("the text is empty");
        return {};
    }
    // A relative path means nothing here: it was meant against the sender's folder.
    if (!QDir::isAbsolutePath(text)) {
        *why = QStringLiteral("\"%1\" is not an absolute path").arg(text);
        return {};
    }
    // Returned untrimmed, since blanks can be part of a folder's name; trimming above only detects
    // a blank text.
    return text;
}

ZyPlatform::EndpointReply CFerrimoApp::startTransfer(const QByteArray &payload)
{
    QString why;
    const QString folder = folderFromPayload(payload, &why);
    // Empty can only mean refused, because folderFromPayload never returns a blank path as valid.
    if (folder.isEmpty()) {
        log(Zy::Log::Warning, __LINE__, QStringLiteral("Request refused: %1").arg(why));
        return {ZyPlatform::EndpointStatus::Rejected, 0};
    }
    if (!startTransfer(folder)) {
        log(Zy::Log::Warning, __LINE__, QStringLiteral("Request refused: \"%1\" is not a folder").arg(folder));
        return {ZyPlatform::EndpointStatus::Rejected, 0};
    }
    // Accepted means queued; how the copy ended is told later by transferFinished.
    return {ZyPlatform::EndpointStatus::Accepted, 0};
}

bool CFerrimoApp::startTransfer(const QString &text)
{
    Zy::JobManager *manager = jobManager();
    if (m_quitting || !manager)
        return false;
    const Zy::SmartPtr<Zy::Directory> folder = Zy::Directory::fromString(Zy::String(text));
    if (!folder || !folder->exists() || !folder->isDirectory())
        return false;

    Zy::SmartPtr<Zy::TransferJob> job(new Zy::TransferJob);
    job->init(0, nullptr);
    job->setSource(folder->path());
    job->setDestination(m_destination);
    // Registered before the job runs: its thread then only reads the lists.
    if (m_view)
        for (int token : {Zy::Job::AttrState, Zy::Job::AttrPercent, Zy::Job::AttrStatus})
            job->getAttribute(token)->addObserver(m_view.get(), 100, 0, true);
    job->getAttribute(Zy::Job::AttrState)->addObserver(m_watcher.get(), 200, 0, false);
    // Listed before the manager gets the job, because onJobFinished ignores a job it cannot find
    // here.
    m_jobs.push_back(job);
    if (!manager->accept(job.get(), 0)) {
        // Undoes the registration by the normal route: observers are removed, the job leaves
        // m_jobs and transferFinished is emitted, although the caller is told false.
        onJobFinished(job);
        return false;
    }
    if (m_view)
        m_view->showWaiting(false);
    log(Zy::Log::Notice, __LINE__, QStringLiteral("Transfer of %1 to %2 queued").arg(folder->path(), m_destination));
    return true;
}

void CFerrimoApp::onJobFinished(const Zy::SmartPtr<Zy::TransferJob> &job)
{
    // Reading the state waits until the job's last notification is over, so
    // its observer lists can be changed safely afterwards.
    (void)job->getState();
    detach(job);
    // A job already taken off the list is not reported a second time.
    const auto it = std::find(m_jobs.begin(), m_jobs.end(), job);
    if (it == m_jobs.end())
        return;
    m_jobs.erase(it);
    // While quitting, the dialog keeps what showStopping has put there.
    if (m_view && !m_quitting)
        m_view->showWaiting(m_jobs.empty());

    const Zy::TransferReport report = job->getReport();
    for (const Zy::TransferFailure &f : report.failures)
        log(Zy::Log::Warning, __LINE__,
            QStringLiteral("Not copied: %1: %2").arg(f.path.isEmpty() ? report.source : report.source + QLatin1Char('/') + f.path, f.reason));
    log(report.complete() ? Zy::Log::Notice : Zy::Log::Warning, __LINE__,
        QStringLiteral("Transfer of %1 finished: %2").arg(job->getSource(), report.source.isEmpty() ? QStringLiteral("not started") : report.summary()));
    emit transferFinished(report);
    // The last job to leave the list completes the end that requestQuit began.
    if (m_quitting && m_jobs.empty())
        endEventLoop();
}

int CFerrimoApp::activeTransfers() const
{
    return int(m_jobs.size());
}

void CFerrimoApp::requestQuit()
{
    if (m_quitting)
        return;
    // Set before the cancelling, so that startTransfer refuses new folders and onJobFinished knows
    // to end the loop after the last job.
    m_quitting = true;
    // No new requests; running and queued transfers stop at their next
    // block. The window stays live meanwhile: the program ends once the
    // last one has reported (onJobFinished), never in the middle of a copy.
    if (m_requestWindow)
        m_requestWindow->close();
    if (Zy::JobManager *manager = jobManager())
        manager->cancelAll();
    // With no job left, no later onJobFinished would end the loop, so it is ended here.
    if (m_jobs.empty()) {
        endEventLoop();
        return;
    }
    log(Zy::Log::Notice, __LINE__, QStringLiteral("Ending once the transfers have stopped (%1 left)").arg(m_jobs.size()));
    if (m_view)
        m_view->showStopping();
}

bool CFerrimoApp::isStopping() const
{
    return m_quitting && !m_jobs.empty();
}

std::vector<Zy::SmartPtr<Zy::TransferJob>> CFerrimoApp::transfers() const
{
    // A copy of the list, whose pointers keep the jobs alive even after onJobFinished has dropped
    // them.
    return m_jobs;
}

void CFerrimoApp::endEventLoop()
{
    // This only asks the loop to return, so ended() is still emitted before control gets back to
    // it.
    QCoreApplication::exit(0);
    emit ended();
}
