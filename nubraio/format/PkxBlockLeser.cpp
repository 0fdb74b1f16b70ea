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

namespace HarvoIO {

namespace {

std::atomic<size_t> g_blockBytes{0};
// The size of the bulk read calls: a block is memory taken fresh for each
// read, and first touching memory is slow on the virtual machines we run on.
constexpr size_t kDefaultBlockBytes = size_t(1) << 20;
// Smaller files are read on the calling thread alone: handing blocks between
// threads costs more than it saves there, most of all on a busy machine.
constexpr uint64_t kBlocksForThreads = 32;
constexpr uint64_t kBlocksForReadAhead = 4; // with a sink: one thread reads ahead, none decodes
constexpr size_t kHead = 512;  // room before a block's bytes for the unread end of the block before
constexpr size_t kSlack = 8;   // after them: decoding reads up to 4 bytes past a short record
constexpr uint32_t kRunRecords = 8192; // point records handed to a worker at once
constexpr uint64_t kSmallestBlockBytes = 64 * 1024;
constexpr uint64_t kFirstPipeRecords = 65536; // the point array read from a pipe starts with room for these

// Version 3: what a leaf's next byte says. Records have fixed lengths but
// for attribute records, whose count byte gives theirs.
constexpr uint8_t kNoRecord = 0, kLeafEnd = 1, kAttribute = 2;
constexpr size_t kLongest3 = 26 + 255;
constexpr size_t kLongest2 = 17;

struct Kind
{
    uint8_t length = kNoRecord; // of the record, or kLeafEnd, kAttribute
    uint32_t colour = 0;        // mask of the attribute bytes that are colour (red lowest)
};

constexpr std::array<Kind, 256> kinds3()
{
    std::array<Kind, 256> t{};
    for (int c = 'A'; c <= 'X'; ++c)
        t[c].length = kAttribute;
    t['F'].length = kLeafEnd;
    t['C'] = {29, 0xFFFFFF};
    t['G'] = {27, 0xFF};
    t['N'] = {26, 0};
    return t;
}
constexpr std::array<Kind, 256> kinds2()
{
    std::array<Kind, 256> t{};
    t['C'] = {17, 0xFFFFFF};
    t['G'] = {15, 0xFF};
    t['N'] = {14, 0};
    return t;
}
constexpr std::array<Kind, 256> kKind3 = kinds3();
constexpr std::array<Kind, 256> kKind2 = kinds2(); // by the kind byte after the coordinates

// One valid point record at p decoded into e; answers its length. poolAt is
// where an attribute record's bytes lie in the pool, and moves past them.
[[gnu::always_inline]] inline size_t decodeRecord(bool v3, const uint8_t *p, uint32_t &poolAt, PunktEintrag &e)
{
    uint32_t tail; // the bytes after the coordinates (count and attribute bytes), read whole
    Kind k;
    if (v3) {
        e.code = char(p[0]);
        std::memcpy(&e.x, p + 1, 24);
        std::memcpy(&tail, p + 25, 4);
        k = kKind3[p[0]];
    } else {
        float f[3];
        std::memcpy(f, p + 1, 12);
        e.x = f[0]; // float values widen exactly
        e.y = f[1];
        e.z = f[2];
        e.code = char(p[13]);
        std::memcpy(&tail, p + 13, 4);
        k = kKind2[p[13]];
    }
    // No jump on the kind: on a sorted cloud it changes at random.
    uint32_t colour = (tail >> 8) & k.colour;
    size_t length = k.length;
    e.aux = 0;
    if (k.length == kAttribute) [[unlikely]] {
        const uint8_t count = uint8_t(tail);
        colour = count;
        e.aux = poolAt;
        poolAt += count;
        length = 26 + count;
    }
    e.r = uint8_t(colour);
    e.g = uint8_t(colour >> 8);
    e.b = uint8_t(colour >> 16);
    return length;
}

// A run of n valid point records: decoded into out[0..n); answers their check-code sum.
uint32_t decode(bool v3, const uint8_t *p, uint32_t n, PunktEintrag *out, uint32_t poolAt)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        PunktEintrag e;
        p += decodeRecord(v3, p, poolAt, e);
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
    explicit Block(size_t bytes) : mem(new uint8_t[kHead + bytes + kSlack]) {}
    std::unique_ptr<uint8_t[]> mem;
    size_t begin = kHead; // the bytes are [begin, end)
    size_t end = kHead;
    uint32_t users = 0;   // the walker while it is in the block, and its runs not yet decoded
};

struct Run
{
    Block *block;
    const uint8_t *bytes;
    uint32_t records;
    uint64_t first; // index of its first point
    uint32_t poolAt;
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
        // A small file gets blocks its own size: no megabyte buffers for a few bytes.
        if (left != UINT64_MAX)
            m_blockBytes = size_t(std::min<uint64_t>(m_blockBytes, std::max<uint64_t>(left + 1, kSmallestBlockBytes)));
        // Sized by what the file can hold, not by what its header claims.
        m_limit = std::min<uint64_t>(expected, left / (m_v3 ? 26 : 14) + 1);
        if (m_sink) {
            // The points pass through one run's room on their way to the
            // sink, in file order: decoded here, the next blocks read ahead.
            m_piece.reset(new PunktEintrag[kRunRecords]);
            // Reading ahead is one hand-over a block, worth it from a few blocks on.
            if (left != UINT64_MAX && workerThreads() > 1 && left / kBlocksForReadAhead > m_blockBytes)
                startThreads(0, left / m_blockBytes + 2);
        } else if (left == UINT64_MAX) {
            // A pipe: the array grows with the records that actually arrive,
            // and it is read on this thread alone (decoders would write into
            // an array that moves).
            m_out.points = LargeArray<PunktEintrag>(size_t(std::min<uint64_t>(m_limit, kFirstPipeRecords)));
        } else {
            m_out.points = LargeArray<PunktEintrag>(size_t(m_limit));
            if (left / kBlocksForThreads > m_blockBytes) {
                if (const unsigned threads = workerThreads(); threads > 1)
                    startThreads(std::max(threads, 3u) - 2, left / m_blockBytes + 2);
            }
        }
        if (m_blocks.empty())
            addBlocks(2);
    }

