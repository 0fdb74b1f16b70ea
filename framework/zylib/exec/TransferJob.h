#pragma once
// Transfer of a scan-data folder (an SD card, a scanner's export) to the user's
// destination folder. The copy never writes to the source. Each file is
// written under a hidden temporary name, flushed, read back and compared, and
// only then renamed to its real name, so a file under its real name at the
// destination is always complete. Every file that is not copied is reported
// with its reason.

#include <zylib/exec/Job.h>

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

struct DataBlock;

struct TransferFailure
{
    QString path; // relative to the source folder, '/'-separated ("" for the folder itself)
    QString reason;
};

struct TransferReport
{
    QString source;
    QString target; // the folder the files went to (empty when none was made)
    int filesTotal = 0;
    int filesCopied = 0;
    std::uint64_t bytesTotal = 0;
    std::uint64_t bytesCopied = 0;
    bool cancelled = false;
    std::vector<TransferFailure> failures;

    // Everything found was copied and nothing went wrong.
    bool complete() const { return !cancelled && failures.empty() && filesCopied == filesTotal; }
    // One line for a status display.
    QString summary() const;
    // The summary and one line per failure.
    QString details() const;
};

// The copy itself, on the calling thread. Callbacks come from that thread.
class TransferCopier
{
public:
    struct Callbacks
    {
        std::function<void(int percent)> progress; // 0..100, each value once, rising
        std::function<void(const QString &status)> status; // what is being done now
        std::function<bool()> cancelled; // asked between blocks; true stops the copy
        std::function<void(const QString &folder)> target; // the folder made for the copy, once made
    };

    // Copies the files below `source` into a new folder inside `destinationRoot`
    // named after the source and the start time ("Card 2026-12-14 05-30-00").
    static TransferReport run(const QString &source, const QString &destinationRoot, const Callbacks &callbacks);

    // Name of the folder made for a copy of `source` started at `when` (local
    // time text "yyyy-MM-dd hh-mm-ss").
    static QString targetFolderName(const QString &source, const QString &when);
    // Temporary names start with this, so they are recognisable and hidden.
    static constexpr const char *temporaryPrefix() { return ".~transfer-"; }
};

// The transfer as a background job: attribute 2 its state, 3 the percentage,
// 4 what it is doing. It finishes (state Finished) only when every file was
// copied; a transfer that left files behind fails (result 17) and a cancelled
// one ends Cancelled; the report says which files were not copied and why.
class TransferJob : public Job
{
    ZYLIB_CLASS(TransferJob)
public:
    TransferJob();
    ~TransferJob() override;

    void setSource(const QString &folder);
    void setDestination(const QString &folder);
    QString getSource() const;
    QString getDestination() const;

    int run() override;

    // The report of the finished transfer (empty before); a transfer
    // cancelled before it began reports its whole folder as not copied.
    TransferReport getReport() const;
    // Finished with every file copied.
    bool isTransferComplete() const;
    // The folder the files go to, once it is made (empty before).
    QString getTarget() const;

    // The snapshot record of a settings folder ("snapshot.xml", a block named
    // "snapshot": 1 identifier, 2 name, 4 change time in ms since 1970, 5
    // scan-profile count, 6 operator count). 0, RC_READ_FAILED or
    // RC_WRONG_FORMAT (record unchanged); writing: 0 or RC_WRITE_FAILED.
    static int readSnapshotInfo(const QString &file, DataBlock &record);
    static int writeSnapshotInfo(const QString &file, const DataBlock &record);

private:
    mutable std::mutex m_mutex;
    QString m_source;
    QString m_destination;
    QString m_target;
    std::optional<TransferReport> m_report; // set once run() ended
};

} // namespace Zyv4m8p0i23502t0
