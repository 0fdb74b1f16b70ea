#include "format/Nubra.h"

#include "format/FileReplacement.h"
#include "format/PkxKopf.h"

#include <array>
#include <chrono>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <unistd.h>


namespace Nubra {

using namespace HarvoIO;

const char *Error::what() const noexcept
{
    if (!m_detail.empty())
        return m_detail.c_str();
    switch (m_code) {
    case cantOpenFile: return "the file cannot be created or opened";
    case noPointData: return "no points to write";
    case storeFailed: return "the point store cannot be built or written";
    case invalidFile: return "the file is not a valid pkx file";
    case newerFile: return "the file was written by a newer version";
    case noParams: return "the scan parameters were not set";
    case invalidPoint: return "a coordinate is not a finite number";
    case stopped: return "the read was stopped";
    default: return "unknown error";
    }
}

std::string nativePath(std::u16string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// ---- writer

namespace {
// Per kind (0 no colour, 1 grey, 2 RGB): the kind byte, and which of the
// colour bytes (red, green, blue from the second byte on) a record keeps.
constexpr uint32_t kKindCode[3] = {'N', 'G', 'C'};
constexpr uint32_t kKindKeep[3] = {0, 0x0000FF00, 0xFFFFFF00};
} // namespace

void WriteImp::append(const PunktBeschreibung *points, size_t n)
{
    static_assert(offsetof(PunktBeschreibung, green) == offsetof(PunktBeschreibung, red) + 1 &&
                  offsetof(PunktBeschreibung, blue) == offsetof(PunktBeschreibung, red) + 2 &&
                  offsetof(PunktBeschreibung, blue) + 1 < sizeof(PunktBeschreibung));
    static_assert(offsetof(HarvoIO::PunktEintrag, r) == offsetof(HarvoIO::PunktEintrag, code) + 1 &&
                  offsetof(HarvoIO::PunktEintrag, aux) == offsetof(HarvoIO::PunktEintrag, code) + 4 &&
                  offsetof(HarvoIO::PunktEintrag, y) == 8 && offsetof(HarvoIO::PunktEintrag, z) == 16);
    MathPunkt3d &lo = m_box.minimum, &hi = m_box.maximum;
    size_t i = 0;
    while (i < n) {
        uint64_t fit;
        HarvoIO::PunktEintrag *const first = m_points.room(fit);
        const size_t end = i + size_t(std::min<uint64_t>(fit, n - i));
        HarvoIO::PunktEintrag *o = first;
#if defined(__SSE2__)
        // min(p, lo) and max(p, hi) in this order are std::min(lo, p) and
        // std::max(hi, p), signed zeros alike.
        __m128d loXY = _mm_set_pd(lo.y, lo.x), hiXY = _mm_set_pd(hi.y, hi.x);
        __m128d loZ = _mm_set_sd(lo.z), hiZ = _mm_set_sd(hi.z);
        __m128d badXY = _mm_setzero_pd(), badZ = _mm_setzero_pd();
        for (size_t k = i; k < end; ++k) {
            const PunktBeschreibung &p = points[k];
            const __m128d xy = _mm_loadu_pd(&p.x), z = _mm_load_sd(&p.z);
            badXY = _mm_add_pd(badXY, _mm_sub_pd(xy, xy));
            badZ = _mm_add_sd(badZ, _mm_sub_sd(z, z));
            const uint32_t kind = uint32_t(p.farbe);
            if (kind > 2) [[unlikely]]
                continue;
            uint32_t colour;
            std::memcpy(&colour, &p.red, 4); // red, green, blue and a byte the mask drops
            const uint64_t tail = (colour << 8 & kKindKeep[kind]) | kKindCode[kind]; // aux 0
            _mm_storeu_pd(&o->x, xy);
            _mm_store_sd(&o->z, z);
            std::memcpy(&o->code, &tail, 8);
            ++o;
            loXY = _mm_min_pd(xy, loXY);
            hiXY = _mm_max_pd(xy, hiXY);
            loZ = _mm_min_sd(z, loZ);
            hiZ = _mm_max_sd(z, hiZ);
        }
        const __m128d bad = _mm_add_sd(_mm_add_sd(badXY, _mm_unpackhi_pd(badXY, badXY)), badZ);
        if (!(_mm_cvtsd_f64(bad) == 0)) [[unlikely]]
            break; // the box and the count stay as before the run
        lo = MathPunkt3d(_mm_cvtsd_f64(loXY), _mm_cvtsd_f64(_mm_unpackhi_pd(loXY, loXY)), _mm_cvtsd_f64(loZ));
        hi = MathPunkt3d(_mm_cvtsd_f64(hiXY), _mm_cvtsd_f64(_mm_unpackhi_pd(hiXY, hiXY)), _mm_cvtsd_f64(hiZ));
#else
        double lx = lo.x, ly = lo.y, lz = lo.z, hx = hi.x, hy = hi.y, hz = hi.z, bad = 0;
        for (size_t k = i; k < end; ++k) {
            const PunktBeschreibung &p = points[k];
            bad += (p.x - p.x) + (p.y - p.y) + (p.z - p.z);
            const uint32_t kind = uint32_t(p.farbe);
            if (kind > 2)
                continue;
            uint32_t colour;
            std::memcpy(&colour, &p.red, 4);
            const uint64_t tail = (colour << 8 & kKindKeep[kind]) | kKindCode[kind];
            o->x = p.x;
            o->y = p.y;
            o->z = p.z;
            std::memcpy(&o->code, &tail, 8);
            ++o;
            lx = std::min(lx, p.x);
            ly = std::min(ly, p.y);
            lz = std::min(lz, p.z);
            hx = std::max(hx, p.x);
            hy = std::max(hy, p.y);
            hz = std::max(hz, p.z);
        }
        if (!(bad == 0))
            break;
        lo = MathPunkt3d(lx, ly, lz);
        hi = MathPunkt3d(hx, hy, hz);
#endif
        m_points.added(uint64_t(o - first));
        i = end;
    }
    // A run with a point that is not finite: point by point up to it.
    for (; i < n; ++i)
        append(points[i]);
}

void WriteImp::setScanParameters(double averageDistance, double noise)
{
    m_averageDistance = averageDistance;
    m_noise = noise;
    m_hasScanParameters = true;
}

void WriteImp::setGrip(const MathPunkt3d &grip)
{
    m_grip = grip;
    m_hasGrip = true;
}

void WriteImp::getBoundingBox(MathPunkt3d &min, MathPunkt3d &max) const
{
    min = m_box.minimum;
    max = m_box.maximum;
}

void WriteImp::write()
{
    if (m_points.empty())
        throw Error(Error::noPointData);
    if (!m_hasScanParameters)
        throw Error(Error::noParams);
    if (m_points.size() >= (uint64_t(1) << 31))
        throw Error(Error::storeFailed); // a pkx file counts its points in 31 bits
    const MathPunkt3d grip = m_hasGrip ? m_grip : m_box.centre();
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };

    const std::string target = nativePath(m_fileName);
    try {
        // The old file stays as it is until the new one is complete and on the disk.
        HarvoIO::FileReplacement file(target);
        Punktspeicher store{Text(std::u16string_view(m_fileName))};
        PunktspeicherInfo info;
        info.range = m_box;
        info.grip = grip;
        info.noise = m_noise;
        info.averageDistance = m_averageDistance;
        StatusAnzeigeLib status;
        UserBreakLib userBreak;
        const auto t0 = Clock::now();
        // The store sorts an index of the points; they stay in m_points whatever happens.
        if (!store.build(m_points, info, status, userBreak))
            throw Error(Error::storeFailed);
        const auto t1 = Clock::now();
        DateiBinaerOut out(file.stream(), std::make_unique<StatusAnzeigeLib>(), std::make_unique<UserBreakLib>(),
                           std::make_unique<MeldungLib>());
        const bool ok = store.write(out);
        const auto t2 = Clock::now();
        if (!ok && file.stream())
            throw Error(Error::storeFailed); // the store refused (a count or text too large)
        file.commit();                       // reports a failed write of the stream too
        m_phases = {seconds(t0, t1), seconds(t1, t2), seconds(t2, Clock::now())};
    } catch (const HarvoIO::FileReplacement::Failure &f) {
        // Not created: the file cannot be opened; created but not written: the store failed.
        Error e(f.creating() ? Error::cantOpenFile : Error::storeFailed, f.what());
        if (f.diskFull())
            e.markDiskFull();
        throw e;
    }
}

// ---- reader

namespace {

// What the caller's three colour bytes are, by kind byte: the record's colour
// bytes times this (RGB: as they are; grey: the intensity in all three; no
// colour and attribute records: none).
constexpr std::array<uint32_t, 256> kColourTimes = [] {
    std::array<uint32_t, 256> t{};
    t['C'] = 1;
    t['G'] = 0x010101;
    return t;
}();

// What a version 3 record's kind byte says for the caller's form, in one
// entry, so that a record takes one look-up: its length (or the attribute
// mark), the caller's colour kind, which record bytes are colour and what to
// multiply them by (kColourTimes).
struct Describe3
{
    uint8_t length;
    uint8_t farbe;
    uint32_t mask;
    uint32_t times;
};
constexpr std::array<Describe3, 256> kDescribe3 = [] {
    std::array<Describe3, 256> t{};
    for (size_t c = 0; c < t.size(); ++c) {
        const HarvoIO::pkxrecord::Kind k = HarvoIO::pkxrecord::kind3[c];
        t[c] = {k.length, kFarbeOf[c], k.colour, kColourTimes[c]};
    }
    return t;
}();

// One valid record at p straight into the caller's form (what describe gives
// for it), its check-code input added to sum; answers its length.
template <bool V3>
[[gnu::always_inline]] inline size_t describeRecord(const uint8_t *p, PunktBeschreibung &d, uint32_t &sum)
{
    static_assert(offsetof(PunktBeschreibung, z) == offsetof(PunktBeschreibung, x) + 16);
    if constexpr (V3) {
        const Describe3 &k = kDescribe3[p[0]];
        uint32_t tail; // the count and colour bytes, read whole
        std::memcpy(&d.x, p + 1, 24); // x, y, z are adjacent
        std::memcpy(&tail, p + 25, 4);
        sum += punktID(d.x, d.y);
        d.farbe = k.farbe;
        const uint32_t rgb = ((tail >> 8) & k.mask) * k.times;
        d.red = uint8_t(rgb);
        d.green = uint8_t(rgb >> 8);
        d.blue = uint8_t(rgb >> 16);
        if (k.length == HarvoIO::pkxrecord::attribute) [[unlikely]]
            return 26 + uint8_t(tail);
        return k.length;
    } else {
        uint8_t kind;
        uint32_t colour;
        const size_t length = HarvoIO::pkxrecord::fields<false>(p, &d.x, kind, colour);
        sum += punktID(d.x, d.y);
        d.farbe = kFarbeOf[kind];
        const uint32_t rgb = colour * kColourTimes[kind];
        d.red = uint8_t(rgb);
        d.green = uint8_t(rgb >> 8);
        d.blue = uint8_t(rgb >> 16);
        return length;
    }
}

// The records of the fixed kinds from p on (at most `most`, none starting past
// last), into out; their count to n, their check-code input to sum.
template <bool V3>
const uint8_t *describeRun(const uint8_t *p, const uint8_t *last, uint32_t most, PunktBeschreibung *out, uint32_t &n,
                           uint32_t &sum)
{
    uint32_t k = 0, s = 0;
    if constexpr (V3) {
        // describeRecord for the fixed kinds, by pointer, with the colour
        // bytes in one store (the byte after blue is padding): 31
        // instructions a record where the general form took 38.
        static_assert(offsetof(PunktBeschreibung, green) == offsetof(PunktBeschreibung, red) + 1 &&
                      offsetof(PunktBeschreibung, blue) == offsetof(PunktBeschreibung, red) + 2 &&
                      offsetof(PunktBeschreibung, blue) + 1 < sizeof(PunktBeschreibung));
        PunktBeschreibung *o = out;
        PunktBeschreibung *const end = out + most;
        while (o != end && p <= last) {
            const Describe3 &kind = kDescribe3[*p];
            if (kind.length <= HarvoIO::pkxrecord::attribute)
                break;
            double xyz[3];
            uint32_t tail;
            std::memcpy(xyz, p + 1, 24);
            std::memcpy(&tail, p + 25, 4);
            std::memcpy(&o->x, xyz, 24); // x, y, z are adjacent
#if defined(__SSE2__)
            {
                // punktID with x and y rounded to float together (the same rounding)
                const __m128 f = _mm_cvtpd_ps(_mm_loadu_pd(xyz));
                const uint64_t ab = uint64_t(_mm_cvtsi128_si64(_mm_castps_si128(f)));
                const uint32_t a = uint32_t(ab), b = uint32_t(ab >> 32);
                s += a * 2654435761u + ((b << 16) | (b >> 16));
            }
#else
            s += punktID(xyz[0], xyz[1]);
#endif
            o->farbe = kind.farbe;
            const uint32_t rgb = ((tail >> 8) & kind.mask) * kind.times;
            std::memcpy(reinterpret_cast<unsigned char *>(o) + offsetof(PunktBeschreibung, red), &rgb, 4);
            p += kind.length;
            ++o;
        }
        k = uint32_t(o - out);
    } else {
        while (k < most && p <= last && HarvoIO::pkxrecord::fixedLength(V3, p))
            p += describeRecord<V3>(p, out[k++], s);
    }
    n = k;
    sum = s;
    return p;
}

template <bool V3> uint32_t describeRecords(const uint8_t *p, uint32_t n, PunktBeschreibung *out)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        p += describeRecord<V3>(p, out[i], sum);
    return sum;
}

// The records are decoded straight into the caller's form, piece by piece on
// the reader's worker threads, and each piece goes to the caller's sink in
// file order on the reading thread.
class Pieces final : public HarvoIO::PunktSenke
{
public:
    explicit Pieces(const PointSink &sink) : m_sink(sink) {}
    void prepare(unsigned slots, uint32_t most) override
    {
        // one mapping of huge pages: few page faults
        m_memory = HarvoIO::LargeArray<PunktBeschreibung>(HarvoIO::inLargePages<PunktBeschreibung>(size_t(slots) * most));
        m_slots.resize(slots);
        for (unsigned i = 0; i < slots; ++i)
            m_slots[i] = m_memory.get() + size_t(i) * most;
    }
    uint32_t decode(unsigned slot, uint32_t at, bool v3, const uint8_t *p, uint32_t n) override
    {
        // attribute records' bytes are not handed out
        PunktBeschreibung *const out = m_slots[slot] + at;
        return v3 ? describeRecords<true>(p, n, out) : describeRecords<false>(p, n, out);
    }
    const uint8_t *decodeRun(unsigned slot, uint32_t at, bool v3, const uint8_t *p, const uint8_t *last, uint32_t most,
                             uint32_t &n, uint32_t &sum) override
    {
        PunktBeschreibung *const out = m_slots[slot] + at;
        return v3 ? describeRun<true>(p, last, most, out, n, sum) : describeRun<false>(p, last, most, out, n, sum);
    }
    bool take(unsigned slot, uint32_t at, uint32_t n) override { return m_sink(m_slots[slot] + at, n); }

private:
    const PointSink &m_sink;
    HarvoIO::LargeArray<PunktBeschreibung> m_memory;
    std::vector<PunktBeschreibung *> m_slots;
};

} // namespace

