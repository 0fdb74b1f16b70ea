#include "format/PkxBlockLeser.h"

#include "format/Parallel.h"
#include "format/PkxKopf.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <cerrno>
#include <unistd.h>

namespace HarvoIO {

namespace {

using namespace pkxrecord;

std::atomic<size_t> g_blockBytes{0};
// The size of the bulk read calls: a block is memory taken fresh for each
// read, and first touching memory is slow on the virtual machines we run on.
// A kilobyte below a megabyte, so that the two blocks of a read on one thread
// (with the room before and after each) take one huge page, not two.
constexpr size_t kDefaultBlockBytes = (size_t(1) << 20) - 1024;
// Smaller files are read on the calling thread alone: starting threads and
// handing blocks between them costs more than it saves there.
constexpr uint64_t kBlocksForThreads = 4;
// Nor do threads pay for a read of fewer records than this unless a thread
// count is set: 1 million points (27 MB) read through a sink in 0.03 s on
// one thread and 0.16 s on eight beside eight busy loops, where each
// hand-over waits for a core (on a quiet machine one thread was ahead too).
constexpr uint64_t kRecordsForThreads = 2000000;
// Blocks in flight for each thread that reads or searches (see startThreads).
constexpr uint64_t kBlocksPerThread = 8;
constexpr size_t kHead = 512;  // room before a block's bytes for the unread end of the block before
constexpr size_t kSlack = 8;   // after them: decoding reads up to 4 bytes past a short record
constexpr uint32_t kRunRecords = 8192; // point records handed to a worker at once, the largest piece
constexpr uint32_t kHintRecords = 256; // point records in one run found ahead
constexpr uint64_t kSmallestBlockBytes = 64 * 1024;
constexpr uint64_t kFirstPipeRecords = 65536; // the point array read from a pipe starts with room for these

// A run of n valid records of fixed length (no attribute record) in leaf
// state, found ahead by a worker: if a leaf's records are read from
// `offset` on, the next `records` of them take `bytes` bytes. That holds
// whatever came before, so the walker may take it whole wherever its own
// walk arrives at `offset`.
struct Hint
{
    uint32_t offset; // from the block's first byte
    uint32_t records;
    uint32_t bytes;
    uint32_t first = 0; // with a sink: where its points lie in the block's piece, decoded ahead
    uint32_t sum = 0;   // and their check-code input
};

// Finds the runs of a version 3 block's records without knowing where the
// block starts within the tree: walks the records from the first byte, and
// after any byte that cannot come next, from the byte after it, so that the
// walk falls into step with the records within a few of them. One pass over
// the block whatever its bytes. Records whose longest form could pass the
// block's end are left to the walker. With a sink, the runs' records are
// decoded into its slot as they are found (in the same pass), one run after
// the other.
void findRuns(const uint8_t *d, size_t len, std::vector<Hint> &hints, PunktSenke *sink = nullptr, unsigned slot = 0)
{
    hints.clear();
    if (len <= longest3)
        return;
    const size_t last = len - longest3;
    size_t pos = 0;
    uint32_t first = 0; // the next run's place in the slot
    bool inLeaf = true;
    while (pos <= last) {
        if (!inLeaf) {
            const uint8_t c = d[pos];
            if (c == pkx::nodeEnd) {
                ++pos;
            } else if (c == pkx::nodeV3 || c == pkx::leafV3) {
                pos += 49;
                inLeaf = c == pkx::leafV3;
            } else {
                ++pos; // not the tree's next byte: try the one after it
                inLeaf = true;
            }
            continue;
        }
        const size_t from = pos;
        uint32_t n = 0, sum = 0;
        if (sink) {
            pos = size_t(sink->decodeRun(slot, first, true, d + pos, d + last, kHintRecords, n, sum) - d);
        } else {
            while (n < kHintRecords && pos <= last) {
                const uint8_t k = kind3[d[pos]].length;
                if (k <= attribute)
                    break;
                pos += k;
                ++n;
            }
        }
        if (n) {
            hints.push_back({uint32_t(from), n, uint32_t(pos - from), first, sum});
            first += n;
        }
        if (n == kHintRecords || pos > last)
            continue;
        const uint8_t k = kind3[d[pos]].length;
        if (k == attribute)
            pos += 26 + d[pos + 25];
        else if (k == leafEnd)
            ++pos, inLeaf = false;
        else
            ++pos; // not a record: try the byte after it
    }
}

// A run of n valid point records: decoded into out[0..n); answers their
// check-code sum. poolAt is where the first attribute record's bytes lie in
// the pool; the others follow.
uint32_t decode(bool v3, const uint8_t *p, uint32_t n, PunktEintrag *out, uint32_t poolAt)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        PunktEintrag e;
        p += pkxrecord::decode(v3, p, poolAt, e);
        sum += punktID(e.x, e.y);
        out[i] = e;
    }
    return sum;
}

// Bytes left in the stream, or a large number when it cannot tell.
uint64_t bytesLeft(std::istream &s)
{
    const auto here = s.tellg();
    if (here < 0)
        return UINT64_MAX;
    s.seekg(0, std::ios::end);
    const auto end = s.tellg();
    s.seekg(here);
    return end >= here ? uint64_t(end - here) : 0;
}

