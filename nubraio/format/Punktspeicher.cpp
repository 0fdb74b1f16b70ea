#include "format/Punktspeicher.h"

#include "format/PkxBlockLeser.h"
#include "format/PkxKopf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace HarvoIO {

static_assert(std::endian::native == std::endian::little, "pkx bytes are written from little-endian memory");

Punktspeicher::Punktspeicher(const Text &name) : m_name(name) {}

Punktspeicher::~Punktspeicher() = default;

void Punktspeicher::clearTree()
{
    m_root.reset();
    m_leaves.clear();
    m_index.reset();
    m_read.reset();
    m_pool.clear();
    m_points = nullptr;
    m_count = 0;
}

Text Punktspeicher::codierung(uint32_t idTotal)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%012llu",
                  static_cast<unsigned long long>((uint64_t(idTotal) * 2654435761ull + 97) % 1000000000000ull));
    return Text::fromNarrow(digits);
}

bool Punktspeicher::build(PunktPuffer &points, const PunktspeicherInfo &info, StatusAnzeige &status,
                          UserBreak &userBreak)
{
    clearTree();
    m_range = info.range;
    m_offset = MathPunkt3d();
    OctreeBuild b;
    // Precision is measured against the float origin a reader would use: the range centre.
    if (!buildOctree(points, m_range, m_range.centre(), status, userBreak, b)) {
        notify();
        return false;
    }
    m_root = std::move(b.root);
    m_index = std::move(b.index);
    m_points = points.data();
    if (m_root)
        m_root->collectLeaves(m_leaves);
    m_grip = info.grip;
    m_hasGrip = true;
    m_noise = info.noise;
    m_averageDistance = info.averageDistance;
    m_hasScanParameters = true;
    m_precision = b.precision;
    m_idTotal = b.idTotal;
    m_codeText = Text();
    m_count = 0;
    for (const auto *leaf : m_leaves)
        m_count += leaf->slotCount();
    notify();
    return true;
}

void Punktspeicher::visit(PunktFunktion &f, const Bereich &region)
{
    if (!m_root)
        return;
    switch (region.classify(*m_root)) {
    case Bereich::innen:
        for (auto *leaf : m_leaves)
            leaf->visitAll(f);
        break;
    case Bereich::teilweise:
        m_root->visit(f, region);
        break;
    default:
        break;
    }
}

// ---- writing

namespace {

// A byte buffer that keeps its memory from one use to the next.
class Bytes
{
public:
    Bytes() = default;
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;
    Bytes(Bytes &&o) noexcept : m_p(o.m_p), m_n(o.m_n), m_cap(o.m_cap) { o.m_p = nullptr, o.m_n = o.m_cap = 0; }
    Bytes &operator=(Bytes &&o) noexcept
    {
        std::swap(m_p, o.m_p);
        std::swap(m_n, o.m_n);
        std::swap(m_cap, o.m_cap);
        return *this;
    }
    ~Bytes() { freeLarge(m_p, m_cap); }

