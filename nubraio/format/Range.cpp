/*
 * Carries a box through two forms, a binary record and a parser list, both with the minimum corner
 * first, and answers whether it is empty and where its centre lies.
 */
#include "format/Range.h"

#include "format/DateiBinaerIn.h"
#include "format/DateiBinaerOut.h"

namespace HarvoIO {

// The inverted corners let the first point set both bounds: extending by x = 5 gives minimum 5 and
// maximum 5.
Range::Range() : maximum(-1e308, -1e308, -1e308), minimum(1e308, 1e308, 1e308) {}

bool Range::isEmpty() const
{
    // One inverted axis is enough; a single-point box has equal corners and is not empty.
    return minimum.x > maximum.x || minimum.y > maximum.y || minimum.z > maximum.z;
}

MathPunkt3d Range::centre() const
{
    // On an empty box the difference overflows, so each axis comes out as minus infinity.
    return {(maximum.x - minimum.x) * 0.5 + minimum.x, (maximum.y - minimum.y) * 0.5 + minimum.y,
            (maximum.z - minimum.z) * 0.5 + minimum.z};
}

bool Range::write(DateiBinaerOut &out) const
{
    return out.writeFloat64(minimum.x) && out.writeFloat64(minimum.y) && out.writeFloat64(minimum.z) &&
           out.writeFloat64(maximum.x) && out.writeFloat64(maximum.y) && out.writeFloat64(maximum.z);
}

bool Range::read(DateiBinaerIn &in)
{
    // Collected first, so a failed read leaves both corners unchanged.
    double v[6];
    for (double &d : v)
        if (!in.readFloat64(d))
            return false;
    minimum = MathPunkt3d(v[0], v[1], v[2]);
    maximum = MathPunkt3d(v[3], v[4], v[5]);
    return true;
}

bool Range::read(DateiBinaerIn &in, const MathPunkt3d &offset)
{
    if (!read(in))
        return false;
    minimum -= offset;
    maximum -= offset;
    return true;
}

void Range::serialize(List<ParserValue> &parent) const
{
    auto lists = Serialisierung::write(parent, Text(u"Range"));
    for (double d : {minimum.x, minimum.y, minimum.z, maximum.x, maximum.y, maximum.z})
        lists.daten.append(new ParserValue(d));
}

void Range::deserialize(const ParserValue &record)
{
    const auto lists = Serialisierung::Key(record, Text(u"Range"));
    double v[6];
    // Indexes follow the order in which serialize appends the values.
    for (int i = 0; i < 6; ++i)
        v[i] = elementAt(lists.daten, i).getZahl();
    minimum = MathPunkt3d(v[0], v[1], v[2]);
    maximum = MathPunkt3d(v[3], v[4], v[5]);
}

} // namespace HarvoIO