struct Block
{
    explicit Block(uint8_t *memory) : mem(memory) {}
    uint8_t *mem;         // kHead + the block's bytes + kSlack, in the reader's block memory
    size_t begin = kHead; // the bytes are [begin, end)
    size_t end = kHead;
    uint32_t users = 0;   // the walker while it is in the block, and its runs not yet decoded
    uint64_t number = 0;  // of the block in the tree's bytes
    std::vector<Hint> hints; // runs found ahead, by offset
    bool searched = true;    // false while a worker is still to find its runs
    unsigned slot = 0;       // with a sink: the piece its runs are decoded into
};

// Point records written whole in one block, in file order.
struct Segment
{
    const uint8_t *bytes;
    uint32_t records;
    uint32_t poolAt; // where the first attribute record's bytes go in the pool
    uint64_t first;  // index of its first point
    bool decoded = false; // already, by the walker as it found them
};

// The segments of one block handed to a worker at once: at most kRunRecords
// records, so that hand-overs between threads stay few.
struct Batch
{
    Block *block = nullptr;
    std::vector<Segment> segments;
    uint32_t records = 0;
    unsigned slot = 0; // with a sink: the piece it is decoded into
    bool hasSlot = false; // the slot is taken already
};

class TreeReader
{
public:
    TreeReader(DateiBinaerIn &in, int32_t version, uint64_t expected, GelesenerBaum &out, PunktSenke *sink)
        : m_in(in), m_s(in.stream()), m_v3(version == 3), m_expected(expected), m_out(out), m_sink(sink),
          m_blockBytes(g_blockBytes.load(std::memory_order_relaxed))
    {
        if (!m_blockBytes)
            m_blockBytes = kDefaultBlockBytes;
        const uint64_t left = bytesLeft(m_s);
        if (left != UINT64_MAX && in.file() >= 0) {
            // Blocks are read by position, and the number of the last is known.
            m_fd = in.file();
            m_start = uint64_t(m_s.tellg());
        }
        // A small file gets blocks its own size: no megabyte buffers for a few bytes.
        if (left != UINT64_MAX)
            m_blockBytes = size_t(std::min<uint64_t>(m_blockBytes, std::max<uint64_t>(left + 1, kSmallestBlockBytes)));
        // Sized by what the file can hold, not by what its header claims.
        m_limit = std::min<uint64_t>(expected, left / (m_v3 ? 26 : 14) + 1);
        if (!m_sink && left == UINT64_MAX) {
            // A pipe: the array grows with the records that actually arrive,
            // and it is read on this thread alone (decoders would write into
            // an array that moves).
            m_out.points = LargeArray<PunktEintrag>(size_t(std::min<uint64_t>(m_limit, kFirstPipeRecords)));
        } else {
            if (!m_sink)
                m_out.points = LargeArray<PunktEintrag>(size_t(m_limit));
            if (left != UINT64_MAX && left / kBlocksForThreads > m_blockBytes) {
                if (const unsigned threads = workerThreadsFor(m_limit, kRecordsForThreads); threads > 1) {
                    m_lastBlock = m_fd >= 0 ? left / m_blockBytes : UINT64_MAX;
                    // A file read by position with its runs found ahead: each
                    // worker reads the block it then searches (see work()).
                    // Otherwise reading spreads its copying over a few
                    // threads of its own; a stream has one reader.
                    const bool workersRead = m_fd >= 0 && m_v3 && threads >= 3;
                    const unsigned readers = workersRead ? 0 : m_fd >= 0 ? std::max(1u, threads / 4) : 1;
                    startThreads(std::max(threads, readers + 2) - readers - 1, readers, left / m_blockBytes + 2);
                }
            }
        }
        if (m_blocks.empty())
            addBlocks(2);
        if (m_sink && !m_prepared) {
            try {
                prepareSink();
            } catch (...) {
                stop(); // the threads end before the exception leaves
                throw;
            }
        }
    }

    ~TreeReader() { stop(); }

    int run()
    {
        int r = walk();
        if (r == pkxOk) {
            flush();
            flushPending();
        }
        if (m_cur)
            release(m_cur);
        m_cur = nullptr;
        finishRuns();
        if (r == pkxOk && m_sink) {
            while (!m_pending.empty() && !m_sinkStopped)
                handOver(true);
            if (m_sinkStopped)
                r = pkxAbbruch;
        }
        stop();
        if (r != pkxOk)
            return r;
        if (m_count != m_expected)
            return pkxUngueltig; // fewer records than the header counts
        m_out.count = m_count;
        m_out.idTotal = m_idTotal.load();
        if (m_sink)
            return pkxOk; // the leaves stay empty: their points went to the sink
        for (const auto &p : m_leaves) {
            p.leaf->assign(m_out.points.get() + p.first, p.count);
            p.leaf->pool = m_out.pool.data();
        }
        return pkxOk;
    }

private:
    struct LeafPoints
    {
        BoundingBoxPunkt *leaf;
        uint64_t first;
        uint64_t count;
    };

    // The blocks, once: in one mapping advised for huge pages when it is
    // large. Memory new to the process costs a page fault per 4 KiB page
    // otherwise, and on the virtual machines we run on such a fault costs
    // about as much as reading 100 KiB from the page cache.
    void addBlocks(size_t n)
    {
        const size_t stride = (kHead + m_blockBytes + kSlack + 63) / 64 * 64;
        m_blockMemory = LargeArray<uint8_t>(inLargePages<uint8_t>(n * stride));
        for (size_t i = 0; i < n; ++i) {
            m_blocks.push_back(std::make_unique<Block>(m_blockMemory.get() + i * stride));
            m_free.push_back(m_blocks.back().get());
        }
    }