    ~TreeReader() { stop(); }

    int run()
    {
        const int r = walk();
        if (m_cur)
            release(m_cur);
        m_cur = nullptr;
        if (r == pkxOk)
            finishRuns();
        stop();
        if (r != pkxOk)
            return r;
        if (m_count != m_expected)
            return pkxUngueltig; // fewer records than the header counts
        m_out.count = m_count;
        m_out.idTotal = m_idTotal.load();
        if (m_sink)
            return pkxOk; // the leaves stay empty: their points went to the sink
        for (const auto &p : m_pending) {
            p.leaf->assign(m_out.points.get() + p.first, p.count);
            p.leaf->pool = m_out.pool.data();
        }
        return pkxOk;
    }

private:
    struct Pending
    {
        BoundingBoxPunkt *leaf;
        uint64_t first;
        uint64_t count;
    };

    void addBlocks(size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            m_blocks.push_back(std::make_unique<Block>(m_blockBytes));
            m_free.push_back(m_blocks.back().get());
        }
    }

    void startThreads(unsigned decoders, uint64_t blocksInFile)
    {
        // Enough blocks that the reader, the walker and every decoder have one.
        addBlocks(size_t(std::min<uint64_t>(decoders + 4, blocksInFile)));
        try {
            m_reader = std::thread([this] { readAhead(); });
            m_threaded = true;
            for (unsigned i = 0; i < decoders; ++i)
                m_decoders.emplace_back([this] { decodeRuns(); });
        } catch (...) {
            // Without a reader thread the walker reads and decodes; without
            // decoders it decodes itself.
        }
    }

    // Fills b from the stream; answers the bytes read.
    size_t fill(Block &b)
    {
        b.begin = b.end = kHead;
        while (b.end - kHead < m_blockBytes && m_s) {
            m_s.read(reinterpret_cast<char *>(b.mem.get() + b.end), std::streamsize(m_blockBytes - (b.end - kHead)));
            const size_t got = size_t(m_s.gcount());
            if (!got)
                break;
            b.end += got;
        }
        std::memset(b.mem.get() + b.end, 0, kSlack); // read past a short last record, never used
        return b.end - kHead;
    }

    void readAhead()
    {
        for (;;) {
            Block *b;
            {
                std::unique_lock<std::mutex> lock(m_m);
                m_freed.wait(lock, [&] { return m_stop || !m_free.empty(); });
                if (m_stop)
                    break;
                b = m_free.back();
                m_free.pop_back();
            }
            size_t got = 0;
            try {
                got = fill(*b);
            } catch (...) {
                // a failing stream ends the data: the walker finds the file cut short
            }
            std::lock_guard<std::mutex> lock(m_m);
            m_filled.push_back(b);
            m_blockReady.notify_one();
            if (got < m_blockBytes)
                break;
        }
        std::lock_guard<std::mutex> lock(m_m);
        m_readerDone = true;
        m_blockReady.notify_one();
    }

    // The stream's next block, in order; null at the end of the data.
    Block *nextBlock()
    {
        Block *b = nullptr;
        if (m_threaded) {
            std::unique_lock<std::mutex> lock(m_m);
            m_blockReady.wait(lock, [&] { return !m_filled.empty() || m_readerDone; });
            if (m_filled.empty())
                return nullptr;
            b = m_filled.front();
            m_filled.pop_front();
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
                const size_t left = m_cur->end - m_pos;
                next->begin -= left;
                std::memcpy(next->mem.get() + next->begin, m_cur->mem.get() + m_pos, left);
                release(m_cur);
            }
            m_cur = next;
            m_pos = next->begin;
        }
        return true;
    }

    const uint8_t *at() const { return m_cur->mem.get() + m_pos; }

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
        if (m_out.pool.size() + n > UINT32_MAX)
            throw std::bad_alloc();
        m_out.pool.insert(m_out.pool.end(), p, p + n);
    }

    // n point records at p, the first numbered m_count, decoded on this thread.
    void decodeHere(const uint8_t *p, uint32_t n, uint32_t poolAt)
    {
        if (m_sink) {
            if (m_sinkStopped)
                return;
            m_idTotal.fetch_add(decode(m_v3, p, n, m_piece.get(), poolAt), std::memory_order_relaxed);
            if (!m_sink->take(m_piece.get(), n, m_out.pool.data()))
                m_sinkStopped = true;
            m_out.pool.clear(); // the sink had them: memory stays small whatever the file holds
            return;
        }
        m_idTotal.fetch_add(decode(m_v3, p, n, m_out.points.get() + m_count, poolAt), std::memory_order_relaxed);
    }

    void submit(const Run &r)
    {
        if (!m_threaded || m_decoders.empty()) {
            m_idTotal.fetch_add(decode(m_v3, r.bytes, r.records, m_out.points.get() + r.first, r.poolAt),
                                std::memory_order_relaxed);
            return;
        }
        std::lock_guard<std::mutex> lock(m_m);
        ++r.block->users;
        m_runs.push_back(r);
        m_runReady.notify_one();
    }

    void decodeRuns()
    {
        uint32_t sum = 0;
        for (;;) {
            Run r;
            {
                std::unique_lock<std::mutex> lock(m_m);
                m_runReady.wait(lock, [&] { return m_stop || m_noMoreRuns || !m_runs.empty(); });
                if (m_stop || m_runs.empty())
                    break;
                r = m_runs.front();
                m_runs.pop_front();
            }
            sum += decode(m_v3, r.bytes, r.records, m_out.points.get() + r.first, r.poolAt);
            release(r.block);
        }
        m_idTotal.fetch_add(sum, std::memory_order_relaxed);
    }

    // Waits until every run handed out is decoded.
    void finishRuns()
    {
        {
            std::lock_guard<std::mutex> lock(m_m);
            m_noMoreRuns = true;
        }
        m_runReady.notify_all();
        for (auto &t : m_decoders)
            t.join();
        m_decoders.clear();
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_m);
            m_stop = true;
        }
        m_freed.notify_all();
        m_runReady.notify_all();
        for (auto &t : m_decoders)
            t.join();
        m_decoders.clear();
        if (m_reader.joinable())
            m_reader.join();
    }

    // One leaf's point records up to its end byte.
    int readLeaf(BoundingBoxPunkt *leaf)
    {
        const uint64_t first = m_count;
        const size_t longest = m_v3 ? kLongest3 : kLongest2;
        for (;;) {
            if (!need(1))
                return pkxUngueltig;
            // The records that lie wholly in this block, as one run.
            const uint8_t *const start = at();
            const uint8_t *p = start;
            const uint8_t *const last = m_cur->mem.get() + m_cur->end - longest; // > mem: end >= kHead
            const uint32_t most = uint32_t(std::min<uint64_t>(kRunRecords, m_limit - m_count));
            room(m_count + most);
            const uint32_t poolAt = uint32_t(m_out.pool.size());
            uint32_t n = 0;
            if (m_sink) {
                // Checked and decoded in one pass, straight into the piece
                // for the sink: the chain of record lengths is followed once.
                PunktEintrag *const out = m_piece.get();
                uint32_t at = poolAt, sum = 0;
                if (m_v3) {
                    while (n < most && p <= last) {
                        const uint8_t length = kKind3[*p].length;
                        if (length < kAttribute)
                            break;
                        if (length == kAttribute)
                            addAttributeBytes(p + 26, p[25]);
                        p += decodeRecord(true, p, at, out[n]);
                        sum += punktID(out[n].x, out[n].y);
                        ++n;
                    }
                } else {
                    while (n < most && p <= last && *p == pkx::pointV2 && kKind2[p[13]].length) {
                        p += decodeRecord(false, p, at, out[n]);
                        sum += punktID(out[n].x, out[n].y);
                        ++n;
                    }
                }
                if (n) {
                    m_idTotal.fetch_add(sum, std::memory_order_relaxed);
                    if (!m_sinkStopped && !m_sink->take(out, n, m_out.pool.data()))
                        m_sinkStopped = true;
                    m_out.pool.clear();
                    m_count += n;
                    m_pos += size_t(p - start);
                }
            } else if (m_v3) {
                while (n < most && p <= last) {
                    const uint8_t length = kKind3[*p].length;
                    if (length == kAttribute) {
                        addAttributeBytes(p + 26, p[25]);
                        p += 26 + p[25];
                    } else if (length > kAttribute) {
                        p += length;
                    } else {
                        break;
                    }
                    ++n;
                }
            } else {
                while (n < most && p <= last && *p == pkx::pointV2 && kKind2[p[13]].length) {
                    p += kKind2[p[13]].length;
                    ++n;
                }
            }
            if (n && !m_sink) {
                submit({m_cur, start, n, m_count, poolAt});
                m_count += n;
                m_pos += size_t(p - start);
            }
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
                const uint8_t kind = kKind3[code].length;
                if (kind < kAttribute || !need(26))
                    return pkxUngueltig;
                length = kind == kAttribute ? 26 + at()[25] : kind;
            } else {
                if (code != pkx::pointV2 || !need(14) || !kKind2[at()[13]].length)
                    return pkxUngueltig;
                length = kKind2[at()[13]].length;
            }
            if (!need(length))
                return pkxUngueltig;
            // A record across a block's end, or one of the last few: decoded here.
            room(m_count + 1);
            const uint32_t at0 = uint32_t(m_out.pool.size());
            if (m_v3 && kKind3[code].length == kAttribute)
                addAttributeBytes(at() + 26, at()[25]);
            decodeHere(at(), 1, at0);
            ++m_count;
            m_pos += length;
        }
        m_pending.push_back({leaf, first, m_count - first});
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
        if (first == leafCode) {
            auto leaf = std::make_unique<BoundingBoxPunkt>(r, nullptr, nullptr, 0);
            const int res = readLeaf(leaf.get());
            if (res != pkxOk)
                return res;
            m_out.root = std::move(leaf);
            return pkxOk;
        }
        auto root = std::make_unique<BoundingBoxNode>(r);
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
                auto child = std::make_unique<BoundingBoxNode>(r);
                BoundingBoxNode *c = child.get();
                stack.back()->children.push_back(std::move(child));
                stack.push_back(c);
            } else if (code == leafCode) {
                if (!range(r))
                    return pkxUngueltig;
                auto leaf = std::make_unique<BoundingBoxPunkt>(r, nullptr, nullptr, 0);
                BoundingBoxPunkt *l = leaf.get();
                stack.back()->children.push_back(std::move(leaf));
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
    std::unique_ptr<PunktEintrag[]> m_piece; // with a sink: the points on their way to it
    bool m_sinkStopped = false;
    size_t m_blockBytes;
    uint64_t m_limit = 0; // most records the point array takes
    uint64_t m_count = 0;
    std::vector<Pending> m_pending;
    std::atomic<uint32_t> m_idTotal{0};

    std::vector<std::unique_ptr<Block>> m_blocks;
    Block *m_cur = nullptr;
    size_t m_pos = 0;

    // Shared with the threads, under m_m.
    std::mutex m_m;
    std::condition_variable m_freed, m_blockReady, m_runReady;
    std::vector<Block *> m_free;
    std::deque<Block *> m_filled;
    std::deque<Run> m_runs;
    bool m_readerDone = false;
    bool m_streamEnded = false; // without threads: the last block is read
    bool m_noMoreRuns = false;
    bool m_stop = false;
    bool m_threaded = false;
    std::thread m_reader;
    std::vector<std::thread> m_decoders;
};

} // namespace

void setReadBlockBytes(size_t n) { g_blockBytes.store(n ? std::max<size_t>(n, 4096) : 0, std::memory_order_relaxed); }

int readElementTree(DateiBinaerIn &in, int32_t version, uint64_t expected, GelesenerBaum &out, PunktSenke *sink)
{
    TreeReader reader(in, version, expected, out, sink);
    return reader.run();
}

} // namespace HarvoIO
