/*
 * Writes sample runs to a locked text file through a plain file descriptor. start opens and locks
 * the file and writes the run's opening lines, writeRow adds one row per point, and end, abort or
 * close releases the file. m_fd is the state they share: below 0 means no run is open, and rows
 * and closing calls then do nothing. The public members that touch it take m_mutex, while append
 * and finishLocked expect the caller to hold it.
 */
#include "SampleLogFile.h"

#include <zybase/Log.h>
#include <zybase/MathHelpers.h>

#include <QString>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

namespace {
constexpr const char *kSource = "SampleLogFile";

// Month names as the C locale has them, whatever the user's locale is.
std::string cLocaleTime(std::time_t t)
{
    // A locale object passed to strftime_l leaves the process-wide locale alone, which other
    // threads may be using. If newlocale fails, the zeroed buffer gives an empty string.
    std::tm local {};
    localtime_r(&t, &local);
    char text[128] = {};
    if (locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr))) {
        strftime_l(text, sizeof text, "%d %B %Y, %H:%M:%S", &local, c);
        freelocale(c);
    }
    return text;
}

std::string format(const char *pattern, auto... values)
{
    // The first call only measures: it returns the length without the closing NUL. The second is
    // given one byte more than that, so the NUL falls on the string's own terminator. A negative
    // result (a format error) gives an empty string.
    const int n = std::snprintf(nullptr, 0, pattern, values...);
    std::string out(size_t(std::max(n, 0)), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, values...);
    return out;
}
} // namespace

SampleLogFile::~SampleLogFile()
{
    close();
}

bool SampleLogFile::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

std::string SampleLogFile::headerText(const Header &h)
{
    // The column line names five phases whatever h.phases says, matching rowText, which also
    // writes five.
    std::string out = "# dScanner refl phase1 phase2 phase3 phase4 phase5\r\n";
    if (h.distance) {
        out += format("#distFactor: %.8f\r\n", h.distance->first);
        out += format("#distOffset: %.8f\r\n", h.distance->second);
    }
    out += format("#No. of phases: %i\r\n", h.phases);
    const Five &f = h.frequencies;
    out += format("#frequencies: %.8f %.8f %.8f %.8f %.8f\r\n", f[0], f[1], f[2], f[3], f[4]);
    out += "#time: " + cLocaleTime(h.time) + "\r\n";
    return out;
}

std::string SampleLogFile::rowText(const RawScanLinePt &p, const Five &b)
{
    // The distance word counts 1e-4 units: 123456 becomes 12.34560. Scaling by 100000 before
    // rounding keeps five decimals.
    const double d = roundHalfAway(double(p.distance()) * 1e-4 * 100000) * 1e-5;
    double ph[5];
    // The factors 10 and 1e-5 together make the 1e-4 scale, with rounding at the fifth decimal in
    // between. Word 1234 with B = 1.2345 gives 15233.73, rounded to 15234, written as 0.15234.
    for (int j = 0; j < 5; ++j)
        ph[j] = roundHalfAway(double(p.phase(j)) * b[size_t(j)] * 10) * 1e-5;
    return format("%.5f %d %.5f %.5f %.5f %.5f %.5f\r\n", d, int(p.reflectance()), ph[0], ph[1], ph[2], ph[3],
                  ph[4]);
}

void SampleLogFile::append(const std::string &text)
{
    if (m_fd < 0)
        return;
    size_t done = 0;
    // write may take only part of the text, so the loop goes on from the first unwritten byte. A
    // signal interruption is retried; any other failure is logged and the rest of this text is
    // dropped.
    while (done < text.size()) {
        const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Log::write(Log::Error, kSource, __LINE__,
                       QStringLiteral("writing the sample log failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        done += size_t(n);
    }
}

bool SampleLogFile::start(const std::string &path, const Header &header)
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) {
        // The unfinished run (a reset in the middle of it) counts as aborted;
        // the open file goes on unless another one was chosen meanwhile.
        if (path == m_path) {
            append("# abort\r\n# start\r\n");
            return true;
        }
        // finishLocked is used because abort() would lock m_mutex a second time, and std::mutex is
        // not recursive. The old run is over from here on, even if opening the new file fails
        // below.
        finishLocked("# abort\r\n");
    }
    if (path.empty())
        return false;
    // O_APPEND: every write goes to the end, whatever was in the file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        Log::write(Log::Warning, kSource, __LINE__,
                   QStringLiteral("the sample log %1 could not be opened: %2")
                       .arg(QString::fromStdString(path), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // LOCK_NB makes a file locked elsewhere fail at once instead of blocking the caller while it
    // holds m_mutex.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        Log::write(Log::Warning, kSource, __LINE__,
                   QStringLiteral("the sample log %1 is in use").arg(QString::fromStdString(path)));
        ::close(fd);
        return false;
    }
    // The descriptor is stored only once the lock is held, so the early returns above leave the
    // object closed.
    m_fd = fd;
    m_path = path;
    char first = 0;
    // Reading one byte tells an empty file (0 bytes read, so it gets the header) from one with
    // content. This read is why the file is opened O_RDWR and not write-only.
    const ssize_t n = ::pread(fd, &first, 1, 0);
    if (n == 0)
        append(headerText(header));
    else if (first != '#')
        Log::write(Log::Notice, kSource, __LINE__,
                   QStringLiteral("%1 does not begin with '#': runs are appended without a header")
                       .arg(QString::fromStdString(path)));
    append("# start\r\n");
    return true;
}

void SampleLogFile::writeRow(const RawScanLinePt &p, const Five &factorsB)
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        append(rowText(p, factorsB));
}

void SampleLogFile::finishLocked(const char *marker)
{
    if (m_fd < 0)
        return;
    // The marker must go out before the unlock, while no other holder of the lock can append in
    // between.
    if (marker)
        append(marker);
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    // Makes a second closing call, or the destructor after end(), a no-op. m_path keeps its old
    // value but is compared only while a file is open.
    m_fd = -1;
}

void SampleLogFile::end()
{
    std::lock_guard lock(m_mutex);
    finishLocked("# end\r\n");
}

void SampleLogFile::abort()
{
    std::lock_guard lock(m_mutex);
    finishLocked("# abort\r\n");
}

void SampleLogFile::close()
{
    std::lock_guard lock(m_mutex);
    finishLocked(nullptr);
}

} // namespace Zyv4m8p0i23502t0