    void startThreads(unsigned workers, unsigned readers, uint64_t blocksInFile)
    {
        // Blocks are walked in file order, so a thread that holds the next
        // one and has lost its core to another program (a few milliseconds
        // at a time on a busy machine) holds up every block behind it; with
        // one block a thread, the others soon had nothing to do and the
        // walker slept (50 million points beside eight busy loops: 0.55 s).
        // Eight blocks a thread keep them busy through such a gap (0.3 s in
        // most runs), for about 2.6 MB each with a sink (the block and its
        // piece): 155 MB with eight threads.
        addBlocks(size_t(std::min<uint64_t>((workers + readers) * kBlocksPerThread + 3, blocksInFile)));
        try {
            for (unsigned i = 0; i < workers; ++i)
                m_workers.start([this] { work(); });
        } catch (...) {
            // fewer workers: the others do their share, or the walker decodes
        }
        // One worker alone decodes while the walker walks: finding the runs
        // ahead as well would make it the slower of the two.
        m_findRuns = m_v3 && m_workers.size() > 1;
        m_ahead = m_sink && m_findRuns;
        if (m_sink) {
            try {
                prepareSink(); // before a reader hands a worker a block to decode into it
            } catch (...) {
                stop();
                throw;
            }
        }
        if (readers == 0) {
            if (m_findRuns) {
                std::lock_guard<std::mutex> lock(m_m);
                m_workersRead = true;
                m_threaded = true;
                m_work.notify_all(); // the workers, started before the pieces were ready
            } else {
                readers = 1; // too few workers to search: a reader of its own
            }
        }
        for (unsigned i = 0; i < readers; ++i) {
            try {
                {
                    std::lock_guard<std::mutex> lock(m_m);
                    ++m_readersLeft;
                }
                m_reader.start([this] { readAhead(); });
                m_threaded = true;
            } catch (...) {
                std::lock_guard<std::mutex> lock(m_m);
                --m_readersLeft; // without a reader thread the walker reads, and walks every record itself
                break;
            }
        }
    }

    // The sink's pieces. With the runs decoded ahead, every block has a piece
    // for the points of its runs and the walker one more for the records it
    // decodes itself; otherwise a few pieces per worker: one being decoded,
    // one waiting to be handed over.
    void prepareSink()
    {
        unsigned slots = m_workers.size() == 0 ? 1 : m_workers.size() * 2 + 2;
        uint32_t most = kRunRecords;
        if (m_ahead) {
            slots = unsigned(m_blocks.size()) + 1;
            most = std::max<uint32_t>(kRunRecords, uint32_t(m_blockBytes / 26 + 1)); // the shortest record: 26 bytes
            for (size_t i = 0; i < m_blocks.size(); ++i)
                m_blocks[i]->slot = unsigned(i);
            m_ownSlot = slots - 1;
        }
        m_sink->prepare(slots, most);
        for (unsigned i = 0; i < slots; ++i)
            m_freeSlots.push_back(slots - 1 - i);
        m_slotDone.assign(slots, 0);
        m_slotCount.assign(slots, 0);
        m_prepared = true;
    }

    // Fills b from the stream; answers the bytes read.
    size_t fill(Block &b)
    {
        b.begin = b.end = kHead;
        b.hints.clear();
        while (b.end - kHead < m_blockBytes && m_s) {
            m_s.read(reinterpret_cast<char *>(b.mem + b.end), std::streamsize(m_blockBytes - (b.end - kHead)));
            const size_t got = size_t(m_s.gcount());
            if (!got)
                break;
            b.end += got;
        }
        std::memset(b.mem + b.end, 0, kSlack); // read past a short last record, never used
        return b.end - kHead;
    }

