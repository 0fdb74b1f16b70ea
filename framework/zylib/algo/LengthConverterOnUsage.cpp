/*
 * Converts lengths between metres and a unit looked up at each call, and turns the numbers into
 * text. The usage selects an attribute, the installed source function answers with a unit index,
 * and the table supplies the factor to divide or multiply by. That source is shared by all
 * converters and guarded by a mutex. An unknown usage, an unknown index and a missing source all
 * end up as metres.
 */
#include "LengthConverterOnUsage.h"

#include <zybase/MathHelpers.h>

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

namespace {

struct UnitRow
{
    double metres;
    const char16_t *abbrev;
};
// The unit index selects the row, so the order must match the Unit enum.
constexpr UnitRow kUnits[] = {
    {1.0, u"m"}, {0.01, u"cm"}, {0.001, u"mm"}, {0.9144, u"yd"}, {0.3048, u"ft"}, {0.0254, u"in"},
};

// A static inside a function is built on first use, so a source can be set even while other
// globals are still being initialised.
std::mutex &sourceLock()
{
    static std::mutex m;
    return m;
}
LengthConverterOnUsage::UnitSource &source()
{
    static LengthConverterOnUsage::UnitSource s;
    return s;
}

bool validUnit(int unit) { return unit >= 0 && unit < LengthConverterOnUsage::UnitCount; }

} // namespace

double LengthConverterOnUsage::metresPerUnit(int unit)
{
    return kUnits[validUnit(unit) ? unit : 0].metres;
}

String LengthConverterOnUsage::unitAbbrev(int unit)
{
    return String(kUnits[validUnit(unit) ? unit : 0].abbrev);
}

int LengthConverterOnUsage::unitAttribute(int usage)
{
    switch (usage) {
    case Display: return 113;
    case SmallSizes: return 114;
    case Import: return 116;
    case Export: return 117;
    default: return 0;
    }
}

LengthConverterOnUsage::UnitSource LengthConverterOnUsage::setUnitSource(UnitSource s)
{
    std::lock_guard lock(sourceLock());
    // The swap hands the former source back, which lets a caller restore it later.
    std::swap(source(), s);
    return s;
}

int LengthConverterOnUsage::readSetting(int attribute)
{
    UnitSource s;
    {
        std::lock_guard lock(sourceLock());
        // The source is copied under the lock and called outside it, so it may itself call
        // readSetting or setUnitSource without deadlock, and a replacement cannot destroy it
        // during the call.
        s = source();
    }
    return (s && attribute) ? s(attribute) : 0;
}

int LengthConverterOnUsage::getUnit() const
{
    const int unit = readSetting(unitAttribute(m_usage));
    return validUnit(unit) ? unit : 0;
}

double LengthConverterOnUsage::roundTo(double v, int decimals)
{
    if (decimals < 0 || !std::isfinite(v))
        return v;
    const double scale = std::pow(10.0, std::min(decimals, 15));
    // At 2 decimals 0.125 becomes 12.5, then 13, then 0.13; -0.125 becomes -0.13.
    const double r = roundHalfAway(v * scale) / scale;
    return r == 0.0 ? 0.0 : r; // no "-0"
}

int LengthConverterOnUsage::millimetreDecimals(int unit)
{
    // the fewest decimals whose step is at most a millimetre
    const double step = 0.001 / metresPerUnit(unit);
    int d = 0;
    // An inch needs a step of about 0.039, so s runs 1, 0.1, 0.01 and the answer is 2. The small
    // tolerance keeps rounding in the divisions from adding a decimal.
    for (double s = 1; s > step * (1 + 1e-9) && d < 6; s /= 10)
        ++d;
    return d;
}

double LengthConverterOnUsage::convert(double metres, int decimals) const
{
    return roundTo(metres / metresPerUnit(getUnit()), decimals);
}

String LengthConverterOnUsage::numberText(double value, int decimals)
{
    if (!std::isfinite(value))
        return String::number(value);
    QString t = QString::number(value, 'f', std::clamp(decimals, 0, 15));
    // Zeros are cut only behind a decimal point, otherwise "200" would turn into "2". "3.000"
    // loses its zeros first and then the bare point.
    if (t.contains(u'.')) {
        while (t.endsWith(u'0'))
            t.chop(1);
        if (t.endsWith(u'.'))
            t.chop(1);
    }
    if (t == QLatin1String("-0"))
        t = QStringLiteral("0");
    return String(t);
}

String LengthConverterOnUsage::fixedText(double value, int decimals)
{
    if (!std::isfinite(value))
        return String::number(value);
    const int d = std::clamp(decimals, 0, 15);
    QString t = QString::number(value, 'f', d);
    if (t.startsWith(u'-') && !t.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        t.remove(0, 1); // no minus zero
    return String(t);
}

double LengthConverterOnUsage::revertValue(double value) const
{
    return value * metresPerUnit(getUnit());
}

double LengthConverterOnUsage::revert(const String &text, double fallback) const
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // The fallback is already in metres and is returned unconverted.
    if (!ok || !std::isfinite(v))
        return fallback;
    return revertValue(v);
}

String LengthConverterOnUsage::unitText(const String &abbrev, bool brackets)
{
    if (!brackets)
        return abbrev;
    String r(u"[");
    r << abbrev << u"]";
    return r;
}

String LengthConverterOnUsage::getUnitAbbrev(bool brackets) const
{
    return unitText(unitAbbrev(getUnit()), brackets);
}

} // namespace Zyv4m8p0i23502t0
