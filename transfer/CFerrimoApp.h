#pragma once
// The transfer tray program's application object: start-up (command line,
// settings of the main program, the request endpoint, the progress dialog),
// the start of a transfer for each folder handed over, and an orderly end
// that stops running transfers first.

#include <endpoint/LocalEndpoint.h>
#include <zybase/RegKeys.h>
#include <zylib/exec/TransferJob.h>
#include <zylib/model/Observer.h>

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class InterfaceDataWnd;
class TransferView;

class CFerrimoApp : public QObject
{
    Q_OBJECT
public:
    // The main program's settings, and the value naming where transfers go.
    static constexpr const char16_t *settingsPath = u"Software\\Dorv\\Plova\\Settings";
    static constexpr const char16_t *destinationValue = u"SDCardTransferFolder";

    CFerrimoApp();
    ~CFerrimoApp() override;

    // Start-up. False: the program ends at once with exitCode() (self-test
    // run, or it could not start).
    bool initInstance(const QStringList &arguments);
    // Removes what start-up made; answers the exit code.
    int exitInstance();
    int exitCode() const { return m_exitCode; }

    // Reads the main program's settings (user first, then machine).
    void readSettings();
    // Where transfers go for the stored values: the user's value, else the
    // machine's; without an absolute path the default folder, with *problem
    // saying why when a value was there but unusable.
    static QString destinationFrom(const QString &user, const QString &machine, QString *problem = nullptr);
    QString destinationFolder() const { return m_destination; }

    // A request as it arrives at the endpoint: UTF-16 text ending in a zero
    // within the payload, naming an existing folder by its absolute path.
    // The result is always 0; the status says whether a transfer started.
    ZyPlatform::EndpointReply startTransfer(const QByteArray &payload);
    // Queues one transfer of `folder`; false when it names no folder.
    bool startTransfer(const QString &folder);

    TransferView *view() const { return m_view.get(); }
    // Transfers queued or running (until their end has been handled here).
    int activeTransfers() const;
    std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::TransferJob>> transfers() const;
    // Ending was asked for and transfers are still stopping.
    bool isStopping() const;

    // Decodes a request payload; empty with *why set when it is refused.
    static QString folderFromPayload(const QByteArray &payload, QString *why);

public slots:
    // The dialog's button, Escape, the tray menu's "Abort", or a stop signal:
    // cancels the transfers and returns at once; the event loop ends (and
    // ended() is emitted) when the last of them has stopped.
    void requestQuit();

signals:
    // A transfer ended (on the user-interface thread), with its report.
    void transferFinished(const Zyv4m8p0i23502t0::TransferReport &report);
    // Ending was asked for and nothing is being copied any more.
    void ended();

private:
    class JobWatcher;
    // Stops taking requests, stops the transfers (waiting until each has
    // stopped at its next block) and lets go of them and of the dialog.
    void stopAll(bool deliverFinalNotices);
    // Removes every observer of the job's notified attributes.
    static void detach(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::TransferJob> &job);
    void onJobFinished(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::TransferJob> &job);
    void endEventLoop();
    Zyv4m8p0i23502t0::JobManager *jobManager() const;

    Zyv4m8p0i23502t0::RegKeys m_userKeys;
    Zyv4m8p0i23502t0::RegKeys m_machineKeys;
    QString m_destination;
    std::unique_ptr<InterfaceDataWnd> m_requestWindow;
    std::unique_ptr<TransferView> m_view; // the one owner of the dialog
    int m_contextId = -1;
    std::unique_ptr<JobWatcher> m_watcher;
    std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::TransferJob>> m_jobs;
    int m_exitCode = 0;
    bool m_quitting = false;
};