    // Fills b with the bytes of block `number` of the file, read by
    // position; answers the bytes read.
    size_t fillAt(Block &b, uint64_t number)
    {
        b.begin = b.end = kHead;
        b.hints.clear();
        uint64_t at = m_start + number * m_blockBytes;
        while (b.end - kHead < m_blockBytes) {
            const ssize_t got = ::pread(m_fd, b.mem + b.end, m_blockBytes - (b.end - kHead), off_t(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break; // the end, or a failing file: the walker finds the file cut short
            b.end += size_t(got);
            at += uint64_t(got);
        }
        std::memset(b.mem + b.end, 0, kSlack);
        return b.end - kHead;
    }

    // A reader: fills the next block not yet taken. Blocks may be filled out
    // of order; the walker takes them in order.
    void readAhead()
    {
        for (;;) {
            Block *b;
            uint64_t number;
            {
                std::unique_lock<std::mutex> lock(m_m);
                m_freed.wait(lock, [&] { return m_stop || m_nextBlock > m_lastBlock || !m_free.empty(); });
                if (m_stop || m_nextBlock > m_lastBlock)
                    break;
                b = m_free.back();
                m_free.pop_back();
                number = m_nextBlock++;
            }
            size_t got = 0;
            try {
                got = m_fd >= 0 ? fillAt(*b, number) : fill(*b);
            } catch (...) {
                // a failing stream ends the data: the walker finds the file cut short
            }
            std::lock_guard<std::mutex> lock(m_m);
            filledBlock(b, number, got);
            m_blockReady.notify_one();
        }
        std::lock_guard<std::mutex> lock(m_m);
        --m_readersLeft;
        m_blockReady.notify_one();
    }

    // Block b holds the `got` bytes of block `number`, its runs found when
    // `searched`; with the lock held.
    void filledBlock(Block *b, uint64_t number, size_t got, bool searched = false)
    {
        b->number = number;
        m_filled.push_back(b);
        if (got < m_blockBytes && number < m_lastBlock) {
            m_lastBlock = number; // the data ends here
            m_freed.notify_all();
        }
        if (m_findRuns && !searched) {
            b->searched = false;
            m_searches.push_back(b);
            m_work.notify_one();
        } else if (number == m_walked) {
            b->searched = true;
            m_blockReady.notify_one(); // the walker waits for this one
        } else {
            b->searched = true;
        }
    }

    // The walker, about to wait for the next block of a file: reads it itself
    // when no thread has taken it yet (answers whether it read a block). On a
    // busy machine a reader woken to read it may wait for a core for longer
    // than the copy takes. Where the workers read, and a worker holds the
    // block the walker waits for, the walker reads and searches the next
    // block no one has taken instead of sleeping: beside busy programs a
    // sleeping thread gives its core away and, once woken, waits for one
    // again. Called and returns with the lock held.
    bool readWaitingBlock(std::unique_lock<std::mutex> &lock)
    {
        if (m_fd < 0 || (m_nextBlock != m_walked && !m_workersRead) || m_nextBlock > m_lastBlock || m_free.empty())
            return false;
        Block *b = m_free.back();
        m_free.pop_back();
        const uint64_t number = m_nextBlock++;
        lock.unlock();
        size_t got = 0;
        try {
            got = fillAt(*b, number);
        } catch (...) {
            // the walker finds the file cut short
        }
        if (m_workersRead)
            searchBlock(*b); // as a worker would: no hand-over for it
        lock.lock();
        filledBlock(b, number, got, m_workersRead);
        return true;
    }

    // The filled block of that number, or none.
    Block *filled(uint64_t number) const
    {
        for (Block *b : m_filled)
            if (b->number == number)
                return b;
        return nullptr;
    }

    // The stream's next block, in order, its runs found; null at the end of the data.
    Block *nextBlock()
    {
        Block *b = nullptr;
        if (m_threaded) {
            std::unique_lock<std::mutex> lock(m_m);
            for (;;) {
                const Block *f = filled(m_walked);
                // Without reader threads the workers and the walker read
                // every block up to the last.
                if (f ? f->searched : m_walked > m_lastBlock || (m_readersLeft == 0 && !m_workersRead))
                    break;
                if (!decodeWaitingBatch(lock) && !(m_ahead && searchWaitingBlock(lock)) && !readWaitingBlock(lock))
                    m_blockReady.wait(lock);
            }
            b = filled(m_walked);
            if (!b)
                return nullptr;
            m_filled.erase(std::find(m_filled.begin(), m_filled.end(), b));
            ++m_walked;
        } else {
            if (m_streamEnded)
                return nullptr;
            {
                std::lock_guard<std::mutex> lock(m_m);
                b = m_free.back();
                m_free.pop_back();
            }
            m_streamEnded = fill(*b) < m_blockBytes;
        }
        m_in.status().advance(b->end - kHead);
        b->users = 1;
        return b;
    }

    void release(Block *b)
    {
        std::lock_guard<std::mutex> lock(m_m);
        if (--b->users == 0) {
            m_free.push_back(b);
            if (m_workersRead)
                m_work.notify_one();
            else
                m_freed.notify_one();
        }
    }

    // At least n bytes (n < kHead) together at m_pos: the unread end of the
    // current block goes in front of the next one.
    bool need(size_t n)
    {
        while (!m_cur || m_cur->end - m_pos < n) {
            Block *next = nextBlock();
            if (!next)
                return false;
            if (m_cur) {
                flush(); // its records are decoded before the block is reused
                flushPending(); // its points are handed over before the block is reused
                const size_t left = m_cur->end - m_pos;
                next->begin -= left;
                std::memcpy(next->mem + next->begin, m_cur->mem + m_pos, left);
                release(m_cur);
            }
            m_cur = next;
            m_pos = next->begin;
            m_hint = 0;
        }
        return true;
    }

    const uint8_t *at() const { return m_cur->mem + m_pos; }

    bool range(Range &r)
    {
        if (!need(48))
            return false;
        double v[6];
        std::memcpy(v, at(), 48);
        m_pos += 48;
        r = Range(MathPunkt3d(v[0], v[1], v[2]), MathPunkt3d(v[3], v[4], v[5]));
        return true;
    }

    // Room in the point array for n records (only a pipe's array grows).
    void room(uint64_t n)
    {
        if (m_sink)
            return;
        const size_t have = m_out.points.size();
        if (n > have)
            m_out.points.resize(size_t(std::min<uint64_t>(m_limit, std::max<uint64_t>(n, uint64_t(have) * 2))));
    }

    void addAttributeBytes(const uint8_t *p, size_t n)
    {
        if (m_sink)
            return; // the sink takes them from the records themselves
        if (m_out.pool.size() + n > UINT32_MAX)
            throw std::bad_alloc();
        m_out.pool.insert(m_out.pool.end(), p, p + n);
    }

    // ---- pieces for a sink, handed over in file order on this thread

    // Hands the oldest piece to the sink once it is decoded; with wait, waits for it.
    void handOver(bool wait)
    {
        unsigned slot;
        {
            std::unique_lock<std::mutex> lock(m_m);
            if (m_pending.empty())
                return;
            slot = m_pending.front();
            if (!m_slotDone[slot]) {
                if (!wait)
                    return;
                while (!m_slotDone[slot])
                    if (!decodeWaitingBatch(lock))
                        m_decoded.wait(lock);
            }
            m_pending.pop_front();
        }
        if (!m_sinkStopped && !m_sink->take(slot, 0, m_slotCount[slot]))
            m_sinkStopped = true;
        m_freeSlots.push_back(slot);
    }

    unsigned freeSlot()
    {
        while (m_freeSlots.empty())
            handOver(true);
        const unsigned slot = m_freeSlots.back();
        m_freeSlots.pop_back();
        std::lock_guard<std::mutex> lock(m_m);
        m_slotDone[slot] = 0;
        m_slotCount[slot] = 0;
        m_pending.push_back(slot);
        return slot;
    }

    void decoded(unsigned slot, uint32_t n)
    {
        std::lock_guard<std::mutex> lock(m_m);
        m_slotCount[slot] = n;
        m_slotDone[slot] = 1;
        if (slot == m_pending.front())
            m_decoded.notify_one();
    }

    // ---- decoding

    // n point records at p, the first numbered m_count, written whole in the
    // current block: decoded with the block's other records by a worker, or
    // here when there is none.
    void addSegment(const uint8_t *p, uint32_t n, uint32_t poolAt, bool decoded = false)
    {
        if (m_batch.segments.empty())
            m_batch.block = m_cur;
        m_batch.segments.push_back({p, n, poolAt, m_count, decoded});
        m_batch.records += n;
    }

    void flush()
    {
        if (m_batch.segments.empty())
            return;
        if (m_sink && !m_batch.hasSlot)
            m_batch.slot = freeSlot();
        if (m_workers.size() == 0) {
            decodeBatch(m_batch);
        } else {
            std::lock_guard<std::mutex> lock(m_m);
            ++m_batch.block->users;
            m_batches.push_back(std::move(m_batch));
            m_work.notify_one();
        }
        m_batch = Batch();
        if (m_sink)
            handOver(false);
    }

    void decodeBatch(const Batch &b)
    {
        uint32_t sum = 0;
        if (m_sink) {
            uint32_t at = 0;
            for (const Segment &s : b.segments) {
                if (!s.decoded)
                    sum += m_sink->decode(b.slot, at, m_v3, s.bytes, s.records);
                at += s.records;
            }
            decoded(b.slot, at);
        } else {
            for (const Segment &s : b.segments)
                if (!s.decoded)
                    sum += decode(m_v3, s.bytes, s.records, m_out.points.get() + s.first, s.poolAt);
        }
        m_idTotal.fetch_add(sum, std::memory_order_relaxed);
    }

    // A worker: finds the runs of blocks ahead of the walker, first, and decodes the runs handed to it.
    void work()
    {
        for (;;) {
            Block *search = nullptr;
            Batch batch;
            {
                std::unique_lock<std::mutex> lock(m_m);
                m_work.wait(lock, [&] {
                    return m_stop || m_noMoreRuns || !m_searches.empty() || !m_batches.empty() || canRead();
                });
                if (m_stop)
                    break;
                if (!m_searches.empty()) {
                    search = m_searches.front();
                    m_searches.pop_front();
                } else if (canRead() && !m_noMoreRuns) {
                    readAndSearch(lock);
                    continue;
                } else if (!m_batches.empty()) {
                    batch = std::move(m_batches.front());
                    m_batches.pop_front();
                } else {
                    break; // no more runs
                }
            }
            if (search) {
                searchBlock(*search);
                std::lock_guard<std::mutex> lock(m_m);
                search->searched = true;
                m_blockReady.notify_one();
                continue;
            }
            runBatch(batch);
        }
    }

    // A worker may read the next block: there is a block to read it into.
    // With the lock held.
    bool canRead() const { return m_workersRead && !m_free.empty() && m_nextBlock <= m_lastBlock; }

    // A worker reads the next block and finds its runs while its bytes are
    // still in the core's cache: one thread a block from the file to the
    // walker, where a reader thread handing each block on to a worker made
    // two hand-overs of it, each waiting for a core on a busy machine.
    // Called and returns with the lock held.
    void readAndSearch(std::unique_lock<std::mutex> &lock)
    {
        Block *b = m_free.back();
        m_free.pop_back();
        const uint64_t number = m_nextBlock++;
        lock.unlock();
        size_t got = 0;
        try {
            got = fillAt(*b, number);
        } catch (...) {
            // a failing file ends the data: the walker finds it cut short
        }
        searchBlock(*b);
        lock.lock();
        filledBlock(b, number, got, true);
    }

    // Finds the runs of a block ahead of the walker and, with a sink, decodes
    // them into the block's piece: the walker then hands the points of the
    // runs it takes to the sink as they lie, and no batch goes back to a
    // worker (a hand-over fewer for every 8192 points, each of which waits
    // for a core on a busy machine). A run found from a false start is
    // decoded in vain; that is a few records a block. Without the lock.
    void searchBlock(Block &b)
    {
        try {
            findRuns(b.mem + kHead, b.end - kHead, b.hints, m_ahead ? m_sink : nullptr, b.slot);
        } catch (...) {
            b.hints.clear(); // the walker walks the block on its own
        }
    }

    // The walker, about to wait for a block: finds the runs of a block no
    // worker has taken yet (the one it waits for first), if any. Called and
    // returns with the lock held.
    bool searchWaitingBlock(std::unique_lock<std::mutex> &lock)
    {
        if (m_searches.empty())
            return false;
        auto it = std::find_if(m_searches.begin(), m_searches.end(), [&](const Block *b) { return b->number == m_walked; });
        if (it == m_searches.end())
            it = m_searches.begin();
        Block *b = *it;
        m_searches.erase(it);
        lock.unlock();
        searchBlock(*b);
        lock.lock();
        b->searched = true;
        return true;
    }

    // Decodes a batch handed out and gives its block back; without the lock.
    void runBatch(const Batch &batch)
    {
        try {
            decodeBatch(batch);
        } catch (...) {
            // decoding valid records throws nothing; a sink's failure stops the read
            std::lock_guard<std::mutex> lock(m_m);
            m_sinkFailed = true;
            if (m_sink) {
                m_slotCount[batch.slot] = 0;
                m_slotDone[batch.slot] = 1;
                m_decoded.notify_one();
            }
        }
        release(batch.block);
    }

    // The walker, about to wait for a block or a piece: decodes the oldest
    // batch no worker has taken yet, if any (answers whether it did), so that
    // its waits are spent as a worker's. Called and returns with the lock held.
    bool decodeWaitingBatch(std::unique_lock<std::mutex> &lock)
    {
        if (m_batches.empty())
            return false;
        Batch batch = std::move(m_batches.front());
        m_batches.pop_front();
        lock.unlock();
        runBatch(batch);
        lock.lock();
        return true;
    }

    // Waits until every run handed out is decoded.
    void finishRuns()
    {
        {
            std::unique_lock<std::mutex> lock(m_m);
            m_noMoreRuns = true;
            m_work.notify_all();
            while (decodeWaitingBatch(lock)) {
            }
        }
        m_work.notify_all();
        m_workers.join();
        if (m_sinkFailed)
            m_sinkStopped = true;
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_m);
            m_stop = true;
        }
        m_freed.notify_all();
        m_work.notify_all();
        m_workers.join();
        m_reader.join();
    }

