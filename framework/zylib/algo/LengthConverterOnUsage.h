#pragma once
// Lengths between metres (how the model and the records hold them) and the
// unit the user chose for a usage: 1 display lengths, 2 small sizes,
// 3 import, 4 export. The chosen unit is an index into the length units
// (0 m, 1 cm, 2 mm, 3 yd, 4 ft, 5 in) kept in the application's attributes
// 113, 114, 116 and 117; it is read at every call, so a converter held by a
// page follows a change of the setting. Without an application the unit is
// metres.
#include <zybase/String.h>

#include <functional>

namespace Zyv4m8p0i23502t0 {

class LengthConverterOnUsage
{
public:
    enum Usage { Display = 1, SmallSizes = 2, Import = 3, Export = 4 };
    enum Unit { Metre = 0, Centimetre, Millimetre, Yard, Foot, Inch, UnitCount };

    explicit LengthConverterOnUsage(int usage = Display) : m_usage(usage) {}

    int getUsage() const { return m_usage; }
    // The unit index now chosen for the usage (0 for an unknown index).
    int getUnit() const;

    // Metres to the chosen unit, rounded to `decimals` places (negative: not
    // rounded).
    double convert(double metres, int decimals = -1) const;
    // convert() as the text shown in a field: fixed notation with at most
    // `decimals` places, no trailing zeros ("0.0001", "12.5", "200").
    String convertText(double metres, int decimals = 6) const { return numberText(convert(metres, decimals), decimals); }
    static String numberText(double value, int decimals = 6);
    // Metres as the status and info texts show them: the chosen unit with
    // exactly `rounding` decimals ("12.50"), no unit.
    String format(double metres, int rounding) const { return fixedText(convert(metres, rounding), rounding); }
    // A workspace coordinate as the read-outs show it: format() with the
    // decimals that keep a millimetre in the chosen unit (m 3, cm 1, mm 0,
    // yd 3, ft 3, in 2), so a survey point reads as it was measured.
    String formatCoordinate(double metres) const { return format(metres, millimetreDecimals(getUnit())); }
    static int millimetreDecimals(int unit);
    // `value` in fixed notation with exactly `decimals` places; "-0.00" is
    // written "0.00".
    static String fixedText(double value, int decimals);
    // `value` rounded half away from zero to `decimals` places (negative or
    // not finite: unchanged), never "-0". Shared with the angle converter.
    static double roundTo(double value, int decimals);
    // "[abbrev]" with brackets, else the abbreviation.
    static String unitText(const String &abbrev, bool brackets);
    // A text in the chosen unit to metres; `fallback` (metres) when the text
    // is not a number.
    double revert(const String &text, double fallback = 0.0) const;
    double revertValue(double value) const;
    // "m", or "[m]" with brackets.
    String getUnitAbbrev(bool brackets) const;

    // Metres per unit and the unit's abbreviation; unknown indices are metres.
    static double metresPerUnit(int unit);
    static String unitAbbrev(int unit);
    // The application attribute holding the unit of a usage (0 for none).
    static int unitAttribute(int usage);

    // Where units are read: (attribute number) -> unit index. The
    // application layer sets it; tests set their own. Answers the old one.
    using UnitSource = std::function<int(int attribute)>;
    static UnitSource setUnitSource(UnitSource source);
    // The value the source gives for `attribute` (0 without a source or
    // for attribute 0); the angle converter reads its unit here too.
    static int readSetting(int attribute);

private:
    int m_usage;
};

} // namespace Zyv4m8p0i23502t0
