#include "CFerrimoApp.h"

#include "FerrimoModule.h"
#include "TransferCommandLineInfo.h"
#include "TransferView.h"
#include "UnitTest.h"

#include <zybase/File.h>
#include <zybase/Log.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QRunnable>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

void log(int level, int line, const QString &text)
{
    if (Zy::Log::isEnabled(level))
        Zy::Log::write(level, "Ferrimo", line, text);
}

// How long the end of the program waits for running transfers to stop.
constexpr int stopWaitMs = 15000;

} // namespace

// One transfer: queued on the background pool, cancellable, reporting to the
// dialog through queued calls on the user-interface thread.
struct CFerrimoApp::Task
{
    QString folder;
    QString destination;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
};

CFerrimoApp::CFerrimoApp()
    : m_userKeys(Zy::String(), Zy::HKEY_LOCAL_MACHINE), m_machineKeys(Zy::String(), Zy::HKEY_LOCAL_MACHINE)
{
}

CFerrimoApp::~CFerrimoApp()
{
    // Normally done by requestQuit; here for an end without it.
    for (auto &t : m_tasks)
        t->cancel = true;
    if (m_jobs)
        m_jobs->waitForDone(stopWaitMs);
    m_requestWindow.reset();
    m_view.reset();
}

bool CFerrimoApp::initInstance(const QStringList &arguments)
{
    Zy::Module *module = Zy::ferrimoModule();
    if (!module->internalInit()) {
        m_exitCode = 1;
        return false;
    }

    TransferCommandLineInfo cmdInfo;
    cmdInfo.parse(arguments);
    if (cmdInfo.unitTestRequested()) {
        m_exitCode = UnitTest::runUnitTests(cmdInfo.first(), cmdInfo.second(), cmdInfo.rest());
        return false;
    }

    m_userKeys.setPrefix(Zy::String(settingsPath), Zy::HKEY_CURRENT_USER, false);
    m_machineKeys.setPrefix(Zy::String(settingsPath), Zy::HKEY_LOCAL_MACHINE, true);
    readSettings();

    m_jobs = std::make_unique<QThreadPool>();
    // One transfer at a time: two cards copied at once only slow each other.
    m_jobs->setMaxThreadCount(1);

    m_requestWindow = std::make_unique<ZyPlatform::EndpointServer>(
        QString::fromLatin1(requestEndpointName), maxRequestBytes,
        [this](std::uint32_t kind, const QByteArray &payload) { return onRequest(kind, payload); });
    connect(m_requestWindow.get(), &ZyPlatform::EndpointServer::refused, this,
            [](const QString &why) { log(Zy::Log::Warning, __LINE__, QStringLiteral("Request refused: %1").arg(why)); });
    if (!m_requestWindow->listen()) {
        log(Zy::Log::Error, __LINE__, QStringLiteral("Ferrimo cannot take requests: %1").arg(m_requestWindow->errorString()));
        m_exitCode = 1;
        return false;
    }

    m_view = std::make_unique<TransferView>();
    connect(m_view.get(), &TransferView::cancelRequested, this, &CFerrimoApp::requestQuit);
    m_view->show();
    if (!m_view->onInitDialog())
        log(Zy::Log::Warning, __LINE__,
            QStringLiteral("No notification area is available: Ferrimo works through its window only."));
    log(Zy::Log::Notice, __LINE__, QStringLiteral("Ferrimo ready; transfers go to %1").arg(m_destination));
    return true;
}

int CFerrimoApp::exitInstance()
{
    m_requestWindow.reset();
    m_view.reset();
    Zy::ferrimoModule()->internalTerm();
    return m_exitCode;
}

void CFerrimoApp::readSettings()
{
    Zy::String value = m_userKeys.queryKey(Zy::String(destinationValue));
    if (value.trim().isEmpty())
        value = m_machineKeys.queryKey(Zy::String(destinationValue));
    QString dest = value.toQString().trimmed();
    if (dest.isEmpty() || !QDir::isAbsolutePath(dest)) {
        if (!dest.isEmpty())
            log(Zy::Log::Warning, __LINE__, QStringLiteral("Transfer folder \"%1\" is not an absolute path; the default is used").arg(dest));
        QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (docs.isEmpty())
            docs = QDir::homePath();
        dest = docs + QStringLiteral("/Dorv Scan Data");
    }
    m_destination = QDir::cleanPath(dest);
}