    // ---- the walk

    // The records from p on that lie wholly in the current block (at most
    // `most`, none starting past `last`), without attribute records' bytes
    // when there is a sink; answers where they end and counts them in n.
    const uint8_t *walkRecords(const uint8_t *p, const uint8_t *last, uint32_t most, uint32_t &n)
    {
        if (!m_v3) {
            while (n < most && p <= last && *p == pkx::pointV2 && kind2[p[13]].length) {
                p += kind2[p[13]].length;
                ++n;
            }
            return p;
        }
        while (n < most && p <= last) {
            const uint8_t length = kind3[*p].length;
            if (length > attribute) {
                if (const Hint *h = hintAt(p, most - n)) {
                    // Found ahead: these records are valid and end there.
                    p += h->bytes;
                    n += h->records;
                    continue;
                }
                p += length;
            } else if (length == attribute) {
                addAttributeBytes(p + 26, p[25]);
                p += 26 + p[25];
            } else {
                break;
            }
            ++n;
        }
        return p;
    }

    // With the runs decoded ahead: the records from p on that lie wholly in
    // the current block (at most `most`, none starting past `last`); the
    // points of the runs found ahead are handed over from the block's piece,
    // the others are decoded here. Answers where they end and counts them in n.
    const uint8_t *walkAhead(const uint8_t *p, const uint8_t *last, uint64_t most, uint32_t &n)
    {
        while (n < most && p <= last) {
            const uint8_t length = kind3[*p].length;
            if (length > attribute) {
                if (const Hint *h = hintAt(p, most - n)) {
                    m_idTotal.fetch_add(h->sum, std::memory_order_relaxed);
                    emit(m_cur->slot, h->first, h->records);
                    p += h->bytes;
                    n += h->records;
                    continue;
                }
                own(p);
                p += length;
            } else if (length == attribute) {
                own(p);
                p += 26 + p[25];
            } else {
                break;
            }
            ++n;
        }
        return p;
    }

