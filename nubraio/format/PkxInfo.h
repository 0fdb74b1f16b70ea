// The info text of a pkx file: a notation document whose only element is the
// info list {{precision},{"check code"},{Position,{},{x,y,z}},{noise,distance}}.
#pragma once

#include "base/MathPunkt3d.h"
#include "base/Text.h"

namespace HarvoIO {

using HarvoBase::MathPunkt3d;
using HarvoBase::Text;

struct PkxInfo
{
    double precision = 0;
    Text checkCode;            // 12 decimal digits or empty
    bool hasGrip = false;
    MathPunkt3d grip;
    bool hasScanParameters = false;
    double noise = 0.01;
    double averageDistance = 0.02;

    // The value "+oo" stands for while an info text is written or read.
    static constexpr double infinityValue = 2147483647.0;

    // Precision and check code always; the grip and the scan parameters when
    // their flags are set.
    Text toText() const;
    // Element 1 is required, 2 to 4 may be missing from the end, anything
    // further is ignored. Malformed texts throw the notation's errors
    // (ErrorParser, Error "Null pointer dereferenced", ErrorSerialisierung for
    // a grip whose key is not Position).
    static PkxInfo fromText(const Text &text);
};

} // namespace HarvoIO