ReadImp::ReadImp(std::u16string_view fileName) : m_fileName(fileName), m_store(Text(fileName)) {}

void ReadImp::read() { readFile(nullptr); }

void ReadImp::readPoints(const PointSink &sink)
{
    Pieces pieces(sink);
    readFile(&pieces);
}

void ReadImp::readFile(HarvoIO::PunktSenke *sink)
{
    m_tableSize = 0;
    m_held = 0;
    m_position = 0;
    const std::string name = nativePath(m_fileName);
    const auto fail = [&](int32_t code, const std::string &why) {
        return Error(code, "\"" + name + "\" " + why);
    };
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    const int openError = errno;
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) {
        if (fd >= 0)
            ::close(fd);
        throw fail(Error::cantOpenFile, "is a folder");
    }
    if (fd < 0)
        throw fail(Error::cantOpenFile, std::string("cannot be opened: ") + std::strerror(openError));
    // The buffer owns the descriptor from here on and closes it. It holds the
    // header (the tree is read by position, or in blocks that pass it by):
    // a page, where 64 KiB took 16 page faults of a 1 million point read.
    __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::in | std::ios::binary, size_t(1) << 12);
    std::istream file(&buffer);
    DateiBinaerIn in(file, std::make_unique<StatusAnzeigeLib>(), std::make_unique<UserBreakLib>(),
                     std::make_unique<MeldungLib>());
    in.setFile(fd);
    if (in.version() > pkx::version)
        throw fail(Error::newerFile, "was written by a newer version");
    m_currentVersion = in.version() == pkx::version;
    const int r = sink ? m_store.read(in, *sink) : m_store.read(in, 0, false);
    if (r == pkxNeuer)
        throw fail(Error::newerFile, "was written by a newer version");
    if (r == pkxAbbruch && sink)
        throw fail(Error::stopped, "was not read to its end: the read was stopped");
    if (r != pkxOk)
        throw fail(Error::invalidFile, "is not a valid pkx file");
    m_tableSize = m_store.pointCount();
    m_held = sink ? 0 : m_tableSize;
}

void ReadImp::getBoundingBox(double box[6]) const
{
    const Range &r = m_store.range();
    box[0] = r.minimum.x;
    box[1] = r.minimum.y;
    box[2] = r.minimum.z;
    box[3] = r.maximum.x;
    box[4] = r.maximum.y;
    box[5] = r.maximum.z;
}

void ReadImp::getScanParameters(double &averageDistance, double &noise) const
{
    if (!m_store.hasScanParameters())
        return;
    averageDistance = m_store.averageDistance();
    noise = m_store.noise();
}

void ReadImp::getGrip(double &x, double &y, double &z, bool &hasGrip) const
{
    x = m_store.grip().x;
    y = m_store.grip().y;
    z = m_store.grip().z;
    hasGrip = m_store.hasGrip();
}

} // namespace Nubra
