/*
 * Keeps the list of card folders and turns a folder into a queued TransferJob. One mutex guards
 * cards, transfers and destination, while the jobs run on a manager with a single worker, so
 * transfers go one after another.
 */
#include "SDCardManager.h"

#include <zylib/exec/JobManager.h>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

SDCardManager::SDCardManager() : m_jobs(std::make_unique<JobManager>(String(u"SD-card transfer"), 1)) {}

SDCardManager::~SDCardManager()
{
    // Cancels open transfers and waits up to the default timeout for the worker.
    m_jobs->shutdown();
}

void SDCardManager::cardArrived(const String &folder)
{
    if (folder.isEmpty())
        return;
    std::lock_guard g(m_mutex);
    if (std::find(m_cards.begin(), m_cards.end(), folder) == m_cards.end())
        m_cards.push_back(folder);
}

void SDCardManager::cardRemoved(const String &folder)
{
    std::lock_guard g(m_mutex);
    m_cards.erase(std::remove(m_cards.begin(), m_cards.end(), folder), m_cards.end());
}

std::vector<String> SDCardManager::cards() const
{
    std::lock_guard g(m_mutex);
    return m_cards;
}

SmartPtr<TransferJob> SDCardManager::transferFolder(const SmartPtr<Directory> &folder)
{
    // Read before m_mutex is taken below: getDestination() locks it too, and it is not recursive.
    const QString destination = getDestination();
    if (!folder || destination.isEmpty())
        return nullptr;
    SmartPtr<TransferJob> job(new TransferJob);
    job->setSource(folder->path());
    job->setDestination(destination);
    if (!m_jobs->accept(job.get()))
        return nullptr;
    std::lock_guard g(m_mutex);
    // Reached only for accepted jobs; the job may already be running or finished here, and it
    // stays listed after it ends.
    m_transfers.push_back(job);
    return job;
}

void SDCardManager::setDestination(const QString &folder)
{
    std::lock_guard g(m_mutex);
    m_destination = folder;
}

QString SDCardManager::getDestination() const
{
    std::lock_guard g(m_mutex);
    return m_destination;
}

std::vector<SmartPtr<TransferJob>> SDCardManager::transfers() const
{
    std::lock_guard g(m_mutex);
    return m_transfers;
}

bool SDCardManager::waitTransfers(std::chrono::milliseconds timeout)
{
    return m_jobs->waitIdle(timeout);
}

} // namespace Zyv4m8p0i23502t0
