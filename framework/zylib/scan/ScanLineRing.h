#pragma once
// A ring of raw scan lines between the scanner channel (the writer) and the
// raw-line observers (the readers). Each side has its own lock; rebuilding
// or trimming the ring takes both (read first, then write). A line's filled
// flag passes the line between the sides: the writer sets it after writing
// the line, a reader clears it after reading; each flag is an atomic of its
// own, as the two sides hold different locks.
//
// A line of the ring holds the memory of the line last written into it, never
// of the length the ring was made for: a peer's announced count costs nothing
// until the points arrive, and all lines together stay within kMaxHeldBytes.
#include <zylib/channel/ChannelFrame.h>
#include <zylib/channel/ChannelRecords.h>
#include <zylib/scan/ScanLine.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ScanLineRing {
public:
    // The most bytes the lines hold together; one line is kept whatever its size.
    static constexpr std::size_t kMaxHeldBytes = std::size_t(256) << 20;

    // `lines` lines for lines of `points` raw points (lines >= 1).
    static std::unique_ptr<ScanLineRing> create(int lines, std::uint32_t points);

    // New lines for the new length, all empty (the caller holds both locks).
    // Nothing changes when that fails.
    void rebuild(int lines, std::uint32_t points);

    int size() const { return int(m_lines.size()); }
    std::uint32_t lineLength() const { return m_points; }
    std::mutex &readLock() { return m_readMutex; }
    std::mutex &writeLock() { return m_writeMutex; }

    // Index of the next line to write, -1 when the ring is full.
    int nextWriteLine() const;
    // Fills line i with a copy of `line` and marks it filled; when the copy
    // cannot be had the line stays as it was (std::bad_alloc).
    void fill(int i, const RawScanLine &line);
    // Index of the oldest filled line (the next to read), -1 when none.
    int getNextReadScan() const;
    // The oldest unread line is marked empty and the read position moves on.
    void dropOldest();
    // Takes the oldest unread line out (nothing when empty).
    std::optional<RawScanLine> read();
    int filledCount() const;

    // Bytes the lines hold (the writer's side; its lock held).
    std::size_t heldBytes() const;
    // Lines not filled give their memory back, then the oldest unread lines
    // are dropped and give theirs, until the lines hold at most `bytes` or
    // none is left (the caller holds both locks).
    void trim(std::size_t bytes);

    void setScanPtCodeInfo(std::shared_ptr<const ScanPtCodeInfoText> info) { m_codeInfo = std::move(info); }
    std::shared_ptr<const ScanPtCodeInfoText> getScanPtCodeInfo() const { return m_codeInfo; }

private:
    std::vector<RawScanLine> m_lines;
    std::vector<std::atomic<bool>> m_filled;
    int m_read = 0, m_write = 0;
    std::uint32_t m_points = 0;
    std::mutex m_readMutex, m_writeMutex;
    std::shared_ptr<const ScanPtCodeInfoText> m_codeInfo;
};

// A "RawScanLine" reply taken into the channel's raw line buffer and its
// ring: `points` announced, `bytes` of block at `data` (none: only the ring
// follows the count). The buffer gets the points the bytes carry whole, at
// most the announced ones, so memory follows what arrived, never the count.
// The first line makes a ring of 20 lines; a line of another announced length
// rebuilds it with 100; a ring full of lines or of bytes loses its oldest
// unread lines. Answers why the line is refused (a count no frame of
// `maxPayload` bytes can carry, bytes beyond the announced points: nothing
// changes; no memory: the buffer and the ring stay whole and usable); empty
// when taken.
std::string receiveRawScanLine(std::unique_ptr<ScanLineRing> &ring, RawScanLine &buffer, std::uint64_t points,
                               const std::uint8_t *data, std::size_t bytes,
                               const std::shared_ptr<const ScanPtCodeInfoText> &codeInfo,
                               std::size_t maxPayload = ChannelFrame::DefaultMaxPayload);

} // namespace Zyv4m8p0i23502t0
