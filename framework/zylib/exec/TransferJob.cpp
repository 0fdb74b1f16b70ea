/*
 * Copies a folder tree into a newly made folder and wraps that copy as a background job.
 * TransferCopier::run checks both paths, lets scan list the tree, compares sizes with free space,
 * makes the target folder and then hands the files one by one to Copy, which keeps the progress
 * and cancellation state for the whole run. Problems do not throw: each becomes a TransferFailure
 * in the one report, and the report's texts are derived from that. TransferJob feeds its stored
 * paths and Job's progress, status and cancel functions into the copier, and guards the fields
 * that other threads may read with a mutex.
 */
#include <zylib/exec/TransferJob.h>
#include <zylib/model/ResultCodes.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

namespace {

// Also the distance between two cancellation checks while a file is copied or read back, so a
// larger block makes a cancel slower to take effect.
constexpr std::size_t blockSize = 1 << 20;
// Bounds the recursion of scan. The source itself is depth 0, so folders at depth 256 are still
// read and those at 257 are reported.
constexpr int maxDepth = 256;

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString plural(std::uint64_t n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Owns one descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice, and the second close could hit a descriptor opened in the
// meantime.
struct Fd
{
    // -1 means none is held; 0 is a valid descriptor, which is why the tests here use >= 0.
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    explicit operator bool() const { return fd >= 0; }
};

struct Entry
{
    QByteArray rel; // '/'-separated, relative to the source
    bool isDir = false;
    std::uint64_t size = 0;
};

// What is below the source, folders before their contents, names sorted.
// Anything that is neither a plain file nor a folder is reported, not copied.
void scan(const QByteArray &root, const QByteArray &rel, int depth, std::vector<Entry> &out,
          std::vector<TransferFailure> &failures)
{
    // An empty rel stands for the source itself; adding '/' to it would give the children names
    // with a leading slash.
    const QByteArray dirPath = rel.isEmpty() ? root : root + '/' + rel;
    if (depth > maxDepth) {
        failures.push_back({QFile::decodeName(rel), QStringLiteral("folders nested too deeply; not copied")});
        return;
    }
    // O_NOFOLLOW makes the open fail if the folder has been swapped for a symbolic link since its
    // parent was listed, so the scan does not wander out of the source.
    const int dfd = ::open(dirPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) {
        failures.push_back({QFile::decodeName(rel), QStringLiteral("folder cannot be read: %1").arg(errnoText(errno))});
        return;
    }
    DIR *dir = ::fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        failures.push_back({QFile::decodeName(rel), QStringLiteral("folder cannot be read: %1").arg(errnoText(errno))});
        return;
    }
    std::vector<QByteArray> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It
    // has to be zero before each call, hence the second reset at the end of the loop body.
    errno = 0;
    while (dirent *d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            names.emplace_back(d->d_name);
        errno = 0;
    }
    // A listing that broke off still yields the names read so far; the failure added here keeps
    // the report from counting as complete.
    if (errno != 0)
        failures.push_back({QFile::decodeName(rel), QStringLiteral("folder not fully listed: %1").arg(errnoText(errno))});
    std::sort(names.begin(), names.end());
    // Subfolders are set aside until this folder is closed, so deep trees do not hold one open
    // descriptor per level. It also puts a folder's own files ahead of its subfolders in the list:
    // b.txt comes before a/ and a/c.txt.
    std::vector<QByteArray> subdirs;
    for (const QByteArray &name : names) {
        const QByteArray childRel = rel.isEmpty() ? name : rel + '/' + name;
        struct stat st{};
        // Examines the entry relative to the open folder and without following links, so a link is
        // seen as a link and falls to the last branch below.
        if (::fstatat(::dirfd(dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            failures.push_back({QFile::decodeName(childRel), QStringLiteral("cannot be examined: %1").arg(errnoText(errno))});
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            subdirs.push_back(name);
        } else if (S_ISREG(st.st_mode)) {
            out.push_back({childRel, false, std::uint64_t(st.st_size)});
        } else {
            const char *kind = S_ISLNK(st.st_mode) ? "a symbolic link" : "not a regular file";
            failures.push_back({QFile::decodeName(childRel), QStringLiteral("%1; not copied").arg(QLatin1String(kind))});
        }
    }
    ::closedir(dir);
    for (const QByteArray &name : subdirs) {
        const QByteArray childRel = rel.isEmpty() ? name : rel + '/' + name;
        // The folder goes in before its contents, because the copy loop makes folders in list
        // order and a file needs its folder to exist. An empty folder is thereby copied too.
        out.push_back({childRel, true, 0});
        scan(root, childRel, depth + 1, out, failures);
    }
}

// Does a single successful read, repeated only when a signal interrupts it. *got may be less than
// size, and 0 means end of file; on false errno holds the reason and *got is untouched.
bool readAll(int fd, char *buf, std::size_t size, ssize_t *got)
{
    for (;;) {
        const ssize_t n = ::read(fd, buf, size);
        if (n >= 0) {
            *got = n;
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

// write may accept only part of the data, so the loop goes on from where it stopped: if 600000 of
// 1048576 bytes are taken, the next call offers the remaining 448576. On false, part of the data
// may already be in the file.
bool writeAll(int fd, const char *buf, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, buf, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        buf += n;
        size -= std::size_t(n);
    }
    return true;
}

// Renames without ever replacing a file that is there already.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two codes mean that the kernel or file system lacks the no-replace flag; any other
    // error is final. The fallback makes a hard link, which also fails with EEXIST if the name
    // exists, and then drops the old name. A plain rename would silently replace the file.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

// State of one run: bytes processed, last percentage sent and whether a stop was asked for. It
// keeps references to the report and the callbacks, so both must outlive it.
class Copy
{
public:
    Copy(TransferReport &report, const TransferCopier::Callbacks &cb) : m_report(report), m_cb(cb) {}

    // Once the callback has said true the answer stays true and the callback is not asked again,
    // so the rest of the run cannot resume halfway.
    bool cancelled()
    {
        if (!m_stop && m_cb.cancelled && m_cb.cancelled())
            m_stop = true;
        return m_stop;
    }

    // bytesTotal must be final before the first call, since the percentage is a share of it. With
    // 200 bytes in total, 100 processed gives 50, and all 200 give 99 because of the cap.
    void advance(std::uint64_t bytes)
    {
        m_processed += bytes;
        // 100 only once everything is done.
        int percent = m_report.bytesTotal == 0 ? 0 : int(m_processed * 100 / m_report.bytesTotal);
        percent = std::min(percent, 99);
        setPercent(percent);
    }

    void setPercent(int percent)
    {
        // Passes on rising values only, so many small blocks within one percent cause a single
        // callback. m_percent starts at -1 so that 0 is sent as well.
        if (percent > m_percent) {
            m_percent = percent;
            if (m_cb.progress)
                m_cb.progress(percent);
        }
    }

    void status(const QString &text)
    {
        if (m_cb.status)
            m_cb.status(text);
    }

    // Copies one file; answers an empty text or the reason it was not copied.
    QString copyFile(const QByteArray &src, const QByteArray &dstDir, const QByteArray &name, std::uint64_t listedSize)
    {
        // Tracks what the inner copy already passed to advance. If a file listed with 10 MB fails
        // after 4 MB, the remaining 6 MB are added afterwards and the percentage still gets near
        // its end.
        std::uint64_t counted = 0;
        const QString reason = copyFileInner(src, dstDir, name, &counted);
        // Bytes of a file that was not copied still count as processed.
        if (counted < listedSize)
            advance(listedSize - counted);
        return reason;
    }

private:
    // Every return before the last one leaves no file behind at the destination: Remover deletes
    // the temporary file unless the rename succeeded.
    QString copyFileInner(const QByteArray &src, const QByteArray &dstDir, const QByteArray &name, std::uint64_t *counted)
    {
        Fd in(::open(src.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in)
            return QStringLiteral("cannot be opened: %1").arg(errnoText(errno));
        // Taken from the open descriptor rather than the path, so it describes the very file that
        // will be read. It is the reference for the change check after copying.
        struct stat before{};
        if (::fstat(in.fd, &before) != 0 || !S_ISREG(before.st_mode))
            return QStringLiteral("not a regular file");

        QByteArray temp;
        Fd out;
        // O_EXCL guarantees that the file is a new one. Only a name that is already taken leads to
        // another random name; other errors would repeat, so they end the copy at once.
        for (int attempt = 0; attempt < 16 && !out; ++attempt) {
            temp = dstDir + '/' + TransferCopier::temporaryPrefix()
                   + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
            out.fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (!out && errno != EEXIST)
                return QStringLiteral("cannot be created at the destination: %1").arg(errnoText(errno));
        }
        if (!out)
            return QStringLiteral("no temporary name free at the destination");

        // Declared only after the file was created, so it cannot delete a file that this call did
        // not make.
        struct Remover
        {
            const QByteArray &path;
            bool keep = false;
            ~Remover()
            {
                if (!keep)
                    ::unlink(path.constData());
            }
        } remover{temp};

        // Hashes the blocks as they come from the source, so the later comparison needs no second
        // pass over the source.
        QCryptographicHash written(QCryptographicHash::Blake2b_256);
        std::vector<char> buf(blockSize);
        std::uint64_t total = 0;
        for (;;) {
            if (cancelled())
                return QStringLiteral("not copied: the transfer was cancelled");
            ssize_t n = 0;
            if (!readAll(in.fd, buf.data(), buf.size(), &n))
                return QStringLiteral("read error: %1").arg(errnoText(errno));
            if (n == 0)
                break;
            if (!writeAll(out.fd, buf.data(), std::size_t(n)))
                return QStringLiteral("write error at the destination: %1").arg(errnoText(errno));
            written.addData(QByteArrayView(buf.data(), n));
            total += std::uint64_t(n);
            *counted += std::uint64_t(n);
            advance(std::uint64_t(n));
        }
        // Set after the last write, because each write would move the modification time on again.
        // A failure here does not fail the copy.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ::futimens(out.fd, times);
        if (::fsync(out.fd) != 0)
            return QStringLiteral("write error at the destination: %1").arg(errnoText(errno));
        // close can report a write error that was held back, so its result counts. The descriptor
        // is gone either way, and fd is set to -1 so that the destructor does not close the number
        // again.
        if (::close(out.fd) != 0) {
            out.fd = -1;
            return QStringLiteral("write error at the destination: %1").arg(errnoText(errno));
        }
        out.fd = -1;

        struct stat after{};
        // Size and modification time must match the first look, and the bytes read must match that
        // size. Otherwise the copy could mix older and newer content, and the hash comparison
        // would not notice, as it only knows what was read.
        if (::fstat(in.fd, &after) != 0 || after.st_size != before.st_size
            || after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec
            || total != std::uint64_t(before.st_size))
            return QStringLiteral("changed while it was being copied; not copied");

        // Read the copy back and compare it with what was read from the source.
        Fd check(::open(temp.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!check)
            return QStringLiteral("the copy cannot be read back: %1").arg(errnoText(errno));
        QCryptographicHash readBack(QCryptographicHash::Blake2b_256);
        std::uint64_t checked = 0;
        for (;;) {
            if (cancelled())
                return QStringLiteral("not copied: the transfer was cancelled");
            ssize_t n = 0;
            if (!readAll(check.fd, buf.data(), buf.size(), &n))
                return QStringLiteral("the copy cannot be read back: %1").arg(errnoText(errno));
            if (n == 0)
                break;
            readBack.addData(QByteArrayView(buf.data(), n));
            checked += std::uint64_t(n);
        }
        if (checked != total || readBack.result() != written.result())
            return QStringLiteral("the copy differs from the source; not copied");

        // The temporary file lies in the same folder as the final name, so this stays within one
        // file system and moves no data.
        const int err = renameNoReplace(temp, dstDir + '/' + name);
        if (err != 0)
            return err == EEXIST ? QStringLiteral("a file of that name is at the destination already; not copied")
                                 : QStringLiteral("cannot be put in place: %1").arg(errnoText(err));
        // The temporary name no longer exists, so there is nothing left to remove.
        remover.keep = true;
        return {};
    }

    TransferReport &m_report;
    const TransferCopier::Callbacks &m_cb;
    std::uint64_t m_processed = 0;
    int m_percent = -1;
    bool m_stop = false;
};

// Both paths must be clean and resolved. The comparison includes the separator, so /data/card2 is
// not inside /data/card, while equal paths do count as inside. An outer path of / already ends in
// one and gets no second.
bool isInside(const QString &inner, const QString &outer)
{
    return inner == outer || inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

// The real path `path` will have once made: its nearest existing folder
// resolved, the rest appended.
QString resolvedFuturePath(const QString &path)
{
    // Moves trailing parts from existing to rest until something exists. For /mnt/a/b with only
    // /mnt present, rest grows from /b to /a/b, and the result is the real path of /mnt followed
    // by /a/b.
    QString existing = path;
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return path;
        rest = existing.mid(slash) + rest;
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((real.isEmpty() ? existing : real) + rest);
}

} // namespace

// The order of the cases matters: an empty target means that no folder was made, so file counts
// would mislead, and cancellation is named ahead of other failures.
QString TransferReport::summary() const
{
    const int notCopied = std::max(0, filesTotal - filesCopied);
    if (target.isEmpty() && cancelled)
        return QStringLiteral("Transfer cancelled before it started: nothing copied");
    // The last failure is the one that stopped the run, since the copier adds it after whatever
    // the scan or the space check reported.
    if (target.isEmpty() && !failures.empty())
        return QStringLiteral("Transfer not started: %1").arg(failures.back().reason);
    if (cancelled)
        return QStringLiteral("Transfer cancelled: %1 of %2 copied, %3 not copied")
            .arg(filesCopied)
            .arg(plural(std::uint64_t(filesTotal), "file", "files"))
            .arg(notCopied);
    if (complete())
        return QStringLiteral("%1 copied to %2").arg(plural(std::uint64_t(filesCopied), "file", "files"), target);
    // All listed files arrived, but something else failed, for example a skipped symbolic link: "5
    // files copied; 1 item not copied".
    if (notCopied == 0)
        return QStringLiteral("%1 copied; %2 not copied")
            .arg(plural(std::uint64_t(filesCopied), "file", "files"))
            .arg(plural(failures.size(), "item", "items"));
    return QStringLiteral("%1 of %2 copied; %3 not copied")
        .arg(filesCopied)
        .arg(plural(std::uint64_t(filesTotal), "file", "files"))
        .arg(notCopied);
}

QString TransferReport::details() const
{
    QString text = summary();
    // Failed files are named relative to the folder; say which folder it was.
    if (!source.isEmpty() && !failures.empty())
        text += QStringLiteral("\nFolder: %1").arg(source);
    for (const TransferFailure &f : failures)
        text += QStringLiteral("\n%1: %2").arg(f.path.isEmpty() ? source : f.path, f.reason);
    return text;
}

QString TransferCopier::targetFolderName(const QString &source, const QString &when)
{
    // cleanPath drops a trailing slash, without which fileName would be empty for /media/Card/.
    // The root folder has no name, and a leading dot would hide the new folder, so both become
    // "Transfer".
    QString base = QFileInfo(QDir::cleanPath(source)).fileName();
    if (base.isEmpty() || base.startsWith(QLatin1Char('.')))
        base = QStringLiteral("Transfer");
    return base + QLatin1Char(' ') + when;
}

TransferReport TransferCopier::run(const QString &sourceIn, const QString &destinationIn, const Callbacks &cb)
{
    TransferReport report;
    const QString source = QDir::cleanPath(sourceIn);
    report.source = source;
    Copy copy(report, cb);
    // Ends a run before a target folder exists. The reason is added last, with an empty path,
    // which is what summary and details rely on.
    auto fail = [&](const QString &reason) {
        report.failures.push_back({QString(), reason});
        copy.status(reason);
        return report;
    };

    const QFileInfo srcInfo(source);
    if (!QDir::isAbsolutePath(source) || !srcInfo.isDir())
        return fail(QStringLiteral("the source is not a folder"));
    const QString destination = QDir::cleanPath(destinationIn);
    if (destination.isEmpty() || !QDir::isAbsolutePath(destination))
        return fail(QStringLiteral("no destination folder is set"));
    // The copy must never write into the folder it reads.
    if (isInside(resolvedFuturePath(destination), srcInfo.canonicalFilePath()))
        return fail(QStringLiteral("the destination %1 lies inside the source").arg(destination));
    // Makes a missing destination, which is why it follows the check above: the other way round,
    // folders could be created inside the source.
    if (!QDir().mkpath(destination) || !QFileInfo(destination).isDir())
        return fail(QStringLiteral("the destination folder %1 cannot be made").arg(destination));

    copy.status(QStringLiteral("Reading %1").arg(source));
    std::vector<Entry> entries;
    const QByteArray root = QFile::encodeName(source);
    scan(root, QByteArray(), 0, entries, report.failures);
    // The totals cover plain files only and are fixed here, before anything is copied.
    for (const Entry &e : entries) {
        if (!e.isDir) {
            ++report.filesTotal;
            report.bytesTotal += e.size;
        }
    }

    struct statvfs vfs{};
    // f_bavail counts what an ordinary user may still use, in units of f_frsize. If the call fails
    // the check is skipped, and a full disk then shows up as a write error on the file concerned.
    if (::statvfs(QFile::encodeName(destination).constData(), &vfs) == 0) {
        const std::uint64_t free = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
        if (free < report.bytesTotal) {
            for (const Entry &e : entries)
                if (!e.isDir)
                    report.failures.push_back({QFile::decodeName(e.rel), QStringLiteral("not copied: not enough space at the destination")});
            // The need is rounded up and the free space down, so the two numbers differ whenever
            // this is shown: 2500000 bytes against 2400000 reads as 3 MB needed, 2 MB free.
            return fail(QStringLiteral("not enough space at %1: %2 MB needed, %3 MB free")
                            .arg(destination)
                            .arg((report.bytesTotal + 999999) / 1000000)
                            .arg(free / 1000000));
        }
    }

    // A new folder for this copy: nothing at the destination is ever replaced.
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    const QString baseName = targetFolderName(source, when);
    QByteArray target;
    // mkdir tests and creates in one step, so two copies started in the same second get different
    // folders. The first try has no suffix, the next ones " (2)" up to " (999)".
    for (int n = 1; n < 1000 && target.isEmpty(); ++n) {
        const QString candidate = destination + QLatin1Char('/') + baseName
                                  + (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n));
        const QByteArray path = QFile::encodeName(candidate);
        if (::mkdir(path.constData(), 0755) == 0)
            target = path;
        else if (errno != EEXIST)
            return fail(QStringLiteral("the folder %1 cannot be made: %2").arg(candidate, errnoText(errno)));
    }
    if (target.isEmpty())
        return fail(QStringLiteral("no free folder name at %1").arg(destination));
    report.target = QFile::decodeName(target);
    if (cb.target)
        cb.target(report.target);

    std::vector<QByteArray> badDirs;
    int index = 0;
    for (const Entry &e : entries) {
        // The added slash limits the match to real contents: a failed a/b covers a/b/c but not
        // a/bc.
        const bool underBadDir = std::any_of(badDirs.begin(), badDirs.end(), [&](const QByteArray &d) {
            return e.rel.startsWith(d + '/');
        });
        // A cancel does not leave the loop; the remaining files pass through here so that each one
        // gets its own line in the report. Skipped folders get none.
        if (copy.cancelled() || underBadDir) {
            if (!e.isDir) {
                report.failures.push_back({QFile::decodeName(e.rel), underBadDir && !copy.cancelled()
                                               ? QStringLiteral("not copied: its folder cannot be made")
                                               : QStringLiteral("not copied: the transfer was cancelled")});
                copy.advance(e.size);
            }
            continue;
        }
        if (e.isDir) {
            // A folder that exists already is used as it is; files in it are still protected,
            // because renameNoReplace refuses a taken name.
            if (::mkdir((target + '/' + e.rel).constData(), 0755) != 0 && errno != EEXIST) {
                report.failures.push_back({QFile::decodeName(e.rel),
                                           QStringLiteral("folder cannot be made at the destination: %1").arg(errnoText(errno))});
                badDirs.push_back(e.rel);
            }
            continue;
        }
        ++index;
        const int slash = e.rel.lastIndexOf('/');
        // For a/b.jpg this gives the folder target/a and the name b.jpg.
        const QByteArray dstDir = slash < 0 ? target : target + '/' + e.rel.left(slash);
        const QByteArray name = slash < 0 ? e.rel : e.rel.mid(slash + 1);
        copy.status(QStringLiteral("Copying %1 (%2 of %3)").arg(QFile::decodeName(e.rel)).arg(index).arg(report.filesTotal));
        const QString reason = copy.copyFile(root + '/' + e.rel, dstDir, name, e.size);
        if (reason.isEmpty()) {
            ++report.filesCopied;
            report.bytesCopied += e.size;
        } else {
            report.failures.push_back({QFile::decodeName(e.rel), reason});
        }
    }
    report.cancelled = copy.cancelled();
    // Make the new names durable before reporting success.
    if (Fd t(::open(target.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); t)
        ::fsync(t.fd);
    // Sent even when files failed, so 100 means that the run reached its end, not that everything
    // was copied.
    if (!report.cancelled)
        copy.setPercent(100);
    copy.status(report.summary());
    return report;
}

// ---- TransferJob

ZY_IMPLEMENT_CLASS(TransferJob, Job, u"TransferJob")

TransferJob::TransferJob() : Job(String(u"Transfer"))
{
}

TransferJob::~TransferJob() = default;

// run reads both paths once at its start, so a later change does not affect a transfer under way.
void TransferJob::setSource(const QString &folder)
{
    std::lock_guard g(m_mutex);
    m_source = folder;
}

void TransferJob::setDestination(const QString &folder)
{
    std::lock_guard g(m_mutex);
    m_destination = folder;
}

QString TransferJob::getSource() const
{
    std::lock_guard g(m_mutex);
    return m_source;
}

QString TransferJob::getDestination() const
{
    std::lock_guard g(m_mutex);
    return m_destination;
}

int TransferJob::run()
{
    TransferCopier::Callbacks cb;
    cb.progress = [this](int percent) { setProgress(percent); };
    cb.status = [this](const QString &text) { setStatusText(String(text)); };
    cb.cancelled = [this] { return isCancelled(); };
    // Stored during the run, so getTarget can answer before the report exists.
    cb.target = [this](const QString &folder) {
        std::lock_guard g(m_mutex);
        m_target = folder;
    };
    // The getters release the mutex before the copy begins. Holding it here would deadlock in the
    // target callback, which locks the same non-recursive mutex.
    TransferReport report = TransferCopier::run(getSource(), getDestination(), cb);
    // Worked out before the report is moved from. Anything that is neither complete nor cancelled
    // counts as a write failure, including a bad source path.
    const int result = report.complete() ? RC_OK : report.cancelled ? RC_CANCELLED : RC_WRITE_FAILED;
    {
        std::lock_guard g(m_mutex);
        m_report = std::move(report);
    }
    return result;
}

// The lock is released before the second part because getSource takes it again. Without a stored
// report the answer is an empty one, except for a job that was cancelled before run could produce
// any.
TransferReport TransferJob::getReport() const
{
    {
        std::lock_guard g(m_mutex);
        if (m_report)
            return *m_report;
    }
    TransferReport report;
    if (getState() == Cancelled) {
        // Stopped before it began: the whole folder is what was not copied.
        report.source = getSource();
        report.cancelled = true;
        report.failures.push_back({QString(), QStringLiteral("not copied: the transfer was cancelled before it started")});
    }
    return report;
}

QString TransferJob::getTarget() const
{
    std::lock_guard g(m_mutex);
    return m_target;
}

bool TransferJob::isTransferComplete() const
{
    return getState() == Finished && getReport().complete();
}

} // namespace Zyv4m8p0i23502t0
