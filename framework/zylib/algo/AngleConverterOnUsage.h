#pragma once
// Angles between radians (how the model and the viewers hold them) and the
// unit the user chose for a usage: 1 display angles. The chosen unit is an
// index into the angle units (0 degrees, 1 radians, 2 gon) kept in the
// application's attribute 115, read through the same source as the length
// units at every call; without an application (or with an unknown index)
// angles are shown in degrees.
#include <zybase/String.h>

namespace Zyv4m8p0i23502t0 {

class AngleConverterOnUsage
{
public:
    enum Usage { Display = 1 };
    enum Unit { Degree = 0, Radian, Gon, UnitCount };

    explicit AngleConverterOnUsage(int usage = Display) : m_usage(usage) {}

    int getUsage() const { return m_usage; }
    int getUnit() const;
    // Radians to the chosen unit, rounded to `decimals` places (negative:
    // not rounded).
    double convert(double radians, int decimals = -1) const;
    // Radians as the status texts show them: the chosen unit with exactly
    // `rounding` decimals, no unit.
    String format(double radians, int rounding) const;
    // The chosen unit's abbreviation ("°", "rad", "gon"), or in brackets.
    String getUnitAbbrev(bool brackets) const;

    static double radiansPerUnit(int unit);
    static String unitAbbrev(int unit);
    // The application attribute holding the unit of a usage (0 for none).
    static int unitAttribute(int usage) { return usage == Display ? 115 : 0; }

private:
    int m_usage;
};

} // namespace Zyv4m8p0i23502t0