    // Room for n more bytes at end().
    uint8_t *room(size_t n)
    {
        if (m_n + n > m_cap)
            grow(m_n + n);
        return m_p + m_n;
    }
    void added(size_t n) { m_n += n; }
    // Room for n bytes in all, taken at once (no copies while growing).
    void reserve(size_t n)
    {
        if (n > m_cap)
            grow(n);
    }
    void byte(uint8_t b)
    {
        *room(1) = b;
        ++m_n;
    }
    void range(const Range &r)
    {
        const double v[6] = {r.minimum.x, r.minimum.y, r.minimum.z, r.maximum.x, r.maximum.y, r.maximum.z};
        std::memcpy(room(sizeof v), v, sizeof v);
        m_n += sizeof v;
    }
    const uint8_t *data() const { return m_p; }
    uint8_t *end() { return m_p + m_n; }
    // The end of the room taken so far: bytes up to here may be written at end() before added().
    const uint8_t *roomEnd() const { return m_p + m_cap; }
    size_t size() const { return m_n; }
    void clear() { m_n = 0; }

private:
    // A batch of a large tree takes about a megabyte: from there on the
    // buffer is a mapping of whole huge pages, which the kernel gives in one
    // page fault each instead of one per 4 KiB (a fault costs about 20 us on
    // the virtual machines we run on).
    void grow(size_t need)
    {
        size_t cap = std::max<size_t>(m_cap * 2, 1 << 16);
        while (cap < need)
            cap *= 2;
        if (cap > largePage / 4)
            cap = (need + largePage - 1) / largePage * largePage;
        auto *p = static_cast<uint8_t *>(allocateLarge(cap));
        if (m_n)
            std::memcpy(p, m_p, m_n);
        freeLarge(m_p, m_cap);
        m_p = p;
        m_cap = cap;
    }
    uint8_t *m_p = nullptr;
    size_t m_n = 0;
    size_t m_cap = 0;
};

// One step of the element tree in file order: an element's begin or end, or
// a run of a leaf's slots.
struct Step
{
    enum Kind : uint8_t { nodeBegin, nodeEnd, leafBegin, leafSlots, leafEnd } kind;
    const BoundingBox *element;
    uint64_t from, to; // leafSlots: the slots [from, to)
};

// The steps of the tree, cut into batches of work of about `perWork` slots
// (a large leaf is cut between its slots): work w is steps [cuts[w], cuts[w + 1]).
class Steps
{
public:
    explicit Steps(uint64_t perWork) : m_perWork(std::max<uint64_t>(perWork, 1)) { cuts.push_back(0); }

    void add(const BoundingBox &e)
    {
        if (!e.isLeaf()) {
            steps.push_back({Step::nodeBegin, &e, 0, 0});
            for (const auto &c : static_cast<const BoundingBoxNode &>(e).children)
                add(*c);
            steps.push_back({Step::nodeEnd, &e, 0, 0});
            return;
        }
        const auto &leaf = static_cast<const BoundingBoxPunkt &>(e);
        steps.push_back({Step::leafBegin, &e, 0, 0});
        const uint64_t n = leaf.slotCount();
        for (uint64_t from = 0; from < n;) {
            const uint64_t to = std::min(n, from + (m_perWork - m_open));
            steps.push_back({Step::leafSlots, &e, from, to});
            m_open += to - from;
            from = to;
            if (m_open >= m_perWork) {
                cuts.push_back(steps.size());
                m_open = 0;
            }
        }
        steps.push_back({Step::leafEnd, &e, 0, 0});
    }
    void finish()
    {
        if (cuts.back() != steps.size())
            cuts.push_back(steps.size());
    }