    // The run found ahead that starts at p and holds at most `room` records,
    // or null; the walk's next hint moves past the runs that start before p
    // (offsets count from the block's own first byte).
    const Hint *hintAt(const uint8_t *p, uint64_t room)
    {
        const uint8_t *const base = m_cur->mem + kHead;
        const Hint *const hints = m_cur->hints.data();
        const size_t found = m_cur->hints.size();
        if (m_hint >= found || p < base)
            return nullptr;
        const uint32_t off = uint32_t(p - base);
        while (m_hint < found && hints[m_hint].offset < off)
            ++m_hint;
        if (m_hint < found && hints[m_hint].offset == off && hints[m_hint].records <= room)
            return &hints[m_hint++];
        return nullptr;
    }

    // With the runs decoded ahead: the valid record at p, decoded here into
    // the walker's own piece and handed over in its turn.
    void own(const uint8_t *p)
    {
        if (m_ownAt == kRunRecords) {
            flushPending(); // every point of the walker's piece is handed over: it starts again
            m_ownAt = 0;
        }
        m_idTotal.fetch_add(m_sink->decode(m_ownSlot, m_ownAt, m_v3, p, 1), std::memory_order_relaxed);
        emit(m_ownSlot, m_ownAt, 1);
        ++m_ownAt;
    }

    // The next n points are the slot's [from, from + n): they join the piece
    // about to be handed over when they follow it there, else that piece goes
    // to the sink first. A piece holds at most kRunRecords points.
    void emit(unsigned slot, uint32_t from, uint32_t n)
    {
        if (m_next.n && (m_next.slot != slot || m_next.from + m_next.n != from ||
                            m_next.n + n > kRunRecords))
            flushPending();
        if (!m_next.n) {
            m_next.slot = slot;
            m_next.from = from;
        }
        m_next.n += n;
    }

    void flushPending()
    {
        if (!m_next.n)
            return;
        if (!m_sinkStopped && !m_sink->take(m_next.slot, m_next.from, m_next.n))
            m_sinkStopped = true;
        m_next.n = 0;
    }

