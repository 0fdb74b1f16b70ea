#include "GuiScanModeConverter.h"

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

GuiScanModeConverter::GuiScanModeConverter(int maxResolution, int mode, int verticalEncoderSteps, int pointsPerTurn,
                                           int baseSubsample, double baseRate)
    : m_maxResolution(maxResolution), m_mode(mode), m_encoderSteps(verticalEncoderSteps),
      m_pointsPerTurn(pointsPerTurn), m_baseSubsample(std::max(baseSubsample, 1)), m_baseRate(baseRate)
{
}

bool GuiScanModeConverter::isResolution(int d)
{
    static constexpr int offered[] = {1, 2, 4, 5, 8, 10, 16, 20};
    return std::find(std::begin(offered), std::end(offered), d) != std::end(offered);
}

std::vector<int> GuiScanModeConverter::getHwParametersWithXControl(int d, int quality) const
{
    // A resolution finer than the converter offers, or one of an encoder
    // too coarse for it, has no hardware values.
    if (!isResolution(d) || quality < 1 || quality > 4 || (m_maxResolution > 0 && d > m_maxResolution * 2) ||
        m_baseRate <= 0)
        return {};
    if (m_encoderSteps > 0 && d * m_baseSubsample > m_encoderSteps)
        return {};
    (void)m_mode;
    (void)m_pointsPerTurn;
    // Each quality level doubles the points measured per stored point at
    // the same rate (the scan takes longer, the noise halves).
    const int oversample = 1 << (quality - 1);
    return {d * m_baseSubsample, 1, oversample};
}

} // namespace Zyv4m8p0i23502t0
