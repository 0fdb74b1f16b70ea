#pragma once
// The sample log: a distance-calibration text file (kvd) that records every
// point a sample run takes, one row each, between "# start" and "# end" (or
// "# abort"). A new file starts with a header of comment lines; every line
// ends with CR LF. The file is held open with an exclusive lock from the
// start of a run to its end.
//
// A file that already has content keeps it: the header is written only into
// an empty file, and everything else is appended at the end (a file that does
// not begin with "#" gets runs without a header rather than a header over its
// first bytes).
#include <zylib/scan/ScanLine.h>

#include <array>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

namespace Zyv4m8p0i23502t0 {

class SampleLogFile {
public:
    using Five = std::array<double, 5>;
    struct Header {
        // The scanner hardware's distance factor and offset (lines 2 and 3,
        // left out without a scanner-parameter set).
        std::optional<std::pair<double, double>> distance;
        int phases = 3;
        Five frequencies {}; // Hz
        std::time_t time = 0;
    };

    SampleLogFile() = default;
    SampleLogFile(const SampleLogFile &) = delete;
    SampleLogFile &operator=(const SampleLogFile &) = delete;
    // Closes an open file without an end marker.
    ~SampleLogFile();

    bool isOpen() const;
    // Starts a run in `path`: opens (creating) and locks the file, writes
    // the header into an empty file and appends "# start". A run that is
    // still open in the same file is reused: it is marked "# abort" and the
    // new "# start" follows (in another file it ends with "# abort" first). False when the file could not be opened (nothing written).
    bool start(const std::string &path, const Header &header);
    // One row for `p`; B are the phase factors (metres = word x B x 1e-4).
    void writeRow(const RawScanLinePt &p, const Five &factorsB);
    // "# end" or "# abort", then the file is closed.
    void end();
    void abort();
    // Closes without a marker.
    void close();

    static std::string headerText(const Header &header);
    static std::string rowText(const RawScanLinePt &p, const Five &factorsB);

private:
    void append(const std::string &text);
    void finishLocked(const char *marker);

    mutable std::mutex m_mutex;
    int m_fd = -1;
    std::string m_path;
};

} // namespace Zyv4m8p0i23502t0
