#pragma once
// A ring of raw scan lines between the scanner channel (the writer) and the
// raw-line observers (the readers). Each side has its own lock; rebuilding
// or trimming the ring takes both (read first, then write).
#include <zylib/channel/ChannelRecords.h>
#include <zylib/scan/ScanLine.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ScanLineRing {
public:
    // `lines` lines of `points` raw points each (lines >= 1).
    static std::unique_ptr<ScanLineRing> create(int lines, std::uint32_t points);

    // New lines of the new length, all empty (the caller holds both locks).
    void rebuild(int lines, std::uint32_t points);

    int size() const { return int(m_lines.size()); }
    std::uint32_t lineLength() const { return m_points; }
    std::mutex &readLock() { return m_readMutex; }
    std::mutex &writeLock() { return m_writeMutex; }

    // Index of the next line to write, -1 when the ring is full.
    int nextWriteLine() const;
    // Fills line i with a copy of `line` and marks it filled.
    void fill(int i, const RawScanLine &line);
    // Index of the oldest filled line (the next to read), -1 when none.
    int getNextReadScan() const;
    // The oldest unread line is marked empty and the read position moves on.
    void dropOldest();
    // Takes the oldest unread line out (nothing when empty).
    std::optional<RawScanLine> read();
    int filledCount() const;

    void setScanPtCodeInfo(std::shared_ptr<const ScanPtCodeInfoText> info) { m_codeInfo = std::move(info); }
    std::shared_ptr<const ScanPtCodeInfoText> getScanPtCodeInfo() const { return m_codeInfo; }

private:
    std::vector<RawScanLine> m_lines;
    std::vector<bool> m_filled;
    int m_read = 0, m_write = 0;
    std::uint32_t m_points = 0;
    std::mutex m_readMutex, m_writeMutex;
    std::shared_ptr<const ScanPtCodeInfoText> m_codeInfo;
};

} // namespace Zyv4m8p0i23502t0