    std::vector<Step> steps;
    std::vector<size_t> cuts;

private:
    uint64_t m_perWork;
    uint64_t m_open = 0;
};

// The number of colour bytes a point record of this kind byte carries (RGB 3,
// grey 1, none 0); kOtherRecord for an emptied slot or an attribute record.
constexpr uint8_t kOtherRecord = 0xFF;
constexpr std::array<uint8_t, 256> kColourBytes = [] {
    std::array<uint8_t, 256> t{};
    t.fill(kOtherRecord);
    t['C'] = 3;
    t['G'] = 1;
    t['N'] = 0;
    return t;
}();
// code, x, y, z, count and an attribute record's own bytes at most
constexpr size_t kLongestRecord = 1 + 24 + 1 + 255;

// A leaf's slots [from, to) as point records; answers how many were written
// (emptied slots are not). Its points lie all over the writer's array: the
// one a few slots ahead is fetched meanwhile. No jump on the colour kind
// (on a tree-sorted cloud it changes at random from point to point) and one
// test of the room a point.
template <bool indexed> uint64_t encodeSlots(Bytes &o, const BoundingBoxPunkt &leaf, uint64_t from, uint64_t to)
{
    const uint32_t *index = leaf.index();
    const PunktEintrag *points = leaf.points();
    constexpr uint64_t ahead = 32;
    uint64_t skipped = 0;
    uint8_t *rec = o.room(kLongestRecord);
    const uint8_t *last = o.roomEnd() - kLongestRecord; // a record written from here on fits
    for (uint64_t i = from; i < to; ++i) {
        if constexpr (indexed)
            if (i + ahead < to)
                __builtin_prefetch(points + index[i + ahead]);
        const PunktEintrag &p = indexed ? points[index[i]] : points[i];
        if (rec > last) [[unlikely]] {
            o.added(size_t(rec - o.end()));
            rec = o.room(kLongestRecord);
            last = o.roomEnd() - kLongestRecord;
        }
        uint32_t kind; // code, r, g, b
        std::memcpy(&kind, &p.code, 4);
        const uint8_t count = kColourBytes[kind & 0xFF];
        rec[0] = uint8_t(kind);
        std::memcpy(rec + 1, &p.x, 24); // x, y, z are adjacent doubles
        if (count == kOtherRecord) [[unlikely]] {
            if (p.empty()) {
                ++skipped;
                continue;
            }
            rec[25] = p.r; // an attribute record: its byte count and bytes
            if (p.r)
                std::memcpy(rec + 26, leaf.pool + p.aux, p.r);
            rec += 26 + p.r;
            continue;
        }
        // count, and the three colour bytes whatever the count: bytes past the record are room, not output
        const uint32_t tail = (kind & 0xFFFFFF00u) | count;
        std::memcpy(rec + 25, &tail, 4);
        rec += 26 + count;
    }
    o.added(size_t(rec - o.end()));
    return (to - from) - skipped;
}

// The bytes of steps [a, b); answers the point records written.
uint64_t encode(Bytes &o, const std::vector<Step> &steps, size_t a, size_t b)
{
    uint64_t written = 0;
    for (size_t i = a; i < b; ++i) {
        const Step &s = steps[i];
        switch (s.kind) {
        case Step::nodeBegin:
            o.byte(pkx::nodeV3);
            o.range(*s.element);
            break;
        case Step::nodeEnd:
            o.byte(pkx::nodeEnd);
            break;
        case Step::leafBegin:
            o.byte(pkx::leafV3);
            o.range(*s.element);
            break;
        case Step::leafSlots: {
            const auto &leaf = static_cast<const BoundingBoxPunkt &>(*s.element);
            written += leaf.index() ? encodeSlots<true>(o, leaf, s.from, s.to) : encodeSlots<false>(o, leaf, s.from, s.to);
            break;
        }
        case Step::leafEnd:
            o.byte(pkx::leafEnd);
            break;
        }
    }
    return written;
}

// Writes the element tree: its batches are encoded by worker threads, a few
// batches ahead of the stream, and handed to the stream in file order.
bool writeTree(DateiBinaerOut &out, const BoundingBox &root, uint64_t slots)
{
    // Smaller trees are encoded on this thread unless a thread count is set:
    // the writing thread waits for each batch in file order, and beside busy
    // programs a worker holding the next batch waits for a core (1 million
    // points: 0.05 s on one thread, 0.13 to 0.42 s on eight beside eight busy
    // loops; on a quiet machine 0.02 s on one).
    constexpr uint64_t kSlotsForThreads = 2000000;
    const unsigned threads = workerThreadsFor(slots, kSlotsForThreads);
    // Batches encoded ahead of the stream. They are written in file order, so
    // a worker that holds the next one and has lost its core to another
    // program holds up the stream and, once the others have filled the room
    // ahead, every worker: four a thread keep them busy through such a gap
    // (50 million points beside eight busy loops: the tree written in about
    // 0.9 s instead of 2.0 s; quiet, as before). Smaller trees get fewer
    // (two a thread at least), so that the buffers ahead, a huge page each
    // once a batch passes 512 KiB, stay near a quarter of the points' memory.
    const size_t ahead = std::clamp<size_t>(size_t(slots * sizeof(PunktEintrag) / 4 / largePage), size_t(threads) * 2,
                                            size_t(threads) * 4);
    // A batch fills one huge page at most, and small trees get small batches.
    constexpr uint64_t kMostPerBatch = (largePage - 4096) / 29;
    const uint64_t perBatch = std::clamp<uint64_t>(slots / (4 * ahead), 4096, kMostPerBatch);
    const size_t batchBytes = size_t(perBatch) * 29 + 4096; // most batches: their records and a few elements
    Steps steps(perBatch);
    steps.add(root);
    steps.finish();
    const size_t works = steps.cuts.size() - 1;

    if (threads <= 1 || works <= 1) {
        Bytes o;
        o.reserve(batchBytes);
        for (size_t w = 0; w < works; ++w) {
            o.clear();
            const uint64_t written = encode(o, steps.steps, steps.cuts[w], steps.cuts[w + 1]);
            if (!out.writeBytes(o.data(), o.size()))
                return false;
            out.status().advance(written);
        }
        return out.ok();
    }

    struct Done
    {
        Bytes bytes;
        uint64_t written = 0;
        bool ready = false;
    };
    std::vector<Done> done(ahead);
    std::vector<Bytes> spare;
    std::mutex m;
    std::condition_variable roomFree, batchReady;
    size_t next = 0;    // the next batch to encode
    size_t flushed = 0; // batches handed to the stream
    bool stop = false;
    std::exception_ptr failure;

    // Encodes the next batch ahead of the stream; called and returns with the
    // lock held. False when encoding failed (the write stops).
    auto encodeNext = [&](std::unique_lock<std::mutex> &lock) {
        const size_t w = next++;
        Bytes o;
        if (!spare.empty()) {
            o = std::move(spare.back());
            spare.pop_back();
        }
        lock.unlock();
        uint64_t written = 0;
        try {
            o.clear();
            o.reserve(batchBytes);
            written = encode(o, steps.steps, steps.cuts[w], steps.cuts[w + 1]);
        } catch (...) {
            lock.lock();
            if (!failure)
                failure = std::current_exception();
            stop = true;
            roomFree.notify_all();
            batchReady.notify_all();
            return false;
        }
        lock.lock();
        Done &d = done[w % ahead];
        d.bytes = std::move(o);
        d.written = written;
        d.ready = true;
        if (w == flushed)
            batchReady.notify_one();
        return true;
    };
    // Workers encode batches ahead of the stream; the writing thread encodes
    // a batch itself when no worker has taken it yet.
    auto work = [&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            roomFree.wait(lock, [&] { return stop || next >= works || next < flushed + ahead; });
            if (stop || next >= works || !encodeNext(lock))
                return;
        }
    };
    ThreadGroup pool;
    bool ok = true;
    try {
        try {
            for (unsigned t = 1; t < threads; ++t)
                pool.start(work);
        } catch (const std::exception &) {
            // no more threads: this one encodes what no worker takes
        }
        Bytes own;
        for (size_t w = 0; w < works && ok; ++w) {
            Done &d = done[w % ahead];
            Bytes o;
            uint64_t written;
            bool mine = false;
            {
                std::unique_lock<std::mutex> lock(m);
                if (!d.ready && next == w && !stop) {
                    ++next;
                    mine = true;
                } else {
                    // While a worker still encodes this batch (on a busy
                    // machine it may wait for a core), this thread encodes
                    // the next one no worker has taken instead of waiting.
                    while (!d.ready && !stop) {
                        if (next < works && next < flushed + ahead)
                            encodeNext(lock);
                        else
                            batchReady.wait(lock);
                    }
                    if (!d.ready)
                        break;
                    o = std::move(d.bytes);
                    written = d.written;
                    d.ready = false;
                }
            }
            if (mine) {
                own.clear();
                own.reserve(batchBytes);
                written = encode(own, steps.steps, steps.cuts[w], steps.cuts[w + 1]);
                ok = out.writeBytes(own.data(), own.size());
            } else {
                ok = out.writeBytes(o.data(), o.size());
            }
            out.status().advance(written);
            std::lock_guard<std::mutex> lock(m);
            if (!mine)
                spare.push_back(std::move(o));
            flushed = w + 1;
            roomFree.notify_one();
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(m);
        if (!failure)
            failure = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
        roomFree.notify_all();
    }
    pool.join();
    if (failure)
        std::rethrow_exception(failure);
    return ok && out.ok();
}

} // namespace

