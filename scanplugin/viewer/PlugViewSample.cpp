/*
 * Gathers running statistics of distance, reflectance and phase distances over a window of points,
 * line after line. The accumulator picks the points of each line, calibrates them and passes them
 * to the record, which either averages a point in or books it as a miss in a parallel set of
 * statistics. Too many misses clear the record, and the next point starts a new run. The range
 * definition has to be set before points arrive, because phase unwrapping and jump detection
 * depend on it. Readers get copies taken under the accumulator's mutex, and only a copy is ever
 * finished.
 */
#include "PlugViewSample.h"

#include <cmath>

namespace Zyv4m8p0i23502t0 {

namespace {
// One ambiguity range towards `mean` when `o` lies more than half a range off.
double unwrapTowards(double mean, double o, double q)
{
    // A phase repeats after q, so values either side of the wrap belong together: with q = 10 and
    // a mean of 9.8, a reading of 0.3 becomes 10.3. The result may lie outside [0, q).
    if (std::abs(mean - o) > q * 0.5)
        return mean >= o ? o + q : o - q;
    return o;
}

// Sample deviation from the running sums, which needs n of at least 2. Values 1 and 3 give
// sqrt((10 - 2 * 4) / 1), about 1.41.
double deviation(double sumSquares, double mean, int n)
{
    return std::sqrt((sumSquares - n * mean * mean) / (n - 1));
}

// Shifts by one range at most, so v must lie less than one range outside [0, q).
double wrapInto(double v, double q)
{
    if (v < 0)
        return v + q;
    if (v >= q)
        return v - q;
    return v;
}
} // namespace

bool PlugViewSample::ConsistancyCheck::isConsistant(double value, double tolerance) const
{
    if (count == 0)
        return false;
    return std::abs(sum / double(count) - value) < 4 * tolerance;
}

// A count of 0 is what makes the next add() seed a new run through start().
void PlugViewSample::reset()
{
    count = 0;
    meanDistance = sqDistance = sdDistance = 0;
    meanPhase = sqPhase = sdPhase = Five {};
    meanReflectance = sqReflectance = sdReflectance = 0;
    missCount = 0;
    missMeanDistance = missSqDistance = missSdDistance = 0;
    missMeanPhase = missSqPhase = missSdPhase = Five {};
    missMeanReflectance = missSqReflectance = missSdReflectance = 0;
    jumps = {};
    consistency = {};
}

void PlugViewSample::setRangeDefinition(const Five &f1, const Five &f2, const Five &a, const Five &b)
{
    frequencies1 = f1;
    frequencies2 = f2;
    factorsA = a;
    factorsB = b;
    for (size_t j = 0; j < 5; ++j) {
        // Half a wavelength, since the light travels out and back: 10 MHz gives about 14.99 m. The
        // first set unwraps phases, the second classifies jumps.
        ranges1[j] = lightSpeed / f1[j] * 0.5;
        ranges2[j] = lightSpeed / f2[j] * 0.5;
    }
}

double PlugViewSample::phaseDistance(const RawScanLinePt &p, int j) const
{
    return p.phase(j) * factorsB[size_t(j)] * 1e-4;
}

// Seeds the sums and means with the first point, which is taken without a miss check because there
// is no mean to compare it with. The miss statistics are not touched here, so reset() has to come
// first.
void PlugViewSample::start(const RawScanLinePt &p, double r, const Five &ph, double a, double b)
{
    consistency.sum = r;
    consistency.count = 1;
    meanDistance = r;
    sqDistance = r * r;
    for (size_t j = 0; j < 5; ++j) {
        meanPhase[j] = ph[j];
        sqPhase[j] = ph[j] * ph[j];
    }
    meanCalibratedDistance = a;
    meanCalibratedReflectance = b;
    count = 1;
    jumps = {};
    meanReflectance = p.reflectance();
    sqReflectance = meanReflectance * meanReflectance;
}

bool PlugViewSample::add(const RawScanLinePt &p, double a, double b)
{
    const double r = p.distance() * 1e-4;
    Five ph;
    for (int j = 0; j < 5; ++j)
        ph[size_t(j)] = phaseDistance(p, j);
    const double e = p.reflectance();
    if (count == 0) {
        reset();
        start(p, r, ph, a, b);
        return true;
    }
    // Covers the first five points of a run, misses included, because it comes before the miss
    // check.
    if (consistency.count < 5) {
        consistency.sum += r;
        ++consistency.count;
    }
    double delta = std::abs(meanDistance - r);
    if (delta >= MissLimit && checksEnabled) {
        const int m = missCount;
        missSqDistance += r * r;
        missMeanDistance = (m * missMeanDistance + r) / (m + 1);
        for (size_t j = 0; j < 5; ++j) {
            // The first miss is unwrapped against a mean of 0, so with a range of 15 a phase of 12
            // is stored as -3; finish() brings the mean back to 12.
            const double o = unwrapTowards(missMeanPhase[j], ph[j], ranges1[j]);
            missSqPhase[j] += o * o;
            missMeanPhase[j] = (m * missMeanPhase[j] + o) / (m + 1);
        }
        missSqReflectance += e * e;
        missMeanReflectance = (m * missMeanReflectance + e) / (m + 1);
        missCount = m + 1;
        // Whole multiples of the ambiguity ranges are jumps.
        const double q = ranges2[0];
        double g = std::fmod(delta, q);
        // Folds the remainder to the nearest multiple, so that a distance just short of a whole
        // range also counts as close to it.
        if (g > q * 0.5)
            g -= q;
        if (std::abs(g) < MissLimit) {
            // Takes out the ranges from the last to the first, counting each at most once. With
            // ranges 10, 40 and 160, a delta of 50.04 skips 160, counts 40 and leaves 10.04, then
            // counts 10 and leaves 0.04.
            for (int k = 2; k >= 0; --k) {
                const double range = ranges2[size_t(k)];
                if (delta > range * 0.5) {
                    ++jumps[size_t(k)];
                    delta = std::abs(delta - std::round(delta / range) * range);
                }
            }
        }
        // With one accepted point the twelfth miss ends the run. That point is dropped, not used
        // to seed the next run.
        if (count + 10 < missCount) {
            reset();
            return false;
        }
        return true;
    }
    const int n = count;
    sqDistance += r * r;
    meanDistance = (n * meanDistance + r) / (n + 1);
    for (size_t j = 0; j < 5; ++j) {
        // The unwrapped value goes into both the squares and the mean; mixing it with the raw
        // phase would spoil the deviation.
        const double o = unwrapTowards(meanPhase[j], ph[j], ranges1[j]);
        sqPhase[j] += o * o;
        meanPhase[j] = (n * meanPhase[j] + o) / (n + 1);
    }
    sqReflectance += e * e;
    meanReflectance = (n * meanReflectance + e) / (n + 1);
    count = n + 1;
    meanCalibratedDistance = (n * meanCalibratedDistance + a) / (n + 1);
    meanCalibratedReflectance = (n * meanCalibratedReflectance + b) / (n + 1);
    return true;
}

// Meant for a copy: wrapping the phase means of a running record would put them out of step with
// its sums of squares.
void PlugViewSample::finish()
{
    if (count > 1) {
        sdDistance = deviation(sqDistance, meanDistance, count);
        // Rounding can leave the squares of nearly equal phases at or below n times the squared
        // mean, so the deviation is then 0 instead of the root of a negative number.
        for (size_t j = 0; j < 5; ++j)
            sdPhase[j] = sqPhase[j] > count * meanPhase[j] * meanPhase[j] ? deviation(sqPhase[j], meanPhase[j], count)
                                                                           : 0.0;
        sdReflectance = deviation(sqReflectance, meanReflectance, count);
    }
    if (missCount > 1) {
        missSdDistance = deviation(missSqDistance, missMeanDistance, missCount);
        for (size_t j = 0; j < 5; ++j)
            missSdPhase[j] = missSqPhase[j] > missCount * missMeanPhase[j] * missMeanPhase[j]
                                 ? deviation(missSqPhase[j], missMeanPhase[j], missCount)
                                 : 0.0;
        missSdReflectance = deviation(missSqReflectance, missMeanReflectance, missCount);
    }
    // Wrapping comes after the deviations, which need the means on the same unwrapped scale as the
    // sums.
    for (size_t j = 0; j < 5; ++j) {
        meanPhase[j] = wrapInto(meanPhase[j], ranges1[j]);
        missMeanPhase[j] = wrapInto(missMeanPhase[j], ranges1[j]);
    }
}

// ---------------------------------------------------------------- accumulator

SampleAccumulator::SampleAccumulator()
{
    m_sample.reset();
}

// Holds the lock for the whole pass, log calls included, so no setting changes between two points
// of one line.
void SampleAccumulator::accumulate(const RawScanLine &line, const Calibration &calibration, SampleLog *log)
{
    std::lock_guard lock(m_mutex);
    const long long n = line.pointCount();
    // A run with a requested count begins here: the reference phases come from the line on which
    // the record is still empty.
    if (m_sample.count == 0 && m_requested > 0) {
        for (int j = 0; j < 5; ++j)
            m_sample.referencePhases[size_t(j)] = line.referencePhase(j);
        if (log && log->isLogging())
            log->openSampleLog();
    }
    // A mask below 1 would divide by zero: every index is a multiple of 1.
    const long long mask = m_mask > 0 ? m_mask : 1;
    // Integer halving makes widths 4 and 5 both cover five points, and width 0 just the index
    // itself. With index 100, width 10 and mask 4, points 96, 100 and 104 are taken.
    const long long half = m_width / 2;
    for (long long i = m_index - half; i <= m_index + half; ++i) {
        if (!(i > 0 && i < n) || i % mask != 0)
            continue;
        // -1 means no limit and 0 takes nothing. The test precedes the add, so when the window's
        // last point completes the count, the log is closed on the next pass. Misses do not count
        // towards the request.
        if (m_requested != -1 && m_sample.count >= m_requested) {
            if (log && log->isLogging()) {
                log->endSampleLog();
                log->setLogging(false);
            }
            return;
        }
        const RawScanLinePt p = line.point(std::uint32_t(i));
        double d = p.distance() * 1e-4;
        double e = p.reflectance();
        if (calibration) {
            // Only the calibrated means use d and e; add() reads the raw values from p again.
            e = std::round(e);
            calibration(d, e);
        }
        // A miss also returns true and is written as a row. After an abort the log is restarted,
        // ready for the new run.
        if (m_sample.add(p, d, e)) {
            if (log)
                log->writeSampleRow(p);
        } else if (log && log->isLogging()) {
            log->abortSampleLog();
            log->openSampleLog();
        }
    }
}

void SampleAccumulator::resetSample()
{
    std::lock_guard lock(m_mutex);
    m_sample.reset();
}

int SampleAccumulator::getSampleIndex() const
{
    std::lock_guard lock(m_mutex);
    return m_index;
}

void SampleAccumulator::setSampleIndex(int index)
{
    std::lock_guard lock(m_mutex);
    m_index = index;
    // Resets the record directly, since resetSample() would lock the same non-recursive mutex
    // again. Doing both under one lock keeps points of the old position out of the new sample.
    m_sample.reset();
}

int SampleAccumulator::getSampleWidth() const
{
    std::lock_guard lock(m_mutex);
    return m_width;
}

void SampleAccumulator::setSampleWidth(int width)
{
    std::lock_guard lock(m_mutex);
    // Unlike a new index, a new width keeps the running sample, which then holds points of both
    // windows.
    m_width = width;
}

int SampleAccumulator::getSampleMask() const
{
    std::lock_guard lock(m_mutex);
    return m_mask;
}

void SampleAccumulator::setSampleMask(int mask)
{
    std::lock_guard lock(m_mutex);
    m_mask = mask;
}

int SampleAccumulator::getRequestedSampleCnt() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

void SampleAccumulator::setRequestedSampleCnt(int count)
{
    std::lock_guard lock(m_mutex);
    m_requested = count;
}

void SampleAccumulator::setEnableSampleChecks(bool on)
{
    std::lock_guard lock(m_mutex);
    // Takes effect from the next point; with checks off, a point far from the mean is averaged in
    // like the others.
    m_sample.checksEnabled = on ? 1 : 0;
}

int SampleAccumulator::getNewestReflection() const
{
    std::lock_guard lock(m_mutex);
    return m_newestReflection;
}

void SampleAccumulator::setNewestReflection(int reflection)
{
    std::lock_guard lock(m_mutex);
    m_newestReflection = reflection;
}

PlugViewSample SampleAccumulator::getSample() const
{
    // The copy is made under the lock and finished outside it, so the running record stays
    // unwrapped and the lock is held briefly.
    PlugViewSample copy = getRawSample();
    copy.finish();
    return copy;
}

PlugViewSample SampleAccumulator::getRawSample() const
{
    std::lock_guard lock(m_mutex);
    return m_sample;
}

double SampleAccumulator::getSampleDistance() const
{
    std::lock_guard lock(m_mutex);
    // The raw running mean, not the calibrated one; 0 after a reset.
    return m_sample.meanDistance;
}

double SampleAccumulator::getSampleReflection() const
{
    std::lock_guard lock(m_mutex);
    return m_sample.meanReflectance;
}

int SampleAccumulator::getSampleCnt() const
{
    std::lock_guard lock(m_mutex);
    return m_sample.count;
}

void SampleAccumulator::setRangeDefinition(int phases, const PlugViewSample::Five &f1, const PlugViewSample::Five &f2,
                                           const PlugViewSample::Five &a, const PlugViewSample::Five &b)
{
    std::lock_guard lock(m_mutex);
    m_sample.phases = phases;
    // Keeps the running statistics, so sums already gathered stay as computed with the previous
    // ranges and factors.
    m_sample.setRangeDefinition(f1, f2, a, b);
}

void SampleAccumulator::setPhases(int phases)
{
    std::lock_guard lock(m_mutex);
    m_sample.phases = phases;
}

void SampleAccumulator::placeOnFirstLine(std::uint32_t points)
{
    std::lock_guard lock(m_mutex);
    // Index 0 stands for not yet placed, and a later line leaves a chosen index alone. For 6400
    // points the index becomes 3200 and the width 6200, which covers points 100 to 6300.
    if (m_index != 0)
        return;
    m_index = int(points / 2);
    if (points / 2 >= 3200)
        m_width = 6200;
}

} // namespace Zyv4m8p0i23502t0
