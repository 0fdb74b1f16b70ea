#include "format/Punktspeicher.h"

#include "format/PkxKopf.h"

#include <algorithm>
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
    m_read = decltype(m_read)();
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
    ~Bytes() { std::free(m_p); }

    // Room for n more bytes at end().
    uint8_t *room(size_t n)
    {
        if (m_n + n > m_cap)
            grow(m_n + n);
        return m_p + m_n;
    }
    void added(size_t n) { m_n += n; }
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
    size_t size() const { return m_n; }
    void clear() { m_n = 0; }

private:
    void grow(size_t need)
    {
        size_t cap = std::max<size_t>(m_cap * 2, 1 << 16);
        while (cap < need)
            cap *= 2;
        void *p = std::realloc(m_p, cap);
        if (!p)
            throw std::bad_alloc();
        m_p = static_cast<uint8_t *>(p);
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

// A leaf's slots [from, to) as point records; answers how many were written
// (emptied slots are not).
uint64_t encodeSlots(Bytes &o, const BoundingBoxPunkt &leaf, uint64_t from, uint64_t to)
{
    const uint32_t *index = leaf.index();
    const PunktEintrag *points = leaf.points();
    uint64_t written = 0;
    constexpr uint64_t ahead = 32; // the points of a leaf lie all over the writer's array
    for (uint64_t i = from; i < to; ++i) {
        if (index && i + ahead < to)
            __builtin_prefetch(points + index[i + ahead]);
        const PunktEintrag &p = index ? points[index[i]] : points[i];
        if (p.empty())
            continue;
        // code, x, y, z, count, at most three attribute bytes (or an attribute record's own bytes)
        uint8_t *rec = o.room(1 + 24 + 1 + 255);
        rec[0] = uint8_t(p.code);
        std::memcpy(rec + 1, &p.x, 24); // x, y, z are adjacent doubles
        size_t len;
        switch (p.code) {
        case 'C':
            rec[25] = 3;
            rec[26] = p.r;
            rec[27] = p.g;
            rec[28] = p.b;
            len = 29;
            break;
        case 'G':
            rec[25] = 1;
            rec[26] = p.r;
            len = 27;
            break;
        case 'N':
            rec[25] = 0;
            len = 26;
            break;
        default:
            rec[25] = p.r;
            len = 26;
            if (p.r) {
                std::memcpy(rec + 26, leaf.pool + p.aux, p.r); // an attribute record's own bytes
                len += p.r;
            }
            break;
        }
        o.added(len);
        ++written;
    }
    return written;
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
        case Step::leafSlots:
            written += encodeSlots(o, static_cast<const BoundingBoxPunkt &>(*s.element), s.from, s.to);
            break;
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
    const unsigned threads = workerThreads();
    const size_t ahead = size_t(threads) * 2; // batches encoded ahead of the stream
    // Small batches for small trees, so that the batches ahead stay a small
    // part of the memory the points take.
    Steps steps(std::clamp<uint64_t>(slots / (16 * ahead), 4096, uint64_t(1) << 15));
    steps.add(root);
    steps.finish();
    const size_t works = steps.cuts.size() - 1;

    if (threads <= 1 || works <= 1) {
        Bytes o;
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

    // Workers encode batches ahead of the stream; the writing thread encodes
    // a batch itself when no worker has taken it yet.
    auto work = [&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            roomFree.wait(lock, [&] { return stop || next >= works || next < flushed + ahead; });
            if (stop || next >= works)
                return;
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
                written = encode(o, steps.steps, steps.cuts[w], steps.cuts[w + 1]);
            } catch (...) {
                lock.lock();
                if (!failure)
                    failure = std::current_exception();
                stop = true;
                roomFree.notify_all();
                batchReady.notify_all();
                return;
            }
            lock.lock();
            Done &d = done[w % ahead];
            d.bytes = std::move(o);
            d.written = written;
            d.ready = true;
            if (w == flushed)
                batchReady.notify_one();
        }
    };
    std::vector<std::thread> pool;
    bool ok = true;
    try {
        try {
            pool.reserve(threads);
            for (unsigned t = 1; t < threads; ++t)
                pool.emplace_back(work);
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
                    batchReady.wait(lock, [&] { return d.ready || stop; });
                    if (!d.ready)
                        break;
                    o = std::move(d.bytes);
                    written = d.written;
                    d.ready = false;
                }
            }
            if (mine) {
                own.clear();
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
    for (auto &t : pool)
        t.join();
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

namespace {

// Takes the bytes of the element tree from the input stream in large runs.
class BlockIn
{
public:
    explicit BlockIn(DateiBinaerIn &in) : m_in(in), m_buf(1 << 20) {}
    // At least n bytes ready, or false at the end of the data.
    bool need(size_t n)
    {
        if (m_end - m_pos >= n)
            return true;
        std::memmove(m_buf.data(), m_buf.data() + m_pos, m_end - m_pos);
        m_end -= m_pos;
        m_pos = 0;
        auto &s = m_in.stream();
        while (m_end < n && s) {
            s.read(reinterpret_cast<char *>(m_buf.data() + m_end), std::streamsize(m_buf.size() - m_end));
            const size_t got = size_t(s.gcount());
            m_in.status().advance(got);
            m_end += got;
            if (got == 0)
                break;
        }
        return m_end - m_pos >= n;
    }
    uint8_t byte() { return m_buf[m_pos++]; }
    const uint8_t *take(size_t n)
    {
        const uint8_t *p = m_buf.data() + m_pos;
        m_pos += n;
        return p;
    }
    bool range(Range &r)
    {
        if (!need(48))
            return false;
        double v[6];
        std::memcpy(v, take(48), 48);
        r = Range(MathPunkt3d(v[0], v[1], v[2]), MathPunkt3d(v[3], v[4], v[5]));
        return true;
    }

private:
    DateiBinaerIn &m_in;
    std::vector<uint8_t> m_buf;
    size_t m_pos = 0;
    size_t m_end = 0;
};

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

} // namespace

int Punktspeicher::read(DateiBinaerIn &in, double tolerance, bool headerOnly)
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
    (void)tolerance; // points are kept as doubles: exact whatever the file claims
    BoundingBox::setLeafCapacity(kopf.leafCapacity);
    if (headerOnly) {
        m_count = kopf.pointCount;
        return pkxOk;
    }
    const int r = readTree(in, kopf.version, kopf.pointCount);
    if (r != pkxOk) {
        clearTree();
        return r;
    }
    m_codeMatched = !m_codeText.isEmpty() && codierung(m_idTotal) == m_codeText;
    return pkxOk;
}

int Punktspeicher::readTree(DateiBinaerIn &in, int32_t version, uint64_t expected)
{
    const bool v3 = version == 3;
    const uint8_t nodeCode = v3 ? pkx::nodeV3 : pkx::nodeV2;
    const uint8_t leafCode = v3 ? pkx::leafV3 : pkx::leafV2;
    // Sized by what the file can hold, not by what its header claims.
    const uint64_t minRecord = v3 ? 26 : 14;
    m_read.reserve(size_t(std::min<uint64_t>(expected, bytesLeft(in.stream()) / minRecord + 1)));
    m_idTotal = 0;

    BlockIn b(in);
    struct Pending
    {
        BoundingBoxPunkt *leaf;
        uint64_t start;
        uint64_t count;
    };
    std::vector<Pending> pending;

    // One leaf's point records up to its end byte.
    auto readLeaf = [&](BoundingBoxPunkt *leaf) -> int {
        const uint64_t start = m_read.size();
        for (;;) {
            if (!b.need(1))
                return pkxUngueltig;
            const uint8_t code = b.byte();
            if (code == pkx::leafEnd)
                break;
            if (m_read.size() >= expected)
                return pkxUngueltig; // more records than the header counts
            PunktEintrag p{};
            if (v3) {
                if (!(code >= 'A' && code <= 'X') || !b.need(25))
                    return pkxUngueltig;
                std::memcpy(&p.x, b.take(24), 24);
                const uint8_t count = b.byte();
                p.code = char(code);
                const size_t n = code == 'C' ? 3 : code == 'G' ? 1 : code == 'N' ? 0 : count;
                if (!b.need(n))
                    return pkxUngueltig;
                const uint8_t *a = b.take(n);
                if (code == 'C') {
                    p.r = a[0];
                    p.g = a[1];
                    p.b = a[2];
                } else if (code == 'G') {
                    p.r = a[0];
                } else if (code != 'N') {
                    if (m_pool.size() + n > UINT32_MAX)
                        throw std::bad_alloc();
                    p.r = count;
                    p.aux = uint32_t(m_pool.size());
                    m_pool.insert(m_pool.end(), a, a + n);
                }
            } else {
                if (code != pkx::pointV2 || !b.need(13))
                    return pkxUngueltig;
                float f[3];
                std::memcpy(f, b.take(12), 12);
                p.x = f[0]; // float values widen exactly
                p.y = f[1];
                p.z = f[2];
                const uint8_t kind = b.byte();
                const size_t n = kind == 'C' ? 3 : kind == 'G' ? 1 : kind == 'N' ? 0 : SIZE_MAX;
                if (n == SIZE_MAX || !b.need(n))
                    return pkxUngueltig;
                const uint8_t *a = b.take(n);
                p.code = char(kind);
                if (kind == 'C') {
                    p.r = a[0];
                    p.g = a[1];
                    p.b = a[2];
                } else if (kind == 'G') {
                    p.r = a[0];
                }
            }
            m_idTotal += punktID(p.x, p.y);
            m_read.push_back(p);
        }
        pending.push_back({leaf, start, m_read.size() - start});
        return in.userBreak().stopRequested() ? pkxAbbruch : pkxOk;
    };

    if (!b.need(1))
        return pkxUngueltig;
    const uint8_t first = b.byte();
    Range r;
    if (first != nodeCode && first != leafCode)
        return pkxUngueltig;
    if (!b.range(r))
        return pkxUngueltig;
    if (first == leafCode) {
        auto leaf = std::make_unique<BoundingBoxPunkt>(r, nullptr, nullptr, 0);
        const int res = readLeaf(leaf.get());
        if (res != pkxOk)
            return res;
        m_root = std::move(leaf);
    } else {
        auto root = std::make_unique<BoundingBoxNode>(r);
        std::vector<BoundingBoxNode *> stack{root.get()};
        while (!stack.empty()) {
            if (!b.need(1))
                return pkxUngueltig;
            const uint8_t code = b.byte();
            if (code == pkx::nodeEnd) {
                stack.pop_back();
            } else if (code == nodeCode) {
                if (stack.size() >= size_t(BoundingBox::maxDepth) || !b.range(r))
                    return pkxUngueltig;
                auto child = std::make_unique<BoundingBoxNode>(r);
                BoundingBoxNode *c = child.get();
                stack.back()->children.push_back(std::move(child));
                stack.push_back(c);
            } else if (code == leafCode) {
                if (!b.range(r))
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
        m_root = std::move(root);
    }
    if (m_read.size() != expected)
        return pkxUngueltig; // fewer records than the header counts
    m_points = m_read.data();
    for (const auto &p : pending) {
        p.leaf->assign(m_points + p.start, p.count);
        p.leaf->pool = m_pool.data();
    }
    m_root->collectLeaves(m_leaves);
    m_count = m_read.size();
    return pkxOk;
}

} // namespace HarvoIO
