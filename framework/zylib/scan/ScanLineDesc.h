#pragma once
// A read (and write) view of one scan line as the recording hands it to the
// scan-file writer. Distances are in 0.1 mm (<= 0: no measurement).
#include <cstdint>

namespace Zyv4m8p0i23502t0 {

class ScanLineDescConst {
public:
    virtual ~ScanLineDescConst() = default;
    virtual std::int32_t pointDistance(std::uint32_t index) const = 0;
    virtual std::uint16_t pointIntensity(std::uint32_t index) const = 0;
    virtual std::int32_t lineNumber() const = 0;
    virtual double firstHorizontal() const = 0;
    virtual double secondHorizontal() const = 0;
    virtual double rowStartAngle() const = 0;
    virtual double rowEndAngle() const = 0;
    virtual std::uint32_t pointCount() const = 0;
    virtual std::int32_t secondLineIndex() const = 0;
    // The 20 bytes of the scanner's column record.
    virtual const unsigned char *columnData() const = 0;
    // Points [0, pointCount()) into two arrays of that size; a line that
    // keeps its points together copies them in one pass.
    virtual void copyPoints(std::int32_t *distance, std::uint16_t *intensity) const
    {
        const std::uint32_t n = pointCount();
        for (std::uint32_t i = 0; i < n; ++i) {
            distance[i] = pointDistance(i);
            intensity[i] = pointIntensity(i);
        }
    }
};

class ScanLineDesc : public ScanLineDescConst {
public:
    virtual void setPointDistance(std::uint32_t index, std::int32_t value) = 0;
    virtual void setPointIntensity(std::uint32_t index, std::uint32_t value) = 0; // kept as 16 bits
};

} // namespace Zyv4m8p0i23502t0
