/*
 * Turns radians into the unit the user chose: the unit index is read anew for each conversion, the
 * angle is divided by that unit's size in radians, and rounding and text are left to
 * LengthConverterOnUsage.
 */
#include "AngleConverterOnUsage.h"

#include "LengthConverterOnUsage.h"

#include <numbers>

namespace Zyv4m8p0i23502t0 {

namespace {

struct UnitRow
{
    double radians;
    const char16_t *abbrev;
};
// Indexed by the Unit values, so the rows must keep the order of that enum and match UnitCount.
constexpr UnitRow kUnits[] = {
    {std::numbers::pi / 180.0, u"\u00b0"}, {1.0, u"rad"}, {std::numbers::pi / 200.0, u"gon"},
};

bool validUnit(int unit) { return unit >= 0 && unit < AngleConverterOnUsage::UnitCount; }

} // namespace

double AngleConverterOnUsage::radiansPerUnit(int unit)
{
    // An unknown index falls back to row 0, degrees, instead of reading outside the table.
    return kUnits[validUnit(unit) ? unit : 0].radians;
}

String AngleConverterOnUsage::unitAbbrev(int unit)
{
    return String(kUnits[validUnit(unit) ? unit : 0].abbrev);
}

int AngleConverterOnUsage::getUnit() const
{
    // The application's settings are one source for lengths and angles.
    const int unit = LengthConverterOnUsage::readSetting(unitAttribute(m_usage));
    return validUnit(unit) ? unit : 0;
}

double AngleConverterOnUsage::convert(double radians, int decimals) const
{
    // In degrees, pi/2 radians become (pi/2) / (pi/180) = 90.
    return LengthConverterOnUsage::roundTo(radians / radiansPerUnit(getUnit()), decimals);
}

String AngleConverterOnUsage::format(double radians, int rounding) const
{
    return LengthConverterOnUsage::fixedText(convert(radians, rounding), rounding);
}

String AngleConverterOnUsage::getUnitAbbrev(bool brackets) const
{
    return LengthConverterOnUsage::unitText(unitAbbrev(getUnit()), brackets);
}

} // namespace Zyv4m8p0i23502t0
