/*
 * Implements the point records from two halves: PunktDouble or PunktFloat handles the coordinates,
 * an InfoOps specialisation handles the colour payload, and a macro joins them into the eight
 * concrete classes. For reading, create picks the class from the type code, then read takes the
 * coordinates and reaches the payload through the virtual readAttributes. Writing goes through
 * writeRecord for both precisions, so the layout in the file does not depend on how a record is
 * held in memory. Conversions build a new record and leave the source unchanged.
 */
#include "format/Punkt.h"

#include "base/Error.h"
#include "format/DateiBinaerIn.h"
#include "format/DateiBinaerOut.h"

#include <type_traits>

namespace HarvoIO {

using HarvoBase::Error;

// ---- attribute parts: what each colour kind means for a record

namespace {

// Declared but not defined, so a payload type without its own specialisation fails to compile
// instead of getting some default behaviour. D and F name the double and float record classes that
// carry the payload.
template <class Info> struct InfoOps;

template <> struct InfoOps<PktInfoRGB>
{
    using D = PunktDoubleRGB;
    using F = PunktFloatRGB;
    static int kind() { return farbeRGB; }
    static char code(const PktInfoRGB &) { return 'C'; }
    static uint8_t count(const PktInfoRGB &) { return 3; }
    static void rgb(const PktInfoRGB &i, uint8_t &r, uint8_t &g, uint8_t &b)
    {
        r = i.r;
        g = i.g;
        b = i.b;
    }
    static bool write(const PktInfoRGB &i, DateiBinaerOut &out)
    {
        return out.writeByte(i.r) && out.writeByte(i.g) && out.writeByte(i.b);
    }
    static bool read(PktInfoRGB &i, DateiBinaerIn &in, uint8_t)
    {
        return in.readByte(i.r) && in.readByte(i.g) && in.readByte(i.b);
    }
};

template <> struct InfoOps<PktInfoInt>
{
    using D = PunktDoubleInt;
    using F = PunktFloatInt;
    static int kind() { return farbeIntensitaet; }
    static char code(const PktInfoInt &) { return 'G'; }
    static uint8_t count(const PktInfoInt &) { return 1; }
    static void rgb(const PktInfoInt &i, uint8_t &r, uint8_t &g, uint8_t &b) { r = g = b = i.intensity; }
    static bool write(const PktInfoInt &i, DateiBinaerOut &out) { return out.writeByte(i.intensity); }
    static bool read(PktInfoInt &i, DateiBinaerIn &in, uint8_t) { return in.readByte(i.intensity); }
};

template <> struct InfoOps<PktInfoNoColor>
{
    using D = PunktDoubleNoColor;
    using F = PunktFloatNoColor;
    static int kind() { return farbeKeine; }
    static char code(const PktInfoNoColor &) { return 'N'; }
    static uint8_t count(const PktInfoNoColor &) { return 0; }
    static void rgb(const PktInfoNoColor &, uint8_t &r, uint8_t &g, uint8_t &b) { r = g = b = 128; }
    // There are no bytes to move, so the answer is the state of the stream, which keeps the result
    // meaningful in the chains of && that call this.
    static bool write(const PktInfoNoColor &, DateiBinaerOut &out) { return out.ok(); }
    static bool read(PktInfoNoColor &, DateiBinaerIn &in, uint8_t) { return !in.failed(); }
};

template <> struct InfoOps<PktInfoUnknown>
{
    using D = PunktDoubleUnknown;
    using F = PunktFloatUnknown;
    static int kind() { return farbeUnbekannt; }
    static char code(const PktInfoUnknown &i) { return i.code; }
    // The constructor's limit of 255 bytes keeps this cast lossless. Code that changes the public
    // list directly has to respect the same limit, since 256 bytes would be announced as 0.
    static uint8_t count(const PktInfoUnknown &i) { return uint8_t(i.bytes.size()); }
    static void rgb(const PktInfoUnknown &, uint8_t &, uint8_t &, uint8_t &) { throw Error(Text(u"no Color")); }
    static bool write(const PktInfoUnknown &i, DateiBinaerOut &out) { return out.writeBytes(i.bytes); }
    static bool read(PktInfoUnknown &i, DateiBinaerIn &in, uint8_t count) { return in.readBytes(count, i.bytes); }
};

// A new record of class C carrying the attribute part of another record.
template <class C, class Info> C *withInfo(const Info &info)
{
    C *p;
    // PktInfoUnknown has no default constructor, so its code must be passed in, where it is
    // checked again.
    if constexpr (std::is_same_v<Info, PktInfoUnknown>)
        p = new C(info.code);
    else
        p = new C();
    // Assigns the payload base alone, so the coordinates of the new record stay 0 until the caller
    // sets them.
    static_cast<Info &>(*p) = info;
    return p;
}

template <class Info> Punkt *toFloatImpl(const Punkt &self, const Info &info, const MathPunkt3d &o)
{
    double x, y, z;
    self.getXYZ(x, y, z);
    auto *p = withInfo<typename InfoOps<Info>::F>(info);
    // The subtraction is done in double and only the small difference is narrowed. With x =
    // 5000000.25 and an offset of 5000000 the float holds 0.25 exactly; narrowed first, x would
    // become 5000000, because floats of that size are 0.5 apart.
    p->x = float(x - o.x);
    p->y = float(y - o.y);
    p->z = float(z - o.z);
    return p;
}

template <class Info>
Punkt *toDoubleImpl(const Punkt &self, const Info &info, const MathPunkt3d &o, const Transformation *t)
{
    // The offset is added before the mapping, so t sees the shifted position. A double record gets
    // the offset added as well, so one that is already absolute needs a zero offset here.
    MathPunkt3d pos = self.position() + o;
    if (t)
        pos = t->map(pos);
    auto *p = withInfo<typename InfoOps<Info>::D>(info);
    p->x = pos.x;
    p->y = pos.y;
    p->z = pos.z;
    return p;
}

} // namespace

PktInfoUnknown::PktInfoUnknown(char c, const std::vector<uint8_t> &b) : bytes(b), code(c)
{
    // A code of another kind or a count above one byte could not be read back.
    if (!Punkt::isUnknownCode(c))
        throw Error(Text(u"invalid attribute record code"));
    if (b.size() > 255)
        throw Error(Text(u"too many attribute bytes"));
}

// Each method passes *this as the payload base, and the conversions also pass it as the Punkt that
// supplies the position. Size is a fixed figure per class, so the length of an attribute list does
// not change what size() answers.
#define HARVO_DEFINE_PUNKT(Cls, Info, Size)                                                                         \
    Punkt *Cls::toFloat(const MathPunkt3d &offset) const                                                             \
    {                                                                                                                 \
        return toFloatImpl<Info>(*this, *this, offset);                                                              \
    }                                                                                                                 \
    Punkt *Cls::toDouble(const MathPunkt3d &offset, const Transformation *t) const                                   \
    {                                                                                                                 \
        return toDoubleImpl<Info>(*this, *this, offset, t);                                                          \
    }                                                                                                                 \
    Punkt *Cls::clone() const { return new Cls(*this); }                                                             \
    int Cls::colourKind() const { return InfoOps<Info>::kind(); }                                                    \
    void Cls::getRGB(uint8_t &r, uint8_t &g, uint8_t &b) const { InfoOps<Info>::rgb(*this, r, g, b); }               \
    uint64_t Cls::size() const { return Size; }                                                                      \
    uint8_t Cls::attributeCount() const { return InfoOps<Info>::count(*this); }                                      \
    char Cls::typeCode() const { return InfoOps<Info>::code(*this); }                                                \
    bool Cls::writeAttributes(DateiBinaerOut &out) const { return InfoOps<Info>::write(*this, out); }                \
    bool Cls::readAttributes(DateiBinaerIn &in, uint8_t count) { return InfoOps<Info>::read(*this, in, count); }

HARVO_DEFINE_PUNKT(PunktDoubleRGB, PktInfoRGB, 36)
HARVO_DEFINE_PUNKT(PunktDoubleInt, PktInfoInt, 36)
HARVO_DEFINE_PUNKT(PunktDoubleNoColor, PktInfoNoColor, 32)
HARVO_DEFINE_PUNKT(PunktDoubleUnknown, PktInfoUnknown, 76)
HARVO_DEFINE_PUNKT(PunktFloatRGB, PktInfoRGB, 24)
HARVO_DEFINE_PUNKT(PunktFloatInt, PktInfoInt, 24)
HARVO_DEFINE_PUNKT(PunktFloatNoColor, PktInfoNoColor, 20)
HARVO_DEFINE_PUNKT(PunktFloatUnknown, PktInfoUnknown, 64)

#undef HARVO_DEFINE_PUNKT

// ---- Punkt

bool Punkt::isUnknownCode(char code)
{
    return code >= 'A' && code <= 'X' && code != 'C' && code != 'G' && code != 'N' && code != 'F';
}

Punkt *Punkt::create(char code, bool asDouble)
{
    switch (code) {
    case 'C':
        // The cast gives both branches of the conditional a common type; pointers to two sibling
        // classes would not compile.
        return asDouble ? static_cast<Punkt *>(new PunktDoubleRGB()) : new PunktFloatRGB();
    case 'G':
        return asDouble ? static_cast<Punkt *>(new PunktDoubleInt()) : new PunktFloatInt();
    case 'N':
        return asDouble ? static_cast<Punkt *>(new PunktDoubleNoColor()) : new PunktFloatNoColor();
    default:
        // Tested before constructing, so a foreign byte gives null where the PktInfoUnknown
        // constructor would throw.
        if (!isUnknownCode(code))
            return nullptr;
        return asDouble ? static_cast<Punkt *>(new PunktDoubleUnknown(code)) : new PunktFloatUnknown(code);
    }
}

namespace {

bool writeRecord(const Punkt &p, DateiBinaerOut &out, double x, double y, double z)
{
    const bool ok = out.writeByte(uint8_t(p.typeCode())) && out.writeFloat64(x) && out.writeFloat64(y) &&
                    out.writeFloat64(z) && out.writeByte(p.attributeCount()) && p.writeAttributes(out);
    // Progress advances even when the record failed to write; the result was fixed beforehand and
    // is returned unchanged.
    out.status().advance(1);
    return ok;
}

} // namespace

// ---- PunktDouble

void PunktDouble::getXYZ(double &ox, double &oy, double &oz) const
{
    ox = x;
    oy = y;
    oz = z;
}

bool PunktDouble::write(DateiBinaerOut &out, const MathPunkt3d &) const
{
    return writeRecord(*this, out, x, y, z);
}

// Starts at x: the type code must already have been consumed, since it decides which class is
// created.
int PunktDouble::read(DateiBinaerIn &in, PunktIDFunktion *id)
{
    double px, py, pz;
    if (!in.readFloat64(px) || !in.readFloat64(py) || !in.readFloat64(pz))
        return leseUngueltig;
    // The sum receives the point before its attributes are read, so after leseUngueltig it may
    // include a record that was never completed.
    if (id)
        id->addXY(px, py);
    x = px;
    y = py;
    z = pz;
    uint8_t count;
    // The position is already replaced here, so a failure leaves new coordinates beside a payload
    // that may be old or partly read.
    if (!in.readByte(count) || !readAttributes(in, count))
        return leseUngueltig;
    return leseOk;
}

// ---- PunktFloat

void PunktFloat::getXYZ(double &ox, double &oy, double &oz) const
{
    ox = x;
    oy = y;
    oz = z;
}

bool PunktFloat::write(DateiBinaerOut &out, const MathPunkt3d &offset) const
{
    // Undoes the subtraction made in read: 0.25 with an offset of 5000000 is written as
    // 5000000.25. The record does not keep its offset, so the caller must pass the one it was
    // stored with.
    return writeRecord(*this, out, double(x) + offset.x, double(y) + offset.y, double(z) + offset.z);
}

int PunktFloat::read(DateiBinaerIn &in, PunktIDFunktion *id, const MathPunkt3d &offset)
{
    // Without a test, coordinates are rounded to float silently and leseNichtFloat cannot be
    // returned.
    return read(in, id, nullptr, offset);
}

int PunktFloat::read(DateiBinaerIn &in, PunktIDFunktion *id, const PunktGenauigkeitsTest *test,
                     const MathPunkt3d &offset)
{
    double px, py, pz;
    if (!in.readFloat64(px) || !in.readFloat64(py) || !in.readFloat64(pz))
        return leseUngueltig;
    if (id)
        id->addXY(px, py);
    // id has already been given this point, so a caller that reads the data again as doubles must
    // start with a fresh sum or the point counts twice.
    if (test && !test->representable(px, py, pz, offset))
        return leseNichtFloat;
    x = float(px - offset.x);
    y = float(py - offset.y);
    z = float(pz - offset.z);
    return readRest(in);
}

int PunktFloat::readRest(DateiBinaerIn &in)
{
    uint8_t count;
    if (!in.readByte(count) || !readAttributes(in, count))
        return leseUngueltig;
    return leseOk;
}

} // namespace HarvoIO
