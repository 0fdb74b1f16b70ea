/*
 * Carries an InclinometerField between memory and record 0 of the parameter text, one token per
 * value. Reading is lenient: a value that is absent or has the wrong type or list length leaves
 * the default in place, so from has no failure to report. presentIn is what tells a missing field
 * from one that holds defaults.
 */
#include "InclinometerField.h"

#include <cmath>

namespace Zyv4m8p0i23502t0 {

namespace {

double realOf(const ScannerParamText &p, int token, double fallback)
{
    // Integers count as reals, so a gain stored as 1 reads the same as 1.0.
    const RecordValue *v = p.get(0, token);
    if (!v || !(v->isReal() || v->isInt()))
        return fallback;
    const double d = v->toReal();
    return std::isfinite(d) ? d : fallback;
}

// A list of reals; empty when the value is not a list of numbers of `n`.
std::vector<double> realsOf(const RecordValue &v, size_t n)
{
    std::vector<double> out;
    // An empty result can stand for failure because the callers ask for two or three numbers,
    // never for none.
    if (!v.isList() || v.list().size() != n)
        return {};
    for (const RecordValue &e : v.list()) {
        if (!(e.isReal() || e.isInt()))
            return {};
        out.push_back(e.toReal());
    }
    return out;
}

RecordValue listOf(std::initializer_list<double> values)
{
    RecordValue::List l;
    for (double d : values)
        l.emplace_back(d);
    return RecordValue(std::move(l));
}

} // namespace

bool InclinometerField::presentIn(const ScannerParamText &p)
{
    // One token is enough, whatever the type of its value.
    for (int t : {BaseAngle, Measurements, Normal, Tilt, ErrorCode, Gain, ZeroOffset})
        if (p.get(0, t))
            return true;
    return false;
}

InclinometerField InclinometerField::from(const ScannerParamText &p)
{
    InclinometerField f;
    f.baseAngle = realOf(p, BaseAngle, 0);
    // A malformed reading is dropped on its own and the rest are kept, so the count can be lower
    // than in the text.
    if (const RecordValue *m = p.get(0, Measurements); m && m->isList())
        for (const RecordValue &e : m->list())
            if (const std::vector<double> xyz = realsOf(e, 3); !xyz.empty())
                f.measurements.push_back({xyz[0], xyz[1], xyz[2]});
    if (const RecordValue *n = p.get(0, Normal))
        if (const std::vector<double> xyz = realsOf(*n, 3); !xyz.empty())
            f.normal = {xyz[0], xyz[1], xyz[2]};
    f.tilt = realOf(p, Tilt, 0);
    // Read through realOf, so a code stored as 9.0 becomes 9 as well.
    f.errorCode = int(realOf(p, ErrorCode, 0));
    const double g = realOf(p, Gain, 1);
    f.gain = g > 0 ? g : 1; // a gain of 0 or below cannot come from a calibration
    // Both offsets are taken or neither, which keeps an x from being paired with a default y.
    if (const RecordValue *z = p.get(0, ZeroOffset))
        if (const std::vector<double> xy = realsOf(*z, 2); !xy.empty()) {
            f.zeroX = xy[0];
            f.zeroY = xy[1];
        }
    return f;
}

void InclinometerField::writeTo(ScannerParamText &p) const
{
    p.set(0, BaseAngle, baseAngle);
    RecordValue::List list;
    // the record format holds at most 4096 values per list
    for (size_t i = 0; i < measurements.size() && i < RecordText::MaxList; ++i)
        list.push_back(listOf({measurements[i].x, measurements[i].y, measurements[i].z}));
    // A longer capture loses its last readings here; the tilt and the other values still describe
    // the whole of it.
    p.set(0, Measurements, RecordValue(std::move(list)));
    p.set(0, Normal, listOf({normal.x, normal.y, normal.z}));
    p.set(0, Tilt, tilt);
    p.set(0, ErrorCode, errorCode);
    p.set(0, Gain, gain);
    p.set(0, ZeroOffset, listOf({zeroX, zeroY}));
}

} // namespace Zyv4m8p0i23502t0
