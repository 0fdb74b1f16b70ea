/*
 * Unpacks packed point words and merges groups of m_factor scan lines into one thinner line.
 * append collects copies until the group is full; subsample then sizes the output, takes its
 * header from the group's middle line and asks the virtual samplePoint for each output point.
 * finish does the same for a partial group. The output line stays as it is until the next append,
 * finish or reset.
 */
#include <zylib/scan/ScanLine.h>

namespace Zyv4m8p0i23502t0 {

void packPointValue(std::uint8_t out[4], std::uint32_t word)
{
    if (word & (1u << 24)) {
        // For example, 0x0100000A has bits 1 and 3 set below bit 24: bit 1 is bit 0 of byte 1, bit
        // 3 is bit 1 of byte 0, so the bytes are 2, 1, 0, 1.
        std::uint8_t b[3] = {0, 0, 0};
        for (int k = 0; k < 8; ++k)
            for (int c = 0; c < 3; ++c)
                if (word & (1u << (3 * k + c)))
                    b[c] |= std::uint8_t(1u << k);
        out[0] = b[0];
        out[1] = b[1];
        out[2] = b[2];
        out[3] = std::uint8_t(word >> 24);
    } else {
        out[0] = std::uint8_t(word);
        out[1] = std::uint8_t(word >> 8);
        out[2] = 0;
        out[3] = 0;
    }
}

// A factor of 0 becomes 1, since the factor is used as a divisor.
LineSubsampler::LineSubsampler(std::uint64_t factor) : m_factor(std::max<std::uint64_t>(factor, 1)) {}

void LineSubsampler::reset()
{
    m_input.clear();
    if (m_output.pointCount() != 0)
        m_output.resize(0);
    m_result = {};
    m_ready = false;
}

bool LineSubsampler::append(const ScanLine &line, std::int32_t number)
{
    m_input.push_back(line);
    if (m_input.size() < m_factor) {
        if (m_input.size() == 1)
            m_output.resize(0);
        m_ready = false;
    } else {
        subsample();
    }
    m_outputNumber = std::int32_t(std::uint32_t(number) / std::uint32_t(m_factor));
    return m_ready;
}

bool LineSubsampler::finish()
{
    if (m_input.empty()) {
        reset();
        return false;
    }
    subsample();
    return m_ready;
}

void LineSubsampler::prepareOutputLine()
{
    if (m_input.empty())
        return;
    std::uint32_t p = 0;
    for (const ScanLine &l : m_input)
        p = std::max(p, l.pointCount());
    const ScanLine &middle = m_input[(m_input.size() - 1) / 2];
    // Rounded up so that a short tail still gets a point: 10 points at factor 4 give 3, the last
    // from points 8 and 9.
    const std::uint32_t n = std::uint32_t((std::uint64_t(p) + m_factor - 1) / m_factor);
    m_output.resize(n);
    // Copies only the header bytes before the point count, so the n set by resize stays.
    std::memcpy(m_output.block(), middle.block(), ScanLineLayout::PointCount);
    const auto f = std::uint32_t(m_factor);
    m_output.setLineNumber(std::int32_t(std::uint32_t(middle.lineNumber()) / f));
    m_output.setSecondLineIndex(std::int32_t(std::uint32_t(middle.secondLineIndex()) / f));
}

void LineSubsampler::subsample()
{
    prepareOutputLine();
    const std::uint32_t n = m_output.pointCount();
    std::vector<Range> ranges;
    ranges.reserve(m_input.size());
    for (const ScanLine &l : m_input)
        ranges.push_back({&l, 0, 0});
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t begin = std::uint64_t(i) * m_factor;
        for (Range &r : ranges) {
            const std::uint32_t count = r.line->pointCount();
            r.begin = std::uint32_t(std::min<std::uint64_t>(begin, count));
            r.end = std::uint32_t(std::min<std::uint64_t>(begin + m_factor, count));
        }
        m_result = samplePoint(ranges);
        m_output.setPoint(i, m_result);
    }
    // The ranges point into m_input, so it is cleared only after the last point is sampled.
    m_input.clear();
    m_ready = true;
}

ScanLinePt LineSubsampler::samplePoint(const std::vector<Range> &ranges)
{
    // Line order comes before point order: a later line counts only if the earlier ones measured
    // nothing here.
    for (const Range &r : ranges)
        for (std::uint32_t k = r.begin; k < r.end; ++k)
            if (const ScanLinePt p = r.line->point(k); p.distance > 0)
                return p;
    return {};
}

ScanLinePt LineMeanSubsampler::samplePoint(const std::vector<Range> &ranges)
{
    std::int64_t distance = 0, intensity = 0, n = 0;
    for (const Range &r : ranges)
        for (std::uint32_t k = r.begin; k < r.end; ++k)
            if (const ScanLinePt p = r.line->point(k); p.distance > 0) {
                distance += p.distance;
                intensity += p.intensity;
                ++n;
            }
    if (n == 0)
        return {};
    // Adding n / 2 rounds to nearest: distances 10 and 11 give 22 / 2 = 11.
    return ScanLinePt {std::int32_t((distance + n / 2) / n), std::uint16_t((intensity + n / 2) / n)};
}

} // namespace Zyv4m8p0i23502t0
