#pragma once
// The hardware values of a scan resolution and quality as the user picks
// them: resolution 1/n (n one of 1, 2, 4, 5, 8, 10, 16, 20) and quality 1..4
// give the trigger subsampling (encoder steps per point), the measurement
// rate as a multiple of the base rate and the oversampling.
#include <vector>

namespace Zyv4m8p0i23502t0 {

class GuiScanModeConverter {
public:
    // `maxResolution`, `mode`: the finest resolution denominator offered and
    // the converter's mode (0: the denominator is the subsampling per base
    // step); `verticalEncoderSteps`, `pointsPerTurn`, `baseSubsample`: the
    // hardware's encoder; `baseRate`: its base measurement rate (Hz).
    GuiScanModeConverter(int maxResolution, int mode, int verticalEncoderSteps, int pointsPerTurn,
                         int baseSubsample, double baseRate);

    static bool isResolution(int denominator);
    void setResolution(int denominator) { m_resolution = denominator; }
    int resolution() const { return m_resolution; }

    // {trigger subsampling, rate factor, oversampling}; empty when the
    // resolution or quality is not offered.
    std::vector<int> getHwParametersWithXControl(int denominator, int quality) const;

private:
    int m_maxResolution, m_mode, m_encoderSteps, m_pointsPerTurn, m_baseSubsample;
    double m_baseRate;
    int m_resolution = 4;
};

} // namespace Zyv4m8p0i23502t0
