#pragma once
// Scan lines as the scanner sends them: one heap block per line, a 72-byte
// header followed by the points, read from the channel exactly as it
// arrives (the block is a wire format, little-endian):
//
//   0 i32 line number | 4 pad | 8 f64 first horizontal value | 16 f64 second
//   horizontal value | 24 i32 second line index | 28 pad | 32 f64 row start
//   angle | 40 f64 row end angle | 48 20 bytes column data | 68 u32 point
//   count | 72 points
//
// The block has room for at least one point and the one-point block is
// padded to a multiple of 8 bytes: 80 + 6 (n - 1) bytes for ScanLinePt,
// 96 + 18 (n - 1) for RawScanLinePt. Points at or beyond the count are not
// there: reads give a zero point, writes are dropped.
#include <zylib/scan/ScanLineDesc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Zyv4m8p0i23502t0 {

#pragma pack(push, 1)
// Distance in 0.1 mm (<= 0: no measurement) and intensity.
struct ScanLinePt {
    std::int32_t distance = 0;
    std::uint16_t intensity = 0;
};
// The scanner's raw measurement of one point, little-endian: distance
// (int32, 0.1 mm) at 0, reflectance (uint16) at 4, the five phase words
// (uint16) at 6..15, two bytes nobody reads at 16.
struct RawScanLinePt {
    static constexpr int Phases = 5;
    std::uint8_t bytes[18] = {};

    std::int32_t distance() const { return std::int32_t(u16(0) | std::uint32_t(u16(2)) << 16); }
    std::uint16_t reflectance() const { return u16(4); }
    // Phase word j (0..4); 0 for another j.
    std::uint16_t phase(int j) const { return j >= 0 && j < Phases ? u16(6 + 2 * j) : 0; }
    void setDistance(std::int32_t d)
    {
        setU16(0, std::uint16_t(std::uint32_t(d) & 0xFFFF));
        setU16(2, std::uint16_t(std::uint32_t(d) >> 16));
    }
    void setReflectance(std::uint16_t v) { setU16(4, v); }
    void setPhase(int j, std::uint16_t v)
    {
        if (j >= 0 && j < Phases)
            setU16(6 + 2 * j, v);
    }

private:
    std::uint16_t u16(int at) const { return std::uint16_t(bytes[at] | bytes[at + 1] << 8); }
    void setU16(int at, std::uint16_t v)
    {
        bytes[at] = std::uint8_t(v & 0xFF);
        bytes[at + 1] = std::uint8_t(v >> 8);
    }
};
#pragma pack(pop)
static_assert(sizeof(ScanLinePt) == 6 && sizeof(RawScanLinePt) == 18);

namespace ScanLineLayout {
constexpr std::size_t LineNumber = 0, Horizontal1 = 8, Horizontal2 = 16, SecondLineIndex = 24, RowStart = 32,
                      RowEnd = 40, ColumnData = 48, ColumnDataSize = 20, PointCount = 68, Header = 72;
}