bool Punktspeicher::write(DateiBinaerOut &out)
{
    if (!m_root)
        return false;
    PkxKopf kopf;
    kopf.hasInfo = true;
    kopf.info.precision = m_precision;
    kopf.info.checkCode = m_codeText;
    kopf.info.hasGrip = m_hasGrip;
    kopf.info.grip = m_grip;
    kopf.info.hasScanParameters = m_hasScanParameters;
    kopf.info.noise = m_noise;
    kopf.info.averageDistance = m_averageDistance;
    kopf.range = m_range;
    kopf.leafCapacity = BoundingBox::leafCapacity();
    uint64_t stored = 0;
    for (const auto *leaf : m_leaves)
        stored += leaf->slotCount() - leaf->emptiedCount();
    kopf.pointCount = stored; // emptied slots are not written
    if (!kopf.write(out))
        return false;
    return writeTree(out, *m_root, stored);
}

// ---- reading

int Punktspeicher::read(DateiBinaerIn &in, double tolerance, bool headerOnly)
{
    (void)tolerance; // points are kept as doubles: exact whatever the file claims
    return readFile(in, headerOnly, nullptr);
}

int Punktspeicher::read(DateiBinaerIn &in, PunktSenke &sink) { return readFile(in, false, &sink); }

int Punktspeicher::readFile(DateiBinaerIn &in, bool headerOnly, PunktSenke *sink)
{
    if (in.version() > pkx::version)
        return pkxNeuer;
    clearTree();
    PkxKopf kopf;
    const int head = kopf.read(in);
    if (head != pkxOk)
        return head;
    m_precision = kopf.hasInfo ? kopf.info.precision : 0;
    m_codeText = kopf.hasInfo ? kopf.info.checkCode : Text();
    m_hasGrip = kopf.hasInfo && kopf.info.hasGrip;
    m_hasScanParameters = kopf.hasInfo && kopf.info.hasScanParameters;
    if (m_hasScanParameters) {
        m_noise = kopf.info.noise;
        m_averageDistance = kopf.info.averageDistance;
    }
    m_range = kopf.range;
    m_grip = m_hasGrip ? kopf.info.grip : m_range.centre();
    m_offset = MathPunkt3d();
    BoundingBox::setLeafCapacity(kopf.leafCapacity);
    if (headerOnly) {
        m_count = kopf.pointCount;
        return pkxOk;
    }
    const int r = readTree(in, kopf.version, kopf.pointCount, sink);
    if (r != pkxOk) {
        clearTree();
        return r;
    }
    m_codeMatched = !m_codeText.isEmpty() && codierung(m_idTotal) == m_codeText;
    return pkxOk;
}

int Punktspeicher::readTree(DateiBinaerIn &in, int32_t version, uint64_t expected, PunktSenke *sink)
{
    GelesenerBaum tree;
    const int r = readElementTree(in, version, expected, tree, sink);
    if (r != pkxOk)
        return r;
    if (sink) {
        // The points went to the sink: a tree of empty leaves would misstate the store.
        m_idTotal = tree.idTotal;
        m_count = tree.count;
        return pkxOk;
    }
    m_root = std::move(tree.root);
    m_read = std::move(tree.points);
    m_pool = std::move(tree.pool); // the leaves keep pointing at its bytes
    m_idTotal = tree.idTotal;
    m_points = m_read.get();
    m_root->collectLeaves(m_leaves);
    m_count = tree.count;
    return pkxOk;
}

} // namespace HarvoIO