    // Without workers: the point records of the fixed kinds from p on (at
    // least one is there), found and decoded in one pass; as walkRecords.
    const uint8_t *decodeRun(const uint8_t *p, const uint8_t *last, uint32_t most, uint32_t &n)
    {
        uint32_t sum = 0;
        if (m_sink) {
            if (!m_batch.hasSlot) { // the piece the batch goes to; here it is free (no worker holds one)
                m_batch.slot = freeSlot();
                m_batch.hasSlot = true;
            }
            p = m_sink->decodeRun(m_batch.slot, m_batch.records, m_v3, p, last, most, n, sum);
        } else {
            PunktEintrag *const out = m_out.points.get() + m_count;
            uint32_t poolAt = 0; // no attribute record among them
            while (n < most && p <= last && fixedLength(m_v3, p)) {
                PunktEintrag &e = out[n];
                p += pkxrecord::decode(m_v3, p, poolAt, e);
                sum += punktID(e.x, e.y);
                ++n;
            }
        }
        m_idTotal.fetch_add(sum, std::memory_order_relaxed);
        return p;
    }

    // One leaf's point records up to its end byte (no leaf: not kept).
    int readLeaf(BoundingBoxPunkt *leaf)
    {
        const uint64_t first = m_count;
        const size_t longest = m_v3 ? longest3 : longest2;
        for (;;) {
            if (!need(1))
                return pkxUngueltig;
            // The records that lie wholly in this block, as one run.
            const uint8_t *const start = at();
            const uint8_t *const last = m_cur->mem + m_cur->end - longest; // > mem: end >= kHead
            if (m_ahead) {
                uint32_t n = 0;
                const uint8_t *const p = walkAhead(start, last, m_limit - m_count, n);
                m_count += n;
                m_pos += size_t(p - start);
            } else {
            if (m_batch.records == kRunRecords)
                flush();
            const uint32_t most = uint32_t(std::min<uint64_t>(kRunRecords - m_batch.records, m_limit - m_count));
            room(m_count + most);
            const uint32_t poolAt = uint32_t(m_out.pool.size());
            uint32_t n = 0;
            // Without workers the walker decodes the records as it finds them:
            // one pass over them instead of two.
            const bool alone = m_workers.size() == 0 && most && start <= last && fixedLength(m_v3, start);
            const uint8_t *const p = alone ? decodeRun(start, last, most, n) : walkRecords(start, last, most, n);
            if (n) {
                addSegment(start, n, poolAt, alone);
                m_count += n;
                m_pos += size_t(p - start);
            }
            }
            if (m_sinkStopped)
                return pkxAbbruch;
            // What ended the run: the leaf's end, a byte that is no record,
            // the header's count, or the end of the block.
            if (!need(1))
                return pkxUngueltig;
            const uint8_t code = *at();
            if (code == pkx::leafEnd) {
                ++m_pos;
                break;
            }
            if (m_count >= m_limit)
                return pkxUngueltig; // more records than the header counts
            size_t length;
            if (m_v3) {
                const uint8_t kind = kind3[code].length;
                if (kind < attribute || !need(26))
                    return pkxUngueltig;
                length = kind == attribute ? 26 + at()[25] : kind;
            } else {
                if (code != pkx::pointV2 || !need(14) || !kind2[at()[13]].length)
                    return pkxUngueltig;
                length = kind2[at()[13]].length;
            }
            if (!need(length))
                return pkxUngueltig;
            // A record across a block's end, or one of the last few: its
            // bytes now lie whole in this block (the end of the block before
            // was moved in front of it).
            if (m_ahead) {
                own(at());
                ++m_count;
                m_pos += length;
                continue;
            }
            if (m_batch.records == kRunRecords)
                flush();
            room(m_count + 1);
            const uint32_t at0 = uint32_t(m_out.pool.size());
            if (m_v3 && kind3[code].length == attribute)
                addAttributeBytes(at() + 26, at()[25]);
            addSegment(at(), 1, at0);
            ++m_count;
            m_pos += length;
        }
        if (leaf)
            m_leaves.push_back({leaf, first, m_count - first});
        return m_sinkStopped || m_in.userBreak().stopRequested() ? pkxAbbruch : pkxOk;
    }

    int walk()
    {
        const uint8_t nodeCode = m_v3 ? pkx::nodeV3 : pkx::nodeV2;
        const uint8_t leafCode = m_v3 ? pkx::leafV3 : pkx::leafV2;
        if (!need(1))
            return pkxUngueltig;
        const uint8_t first = *at();
        ++m_pos;
        Range r;
        if ((first != nodeCode && first != leafCode) || !range(r))
            return pkxUngueltig;
        // With a sink the elements are checked but not kept: their points
        // went to the sink, and the caller drops the tree (making and freeing
        // an element per leaf was a third of the walking thread's own work).
        const bool keep = !m_sink;
        if (first == leafCode) {
            std::unique_ptr<BoundingBoxPunkt> leaf;
            if (keep)
                leaf = std::make_unique<BoundingBoxPunkt>(r, nullptr, nullptr, 0);
            const int res = readLeaf(leaf.get());
            if (res != pkxOk)
                return res;
            m_out.root = std::move(leaf);
            return pkxOk;
        }
        std::unique_ptr<BoundingBoxNode> root;
        if (keep)
            root = std::make_unique<BoundingBoxNode>(r);
        std::vector<BoundingBoxNode *> stack{root.get()};
        while (!stack.empty()) {
            if (!need(1))
                return pkxUngueltig;
            const uint8_t code = *at();
            ++m_pos;
            if (code == pkx::nodeEnd) {
                stack.pop_back();
            } else if (code == nodeCode) {
                if (stack.size() >= size_t(BoundingBox::maxDepth) || !range(r))
                    return pkxUngueltig;
                BoundingBoxNode *c = nullptr;
                if (keep) {
                    auto child = std::make_unique<BoundingBoxNode>(r);
                    c = child.get();
                    stack.back()->children.push_back(std::move(child));
                }
                stack.push_back(c);
            } else if (code == leafCode) {
                if (!range(r))
                    return pkxUngueltig;
                BoundingBoxPunkt *l = nullptr;
                if (keep) {
                    auto leaf = std::make_unique<BoundingBoxPunkt>(r, nullptr, nullptr, 0);
                    l = leaf.get();
                    stack.back()->children.push_back(std::move(leaf));
                }
                const int res = readLeaf(l);
                if (res != pkxOk)
                    return res;
            } else {
                return pkxUngueltig;
            }
        }
        m_out.root = std::move(root);
        return pkxOk;
    }

