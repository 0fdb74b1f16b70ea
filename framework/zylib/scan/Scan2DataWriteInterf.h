#pragma once
// The scan-file writer of a recording: reserves the file when the scan is
// prepared, writes the header once the grid is known (startAppend), appends
// each line as it arrives (every line reaches the file at once, so a crash
// keeps it), and closes the file with its completion data. The same writer
// may be opened again on the next file of a split scan.
#include <zylib/model/ClassDecl.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/KvsWriter.h>
#include <zylib/scan/ScanLineDesc.h>

#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// Running statistics of values (e.g. the distances of a recording).
struct ScanStatistics {
    double sum = 0, min = 0, max = 0, sumOfSquares = 0;
    std::int32_t count = 0;
    std::map<double, std::int32_t> occurrences;
    std::set<double> distinct;
    void add(double v);
};

// Base name followed by the number, with leading zeros up to three digits:
// ("Scan", 7) -> "Scan007", ("Scan", 1234) -> "Scan1234".
String numberedScanName(const String &base, int number);

// Creates folder/<base><number>.<ext> for the first free number from `first`
// on; the file is created exclusively, so two recordings never share a name.
// Answers the path and sets `number`; throws FileError (14) when the folder
// cannot take it.
std::string createNumberedScanFile(const std::string &folder, const String &base, const String &extension, int &number);

// The stream blocks of a scan file read back while (or after) they are
// written: the spans it was made with, read from the file in order.
class ScanDataInputStream {
public:
    struct Span {
        std::uint64_t offset = 0; // of the stream's bytes in the file
        std::uint32_t count = 0;
    };
    ScanDataInputStream(std::string path, std::vector<Span> spans);
    ~ScanDataInputStream();
    ScanDataInputStream(const ScanDataInputStream &) = delete;
    ScanDataInputStream &operator=(const ScanDataInputStream &) = delete;
    // Up to max bytes into out; 0 at the end. Throws FileError (16: the file
    // cannot be read).
    std::size_t read(std::uint8_t *out, std::size_t max);
    bool atEnd() const { return m_next >= m_spans.size(); }

private:
    std::string m_path;
    std::vector<Span> m_spans;
    std::size_t m_next = 0;
    std::uint32_t m_within = 0;
    int m_fd = -1;
    int m_openError = 0;
};

class Scan2DataWriteInterf : public BaseNode {
    ZYLIB_CLASS(Scan2DataWriteInterf)
public:
    Scan2DataWriteInterf();
    ~Scan2DataWriteInterf() override;

    // Reserves the file (created exclusively). With overwrite the scan is
    // recorded into a temporary file beside `path` and replaces it only when
    // close() completes it: a recording that fails (a full disk) leaves the
    // old scan as it was. 0, or 14 when it cannot be created (errorText() says why).
    int open(const String &path, bool overwrite = false, BaseNode *node = nullptr);
    // Grid and scanner parameters for the header (before startAppend).
    void setGrid(std::uint32_t pointsPerLine, std::uint32_t plannedLines = 0, double rowStart = 0, double rowEnd = 0,
                 double colStart = 0, double colEnd = 0);
    void setParameter(const std::string &key, const std::string &value) { m_header.params[key] = value; }
    // Writes the header; lines/points -1 keep what setGrid gave. 0, 14, 17 or 26.
    int startAppend(int lines = -1, int points = -1);
    // Appends a line (starting the file with the line's point count when
    // startAppend was not called). 0, 17 (write failed) or 26 (not open,
    // more points than the grid).
    int append(const ScanLineDescConst &line);
    // Appends bytes of a streaming scanner's scan-data stream as one stream
    // block (docs/kvs-format.md). 0, 17 (write failed) or 26 (not started).
    int appendScanDataStream(const std::uint8_t *bytes, std::uint32_t count);
    std::uint64_t streamBlocksWritten() const { return m_writer.streamBlocksWritten(); }
    // The stream blocks appended since the last call, read back from the
    // file (any thread). None when there are none: `more` then says whether
    // the file is still open for more.
    std::unique_ptr<ScanDataInputStream> getNextInputScanDataStream(bool &more);
    // Header fields and parameters of another writer (the next file of a
    // split scan starts with the same grid and parameters).
    void copyHeaderFrom(const Scan2DataWriteInterf &other) { m_header = other.m_header; }
    // A camera picture (its description and the image file's bytes) or a
    // reference picture for the scan. Pictures that come before the header
    // is written wait for it. 0, 17 (write failed) or 26 (not open, too large).
    int addPicture(const std::string &description, const std::string &bytes);
    int addReferencePicture(const std::string &bytes);
    // The scan is complete: recorded in the file's info when it is closed.
    void informScanCompleted() { m_completed = true; }
    // Before close: appends the info now. After close: 0 (close wrote it).
    int writeInfo(bool force = false);
    // Writes info, index and trailer and closes. 0 or 17; 26 when not open.
    int close();