template <class Pt> class ScanLineBase {
public:
    static constexpr std::size_t PointSize = sizeof(Pt);
    // Bytes of the block for n points.
    static constexpr std::size_t blockSize(std::uint32_t n)
    {
        const std::size_t first = (ScanLineLayout::Header + PointSize + 7) & ~std::size_t(7);
        return first + PointSize * (std::size_t(std::max<std::uint32_t>(n, 1)) - 1);
    }
    // The most points a block of `bytes` holds whole.
    static constexpr std::uint32_t pointsFitting(std::size_t bytes)
    {
        if (bytes <= blockSize(1))
            return 1;
        return std::uint32_t(std::min<std::size_t>(1 + (bytes - blockSize(1)) / PointSize, 0xFFFFFFFFu));
    }

    // A one-point block, every header field 0 and the point count 1.
    ScanLineBase() : m_block(blockSize(1), 0) { setU32(ScanLineLayout::PointCount, 1); }
    virtual ~ScanLineBase() = default;
    ScanLineBase(const ScanLineBase &o) = default;
    ScanLineBase &operator=(const ScanLineBase &o)
    {
        assign(o);
        return *this;
    }

    // The line becomes a copy of the other's block (header and points); the
    // block is reused when the point counts agree.
    void assign(const ScanLineBase &o)
    {
        if (this == &o)
            return;
        if (m_block.size() != o.m_block.size())
            m_block.assign(o.m_block.size(), 0);
        std::memcpy(m_block.data(), o.m_block.data(), o.m_block.size());
    }
    // A block for n points; the header stays, the points are zero.
    void resize(std::uint32_t n)
    {
        if (n == pointCount())
            return;
        std::vector<std::uint8_t> b(blockSize(n), 0);
        std::memcpy(b.data(), m_block.data(), ScanLineLayout::Header);
        m_block.swap(b);
        setU32(ScanLineLayout::PointCount, n);
    }

    // The line becomes a block for n points taken from `bytes` (up to the
    // block's size; a shorter block is padded with zeros), its point count
    // n whatever the bytes say (0 keeps the room of one). The storage is
    // reused: a line received over and over costs no allocation.
    void assignBlock(std::uint32_t n, const std::uint8_t *bytes, std::size_t count)
    {
        const std::size_t size = blockSize(n);
        m_block.resize(size);
        const std::size_t take = bytes ? std::min(count, size) : 0;
        if (take)
            std::memcpy(m_block.data(), bytes, take);
        if (take < size)
            std::memset(m_block.data() + take, 0, size - take);
        setU32(ScanLineLayout::PointCount, n);
    }

    std::uint8_t *block() { return m_block.data(); }
    const std::uint8_t *block() const { return m_block.data(); }
    std::size_t blockBytes() const { return m_block.size(); }
    // Bytes the line holds in memory (its block may have had room for more points).
    std::size_t heldBytes() const { return m_block.capacity(); }
    // The line gives its memory back and becomes a one-point line (header 0).
    void release()
    {
        std::vector<std::uint8_t>(blockSize(1), 0).swap(m_block);
        setU32(ScanLineLayout::PointCount, 1);
    }

    std::uint32_t pointCount() const { return getU32(ScanLineLayout::PointCount); }
    std::int32_t lineNumber() const { return std::int32_t(getU32(ScanLineLayout::LineNumber)); }
    void setLineNumber(std::int32_t n) { setU32(ScanLineLayout::LineNumber, std::uint32_t(n)); }
    std::int32_t secondLineIndex() const { return std::int32_t(getU32(ScanLineLayout::SecondLineIndex)); }
    void setSecondLineIndex(std::int32_t n) { setU32(ScanLineLayout::SecondLineIndex, std::uint32_t(n)); }
    double horizontal1() const { return getF64(ScanLineLayout::Horizontal1); }
    double horizontal2() const { return getF64(ScanLineLayout::Horizontal2); }
    double rowStartAngle() const { return getF64(ScanLineLayout::RowStart); }
    double rowEndAngle() const { return getF64(ScanLineLayout::RowEnd); }
    void setHorizontal(double a, double b)
    {
        setF64(ScanLineLayout::Horizontal1, a);
        setF64(ScanLineLayout::Horizontal2, b);
    }
    void setRowAngles(double a, double b)
    {
        setF64(ScanLineLayout::RowStart, a);
        setF64(ScanLineLayout::RowEnd, b);
    }
    // Raw lines carry the five reference phases (int32) in the column data.
    std::int32_t referencePhase(int j) const
    {
        return j >= 0 && j < 5 ? std::int32_t(getU32(ScanLineLayout::ColumnData + 4 * std::size_t(j))) : 0;
    }
    void setReferencePhase(int j, std::int32_t v)
    {
        if (j >= 0 && j < 5)
            setU32(ScanLineLayout::ColumnData + 4 * std::size_t(j), std::uint32_t(v));
    }
    const std::uint8_t *columnData() const { return m_block.data() + ScanLineLayout::ColumnData; }
    std::uint8_t *columnData() { return m_block.data() + ScanLineLayout::ColumnData; }

    // Point i, or a zero point when i is not below the count.
    Pt point(std::uint32_t i) const
    {
        Pt p {};
        if (i < pointCount())
            std::memcpy(&p, m_block.data() + ScanLineLayout::Header + PointSize * i, PointSize);
        return p;
    }
    // Dropped when i is not below the count.
    void setPoint(std::uint32_t i, const Pt &p)
    {
        if (i < pointCount())
            std::memcpy(m_block.data() + ScanLineLayout::Header + PointSize * i, &p, PointSize);
    }

protected:
    std::uint32_t getU32(std::size_t off) const
    {
        std::uint32_t v;
        std::memcpy(&v, m_block.data() + off, 4);
        return v;
    }
    void setU32(std::size_t off, std::uint32_t v) { std::memcpy(m_block.data() + off, &v, 4); }
    double getF64(std::size_t off) const
    {
        double v;
        std::memcpy(&v, m_block.data() + off, 8);
        return v;
    }
    void setF64(std::size_t off, double v) { std::memcpy(m_block.data() + off, &v, 8); }

    std::vector<std::uint8_t> m_block;
};