    DateiBinaerIn &m_in;
    std::istream &m_s;
    const bool m_v3;
    const uint64_t m_expected;
    GelesenerBaum &m_out;
    PunktSenke *const m_sink;
    bool m_sinkStopped = false;
    size_t m_blockBytes;
    int m_fd = -1;        // the file, read by position from m_start on
    uint64_t m_start = 0;
    uint64_t m_limit = 0; // most records the point array takes
    uint64_t m_count = 0;
    std::vector<LeafPoints> m_leaves;
    std::atomic<uint32_t> m_idTotal{0};

    LargeArray<uint8_t> m_blockMemory;
    std::vector<std::unique_ptr<Block>> m_blocks;
    Block *m_cur = nullptr;
    size_t m_pos = 0;
    size_t m_hint = 0; // the current block's next run found ahead
    Batch m_batch;     // the current block's records not yet handed to a worker
    bool m_ahead = false;  // with a sink: the workers decode the runs they find into the blocks' pieces
    bool m_prepared = false;
    unsigned m_ownSlot = 0; // with the runs decoded ahead: the walker's own piece
    uint32_t m_ownAt = 0;   // its next free place
    struct
    {
        unsigned slot = 0;
        uint32_t from = 0;
        uint32_t n = 0;
    } m_next;               // with the runs decoded ahead: the next piece for the sink
    std::vector<unsigned> m_freeSlots; // with a sink: pieces free for decoding

    // Shared with the threads, under m_m.
    std::mutex m_m;
    std::condition_variable m_freed, m_blockReady, m_work, m_decoded;
    std::vector<Block *> m_free;
    std::deque<Block *> m_filled;
    std::deque<Block *> m_searches; // blocks whose runs are still to be found
    std::deque<Batch> m_batches;
    std::deque<unsigned> m_pending;   // with a sink: the pieces not yet handed over, in file order
    std::vector<uint8_t> m_slotDone;  // per piece: decoded
    std::vector<uint32_t> m_slotCount;
    bool m_findRuns = false;
    bool m_workersRead = false; // the workers read the blocks they search
    unsigned m_readersLeft = 0;
    uint64_t m_nextBlock = 0;           // the next block a reader takes
    uint64_t m_lastBlock = UINT64_MAX;  // the number of the last block, once known
    uint64_t m_walked = 0;              // the next block the walker takes
    bool m_streamEnded = false; // without threads: the last block is read
    bool m_noMoreRuns = false;
    bool m_stop = false;
    bool m_threaded = false;
    bool m_sinkFailed = false;
    ThreadGroup m_reader;  // reads the blocks ahead
    ThreadGroup m_workers; // find runs and decode
};

} // namespace

void EintragSenke::prepare(unsigned slots, uint32_t most)
{
    m_memory = LargeArray<PunktEintrag>(inLargePages<PunktEintrag>(size_t(slots) * most)); // one mapping of huge pages: few page faults
    m_slots.resize(slots);
    for (unsigned i = 0; i < slots; ++i)
        m_slots[i].points = m_memory.get() + size_t(i) * most;
}

uint32_t EintragSenke::decode(unsigned slot, uint32_t at, bool v3, const uint8_t *p, uint32_t n)
{
    Slot &s = m_slots[slot];
    if (at == 0)
        s.pool.clear();
    uint32_t sum = 0;
    uint32_t poolAt = uint32_t(s.pool.size());
    for (uint32_t i = 0; i < n; ++i) {
        PunktEintrag &e = s.points[at + i];
        const uint32_t before = poolAt;
        const size_t length = pkxrecord::decode(v3, p, poolAt, e);
        if (poolAt != before) [[unlikely]]
            s.pool.insert(s.pool.end(), p + 26, p + 26 + e.r); // an attribute record's bytes
        sum += punktID(e.x, e.y);
        p += length;
    }
    return sum;
}

bool EintragSenke::take(unsigned slot, uint32_t at, uint32_t n)
{
    Slot &s = m_slots[slot];
    return take(s.points + at, n, s.pool.data());
}

void setReadBlockBytes(size_t n) { g_blockBytes.store(n ? std::max<size_t>(n, 4096) : 0, std::memory_order_relaxed); }

int readElementTree(DateiBinaerIn &in, int32_t version, uint64_t expected, GelesenerBaum &out, PunktSenke *sink)
{
    TreeReader reader(in, version, expected, out, sink);
    return reader.run();
}

} // namespace HarvoIO