    bool isOpen() const { return m_open; }
    const String &getFilePath() const { return m_path; }
    // Names the scan's file without opening it (a scan stored on the scanner).
    void setFilePath(const String &path) { m_path = path; }
    std::uint64_t linesWritten() const { return m_writer.linesWritten(); }
    // The distances' statistics (metres) of the file written last.
    const ScanStatistics &statistics() const;
    const std::string &errorText() const { return m_error; }
    // Lines and stream blocks go to the file on a thread of this writer's
    // own, so that the caller (a recording's receiving thread) goes on with
    // the next line meanwhile; every other call waits until what was handed
    // over is in the file. A write that fails is answered by the next append
    // (and by close). At most QueuedBytes wait; an append beyond waits for
    // room. Off by default (each append writes before it returns).
    static constexpr std::size_t QueuedBytes = 8u << 20;
    void setWriteBehind(bool on);
    bool writeBehind() const { return m_writeBehind; }
    // Waits until every line and block handed over is in the file: 0, or
    // the code of a write that failed.
    int drain();
    // Test hook of the underlying writer.
    void setWriteLimitForTest(std::uint64_t bytes)
    {
        m_limit = bytes;
        m_writer.setWriteLimitForTest(bytes);
    }

private:
    // A line or stream block waiting for the write-behind thread; its
    // buffers are reused.
    struct Pending {
        bool stream = false;
        KvsLine line; // its arrays point into dist and inten
        std::vector<std::int32_t> dist;
        std::vector<std::uint16_t> inten;
        std::vector<std::uint8_t> bytes;
        std::size_t size() const { return dist.size() * 4 + inten.size() * 2 + bytes.size() + 96; }
    };
    // Write on the calling thread: 0, or the code with `why`.
    int writeLine(const KvsLine &line, std::string &why);
    int writeStream(const std::uint8_t *bytes, std::uint32_t count, std::string &why);
    // A Pending with the buffers of an earlier one, and back.
    std::unique_ptr<Pending> takeSpare();
    void giveBack(std::unique_ptr<Pending> p);
    // Queues p (write-behind): 0, or the code of an earlier failed write.
    int queue(std::unique_ptr<Pending> p);
    void writeBehindLoop();
    void stopWriteBehind();

    std::string infoText() const;
    int failed(const FileError &e);
    int putPicture(KvsPicture picture);
    int writeHeldPictures();

    KvsWriter m_writer;
    KvsHeader m_header;
    String m_path;
    std::string m_writePath; // m_path, or the temporary file that replaces it
    bool m_replace = false;
    bool m_open = false;
    bool m_started = false;
    bool m_completed = false;
    std::uint64_t m_limit = 0;
    // Counted per line at the recording's pace: sums and extremes at once,
    // the value histogram by the distance's integer (a flat table for the
    // common range), turned into the statistics' map and set when asked.
    void countDistances(const std::int32_t *d, std::uint32_t n);
    void resetStatistics();
    // What a stream written to the file holds, counted as its bytes are
    // stored (messages may run on from one block into the next): its line
    // informations ("MIF" messages) and the points of its sections.
    struct StreamCount {
        std::uint8_t head[24] = {};
        std::size_t have = 0;      // bytes of the message header (and section header) read
        std::uint64_t skip = 0;    // payload bytes still to step over
        bool broken = false;       // a header the stream cannot be trusted after
        std::uint64_t lines = 0, points = 0, bytes = 0;
        void feed(const std::uint8_t *data, std::size_t n);
    };
    StreamCount m_streamCount;
    mutable ScanStatistics m_stats;
    std::vector<std::int32_t> m_nearCounts;
    std::unordered_map<std::int32_t, std::int32_t> m_farCounts;
    mutable bool m_histogramStale = false;
    std::string m_error;
    std::vector<KvsPicture> m_heldPictures; // until the header is written
    // stream blocks written and not yet handed out, and whether more may come
    std::mutex m_spanMutex;
    std::vector<ScanDataInputStream::Span> m_spans;
    bool m_spansClosed = false;
    // write-behind
    bool m_writeBehind = false;
    std::thread m_thread;
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::unique_ptr<Pending>> m_queue, m_spare;
    std::size_t m_queuedBytes = 0;
    bool m_writing = false, m_stopThread = false;
    int m_behindError = 0; // of a write on the thread, with its text
    std::string m_behindErrorText;
};

} // namespace Zyv4m8p0i23502t0
