#pragma once
// The raw-data viewer's sample: statistics of the distance, reflectance and
// five phase distances of the points in a small window of each raw line the
// viewer takes. A point whose raw distance is 0.1 m or more off the running
// mean is a miss (its phases are unwrapped and its jump classified); eleven
// more misses than accepted points abort the run. SampleAccumulator owns the
// record with the window settings behind one mutex: the notification path
// adds, the user-interface thread and the log workers reset and copy.
#include <zylib/scan/ScanLine.h>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

class PlugViewSample {
public:
    static constexpr double LightSpeed = 299792458.0;
    static constexpr double MissLimit = 0.1; // metres
    using Five = std::array<double, 5>;

    struct ConsistancyCheck {
        std::uint64_t count = 0;
        double sum = 0;
        // abs(mean - value) < 4 x tolerance; false before any value.
        bool isConsistant(double value, double tolerance) const;
    };

    double lightSpeed = LightSpeed;
    std::int32_t phases = 3;
    Five factorsA {};
    Five factorsB {}; // metres = phase word x factor x 1e-4
    Five ranges1 {};  // c / f1 x 0.5
    Five ranges2 {};  // c / f2 x 0.5
    ConsistancyCheck consistency;
    std::int32_t checksEnabled = 1;
    Five frequencies1 {}, frequencies2 {};
    std::int32_t count = 0;
    double meanDistance = 0, sqDistance = 0, sdDistance = 0;
    Five meanPhase {}, sqPhase {}, sdPhase {};
    double meanReflectance = 0, sqReflectance = 0, sdReflectance = 0;
    std::int32_t missCount = 0;
    double missMeanDistance = 0, missSqDistance = 0, missSdDistance = 0;
    Five missMeanPhase {}, missSqPhase {}, missSdPhase {};
    double missMeanReflectance = 0, missSqReflectance = 0, missSdReflectance = 0;
    std::array<std::int32_t, 3> jumps {};
    double meanCalibratedDistance = 0, meanCalibratedReflectance = 0;
    std::array<std::int32_t, 5> referencePhases {};

    // The run's statistics back to 0; settings, ranges, calibrated means and
    // reference phases stay.
    void reset();
    // Frequencies (Hz) and phase factors; the ambiguity ranges follow.
    void setRangeDefinition(const Five &f1, const Five &f2, const Five &a, const Five &b);
    // Phase word j of `p` in metres (factor set B).
    double phaseDistance(const RawScanLinePt &p, int j) const;
    // Adds point `p` with its calibrated distance and reflectance; false
    // when the run was aborted (the record is reset).
    bool add(const RawScanLinePt &p, double calibratedDistance, double calibratedReflectance);
    // Standard deviations, and the phase means brought into [0, q).
    void finish();

private:
    void start(const RawScanLinePt &p, double r, const Five &ph, double a, double b);
};

// Where a sample run's log goes (the sample-log file). The accumulator calls
// it with the record's lock held: it must not call back into the accumulator.
class SampleLog {
public:
    virtual ~SampleLog() = default;
    virtual bool isLogging() const = 0;
    virtual void setLogging(bool on) = 0;
    virtual void openSampleLog() = 0;
    virtual void endSampleLog() = 0;
    virtual void abortSampleLog() = 0;
    virtual void writeSampleRow(const RawScanLinePt &p) = 0;
};

class SampleAccumulator {
public:
    // Converts a raw distance (m) and reflectance in place (the distance
    // calibration); empty: none.
    using Calibration = std::function<void(double &distance, double &reflectance)>;

    SampleAccumulator();

    // The pass over `line`: points index - width/2 .. index + width/2 with
    // 0 < i < N that are multiples of the mask (a mask below 1 counts as 1).
    void accumulate(const RawScanLine &line, const Calibration &calibration = {}, SampleLog *log = nullptr);

    void resetSample();
    int getSampleIndex() const;
    // Writing the index also resets the sample.
    void setSampleIndex(int index);
    int getSampleWidth() const;
    void setSampleWidth(int width);
    int getSampleMask() const;
    void setSampleMask(int mask);
    int getRequestedSampleCnt() const;
    void setRequestedSampleCnt(int count);
    void setEnableSampleChecks(bool on);
    int getNewestReflection() const;
    void setNewestReflection(int reflection);
    // A finished copy of the record.
    PlugViewSample getSample() const;
    // The running record as it stands (not finished).
    PlugViewSample getRawSample() const;
    double getSampleDistance() const;
    double getSampleReflection() const;
    int getSampleCnt() const;
    // Copies the view's phase count and range definition into the record.
    void setRangeDefinition(int phases, const PlugViewSample::Five &f1, const PlugViewSample::Five &f2,
                            const PlugViewSample::Five &a, const PlugViewSample::Five &b);
    void setPhases(int phases);
    // The first line's rule: index 0 becomes N / 2 (and the width 6200 when
    // N / 2 is at least 3200).
    void placeOnFirstLine(std::uint32_t points);

private:
    mutable std::mutex m_mutex;
    int m_index = 0;
    int m_width = 0;
    int m_mask = 1;
    int m_requested = -1;
    int m_newestReflection = 0;
    PlugViewSample m_sample;
};

} // namespace Zyv4m8p0i23502t0