// A raw line with one value of its users' own (not part of the block, not
// copied by assignment).
template <class Pt> class ScanLineBase2 : public ScanLineBase<Pt> {
public:
    ScanLineBase2() = default;
    ScanLineBase2(const ScanLineBase2 &o) : ScanLineBase<Pt>(o) {}
    ScanLineBase2 &operator=(const ScanLineBase2 &o)
    {
        this->assign(o);
        return *this;
    }
    std::int32_t userValue = 0;
};

using ScanLine = ScanLineBase<ScanLinePt>;
using RawScanLine = ScanLineBase2<RawScanLinePt>;

// The read and write view of a line that the scan-file writer takes.
class ScanLineDesc1 : public ScanLineDesc {
public:
    explicit ScanLineDesc1(ScanLine &line) : m_line(line) {}
    std::int32_t pointDistance(std::uint32_t i) const override { return m_line.point(i).distance; }
    std::uint16_t pointIntensity(std::uint32_t i) const override { return m_line.point(i).intensity; }
    std::int32_t lineNumber() const override { return m_line.lineNumber(); }
    double firstHorizontal() const override { return m_line.horizontal1(); }
    double secondHorizontal() const override { return m_line.horizontal2(); }
    double rowStartAngle() const override { return m_line.rowStartAngle(); }
    double rowEndAngle() const override { return m_line.rowEndAngle(); }
    std::uint32_t pointCount() const override { return m_line.pointCount(); }
    std::int32_t secondLineIndex() const override { return m_line.secondLineIndex(); }
    const unsigned char *columnData() const override { return m_line.columnData(); }
    void copyPoints(std::int32_t *distance, std::uint16_t *intensity) const override
    {
        const std::uint32_t n = m_line.pointCount();
        const std::uint8_t *p = m_line.block() + ScanLineLayout::Header;
        for (std::uint32_t i = 0; i < n; ++i, p += sizeof(ScanLinePt)) {
            std::memcpy(distance + i, p, 4);
            std::memcpy(intensity + i, p + 4, 2);
        }
    }
    ScanLinePt point(std::uint32_t i) const { return m_line.point(i); }
    void setPointDistance(std::uint32_t i, std::int32_t v) override
    {
        ScanLinePt p = m_line.point(i);
        p.distance = v;
        m_line.setPoint(i, p);
    }
    void setPointIntensity(std::uint32_t i, std::uint32_t v) override
    {
        ScanLinePt p = m_line.point(i);
        p.intensity = std::uint16_t(v);
        m_line.setPoint(i, p);
    }

private:
    ScanLine &m_line;
};

// The four value bytes of a scan point from a 32-bit word: with bit 24 set
// the low 24 bits hold three 8-bit channels interleaved bit by bit (bit 3k
// of the word is bit k of byte 0, 3k+1 of byte 1, 3k+2 of byte 2) and byte 3
// is the word >> 24; otherwise bytes 0 and 1 are the low 16 bits.
void packPointValue(std::uint8_t out[4], std::uint32_t word);

// Merges f consecutive lines (and f consecutive points of them) into one
// line when the scanner oversamples.
class LineProcess {
public:
    virtual ~LineProcess() = default;
    virtual void reset() { m_ready = false; }
    // Takes a line; true when an output line is ready.
    virtual bool append(const ScanLine &line, std::int32_t number) = 0;
    // Flushes what was collected; true when an output line is ready.
    virtual bool finish() = 0;
    virtual const ScanLine &outputLine() const = 0;
    virtual std::int32_t outputLineNumber() const = 0;
    bool isReady() const { return m_ready; }

protected:
    bool m_ready = false;
};

class LineSubsampler : public LineProcess {
public:
    explicit LineSubsampler(std::uint64_t factor);
    void reset() override;
    bool append(const ScanLine &line, std::int32_t number) override;
    bool finish() override;
    const ScanLine &outputLine() const override { return m_output; }
    std::int32_t outputLineNumber() const override { return m_outputNumber; }
    std::uint64_t factor() const { return m_factor; }

protected:
    struct Range {
        const ScanLine *line;
        std::uint32_t begin, end;
    };
    // One output point from one range per input line: here the first
    // measured point of the ranges.
    virtual ScanLinePt samplePoint(const std::vector<Range> &ranges);

private:
    void prepareOutputLine();
    void subsample();

    std::vector<ScanLine> m_input;
    ScanLine m_output;
    ScanLinePt m_result {};
    std::uint64_t m_factor;
    std::int32_t m_outputNumber = 0;
};

// The mean of the measured points (distance > 0) of the ranges; a zero
// point when none is measured.
class LineMeanSubsampler : public LineSubsampler {
public:
    using LineSubsampler::LineSubsampler;

protected:
    ScanLinePt samplePoint(const std::vector<Range> &ranges) override;
};

} // namespace Zyv4m8p0i23502t0
