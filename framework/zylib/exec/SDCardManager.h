#pragma once
// The application's view of scan media (SD cards) that the detector reports:
// the folders of the cards present, and the automatic transfer of a card's
// data to the user's scan folder. Notices come on the user-interface thread;
// the transfer runs as a TransferJob on the manager's own worker.
#include <zybase/File.h>
#include <zybase/String.h>
#include <zylib/exec/TransferJob.h>

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class JobManager;

class SDCardManager {
public:
    SDCardManager();
    virtual ~SDCardManager();
    SDCardManager(const SDCardManager &) = delete;
    SDCardManager &operator=(const SDCardManager &) = delete;

    // A card's folder appeared (first notice) or went away (second notice).
    // Empty texts are ignored; a folder is listed once.
    virtual void cardArrived(const String &folder);
    virtual void cardRemoved(const String &folder);
    // Folders of the cards present, in arrival order.
    std::vector<String> cards() const;

    // Copies the card's files into a new folder inside the destination
    // (TransferCopier's rules). Null when there is no folder or destination,
    // or the job could not be queued.
    virtual SmartPtr<TransferJob> transferFolder(const SmartPtr<Directory> &folder);
    // The folder transfers go to; empty: none set.
    void setDestination(const QString &folder);
    QString getDestination() const;
    // The transfers started, oldest first.
    std::vector<SmartPtr<TransferJob>> transfers() const;
    // Waits until every transfer ended; true when they did in time.
    bool waitTransfers(std::chrono::milliseconds timeout);

private:
    mutable std::mutex m_mutex;
    std::vector<String> m_cards;
    std::vector<SmartPtr<TransferJob>> m_transfers;
    QString m_destination;
    std::unique_ptr<JobManager> m_jobs;
};

} // namespace Zyv4m8p0i23502t0