QString CFerrimoApp::folderFromPayload(const QByteArray &payload, QString *why)
{
    // The text ends at its zero; it must lie inside the payload.
    const qsizetype units = payload.size() / 2;
    const auto *data = reinterpret_cast<const uchar *>(payload.constData());
    qsizetype end = -1;
    for (qsizetype i = 0; i < units; ++i) {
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
    return text;
}

ZyPlatform::EndpointReply CFerrimoApp::onRequest(std::uint32_t, const QByteArray &payload)
{
    // The sender's answer is 0 as before; the status says whether a transfer started.
    QString why;
    const QString folder = folderFromPayload(payload, &why);
    if (folder.isEmpty()) {
        log(Zy::Log::Warning, __LINE__, QStringLiteral("Request refused: %1").arg(why));
        return {ZyPlatform::EndpointStatus::Rejected, 0};
    }
    if (!startTransfer(folder)) {
        log(Zy::Log::Warning, __LINE__, QStringLiteral("Request refused: \"%1\" is not a folder").arg(folder));
        return {ZyPlatform::EndpointStatus::Rejected, 0};
    }
    return {ZyPlatform::EndpointStatus::Accepted, 0};
}

bool CFerrimoApp::startTransfer(const QString &text)
{
    if (m_quitting || !m_jobs)
        return false;
    const Zy::SmartPtr<Zy::Directory> folder = Zy::Directory::fromString(Zy::String(text));
    if (!folder || !folder->exists() || !folder->isDirectory())
        return false;

    auto task = std::make_shared<Task>();
    task->folder = folder->path();
    task->destination = m_destination;
    m_tasks.push_back(task);
    log(Zy::Log::Notice, __LINE__, QStringLiteral("Transfer of %1 to %2 queued").arg(task->folder, task->destination));

    // Updates reach the dialog as queued calls on the user-interface thread;
    // this object outlives every task (its end waits for them).
    m_jobs->start([this, task] {
        QMetaObject::invokeMethod(this, [this] {
            if (m_view)
                m_view->showJobState(false);
        }, Qt::QueuedConnection);
        Zy::TransferCopier::Callbacks cb;
        cb.progress = [this](int percent) {
            QMetaObject::invokeMethod(this, [this, percent] {
                if (m_view)
                    m_view->showProgress(percent);
            }, Qt::QueuedConnection);
        };
        cb.status = [this](const QString &text) {
            QMetaObject::invokeMethod(this, [this, text] {
                if (m_view)
                    m_view->showStatusText(text);
            }, Qt::QueuedConnection);
        };
        cb.cancelled = [task] { return task->cancel.load(); };
        const Zy::TransferReport report = Zy::TransferCopier::run(task->folder, task->destination, cb);
        task->done = true;
        QMetaObject::invokeMethod(this, [this, task, report] { onTaskFinished(task, report); }, Qt::QueuedConnection);
    });
    return true;
}

void CFerrimoApp::onTaskFinished(const std::shared_ptr<Task> &task, const Zy::TransferReport &report)
{
    m_tasks.erase(std::remove(m_tasks.begin(), m_tasks.end(), task), m_tasks.end());
    for (const Zy::TransferFailure &f : report.failures)
        log(Zy::Log::Warning, __LINE__,
            QStringLiteral("Not copied: %1: %2").arg(f.path.isEmpty() ? report.source : report.source + QLatin1Char('/') + f.path, f.reason));
    log(report.complete() ? Zy::Log::Notice : Zy::Log::Warning, __LINE__,
        QStringLiteral("Transfer of %1 finished: %2").arg(report.source, report.summary()));
    if (m_view && !m_quitting) {
        if (report.complete()) {
            m_view->showJobState(true);
        } else {
            m_view->showStatusText(report.summary());
            if (!report.cancelled)
                m_view->showProblems(report.details());
        }
    }
    emit transferFinished(report);
}

int CFerrimoApp::activeTransfers() const
{
    return int(m_tasks.size());
}

void CFerrimoApp::requestQuit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    // No new requests; running and queued transfers stop at their next block.
    if (m_requestWindow)
        m_requestWindow->close();
    for (auto &t : m_tasks)
        t->cancel = true;
    QDeadlineTimer deadline(stopWaitMs);
    while (m_jobs && !m_jobs->waitForDone(50)) {
        if (deadline.hasExpired()) {
            // Never killed, never waited on forever: what was being written
            // stays under its temporary name; the source is untouched.
            log(Zy::Log::Error, __LINE__, QStringLiteral("A transfer did not stop in time; Ferrimo ends without it"));
            std::_Exit(3);
        }
        QCoreApplication::processEvents();
    }
    // Deliver the final reports of the stopped transfers (logged).
    QCoreApplication::processEvents();
    QCoreApplication::exit(0);
}
