// Point records: a position (absolute doubles, or floats relative to the
// store offset) and a colour payload. Records are created with new and owned
// by whatever holds them; clone, toFloat and toDouble hand a new record to
// the caller.
#pragma once

#include "base/MathPunkt3d.h"
#include "base/Text.h"

#include <cstdint>
#include <vector>

namespace HarvoIO {

using HarvoBase::MathPunkt3d;

class DateiBinaerIn;
class DateiBinaerOut;

// Colour kinds, numbered as the COM ColorMode (noColor 0, grey 1, rgb 2).
enum PunktFarbe : int { farbeKeine = 0, farbeIntensitaet = 1, farbeRGB = 2, farbeUnbekannt = 3 };

// Results of the record readers (the same codes as the store's read).
enum PunktLeseErgebnis : int { leseUngueltig = 0, leseAbbruch = 1, leseNichtFloat = 2, leseOk = 3 };

// A position-to-position mapping for toDouble.
class Transformation
{
public:
    virtual ~Transformation() = default;
    virtual MathPunkt3d map(const MathPunkt3d &p) const = 0;
};

// Receives x and y of every record read (the check-code input).
class PunktIDFunktion
{
public:
    virtual ~PunktIDFunktion() = default;
    virtual void addXY(double x, double y) = 0;
};

// Whether a position survives float storage relative to the offset.
class PunktGenauigkeitsTest
{
public:
    virtual ~PunktGenauigkeitsTest() = default;
    virtual bool representable(double x, double y, double z, const MathPunkt3d &offset) const = 0;
};

class Punkt
{
public:
    virtual ~Punkt() = default;

    virtual bool isDouble() const = 0;
    // New float record of the same colour kind, coordinates minus the offset.
    virtual Punkt *toFloat(const MathPunkt3d &offset) const = 0;
    // New double record at the position plus the offset, mapped by t (none: unchanged).
    virtual Punkt *toDouble(const MathPunkt3d &offset, const Transformation *t) const = 0;
    virtual Punkt *clone() const = 0;
    virtual int colourKind() const = 0;
    // RGB: its bytes; intensity: three times; no colour: 128 each; unknown: throws "no Color".
    virtual void getRGB(uint8_t &r, uint8_t &g, uint8_t &b) const = 0;
    // As stored: float records stay relative to the offset.
    virtual MathPunkt3d position() const = 0;
    virtual void getXYZ(double &x, double &y, double &z) const = 0;
    // Code, three float64 (absolute: float records add the offset back), count,
    // attribute bytes; one point reported to the progress hook.
    virtual bool write(DateiBinaerOut &out, const MathPunkt3d &offset) const = 0;
    // Bytes for the store's memory statistics.
    virtual uint64_t size() const = 0;
    virtual uint8_t attributeCount() const = 0;
    virtual char typeCode() const = 0;
    virtual bool writeAttributes(DateiBinaerOut &out) const = 0;
    // RGB reads 3 bytes, intensity 1, no colour none, whatever the count says;
    // unknown reads count bytes.
    virtual bool readAttributes(DateiBinaerIn &in, uint8_t count) = 0;

    // Type codes that make an attribute record: A to X except C, G, N and F.
    static bool isUnknownCode(char code);
    // An empty record for a type code read from a file, or null when the code
    // is not a point kind ("F" ends a leaf and is no kind).
    static Punkt *create(char code, bool asDouble);
};

class PunktDouble : public Punkt
{
public:
    PunktDouble() = default;
    PunktDouble(double px, double py, double pz) : x(px), y(py), z(pz) {}

    bool isDouble() const override { return true; }
    MathPunkt3d position() const override { return {x, y, z}; }
    void getXYZ(double &ox, double &oy, double &oz) const override;
    bool write(DateiBinaerOut &out, const MathPunkt3d &offset) const override;

    // Reads x, y, z, hands x and y to id (may be null), then count and attributes.
    int read(DateiBinaerIn &in, PunktIDFunktion *id);

    double x = 0;
    double y = 0;
    double z = 0;
};

class PunktFloat : public Punkt
{
public:
    PunktFloat() = default;
    PunktFloat(float px, float py, float pz) : x(px), y(py), z(pz) {}

    bool isDouble() const override { return false; }
    MathPunkt3d position() const override { return {double(x), double(y), double(z)}; }
    void getXYZ(double &ox, double &oy, double &oz) const override;
    bool write(DateiBinaerOut &out, const MathPunkt3d &offset) const override;

    // Reads absolute x, y, z and keeps them minus the offset as floats.
    int read(DateiBinaerIn &in, PunktIDFunktion *id, const MathPunkt3d &offset);
    // As read, but answers leseNichtFloat right after the coordinates (record
    // unchanged, count and attributes unread) when the test refuses them.
    int read(DateiBinaerIn &in, PunktIDFunktion *id, const PunktGenauigkeitsTest *test,
             const MathPunkt3d &offset);

    float x = 0;
    float y = 0;
    float z = 0;

protected:
    int readRest(DateiBinaerIn &in);
};

// ---- attribute parts

class PktInfoRGB
{
public:
    PktInfoRGB() = default;
    PktInfoRGB(uint8_t pr, uint8_t pg, uint8_t pb) : r(pr), g(pg), b(pb) {}
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

class PktInfoInt
{
public:
    PktInfoInt() = default;
    explicit PktInfoInt(uint8_t i) : intensity(i) {}
    uint8_t intensity = 255;
};

class PktInfoNoColor
{
};

class PktInfoUnknown
{
public:
    // Throws Error for a code that is no attribute-record code or more than 255 bytes.
    explicit PktInfoUnknown(char code, const std::vector<uint8_t> &bytes = {});
    std::vector<uint8_t> bytes;
    char code;
};

// ---- the eight records

#define HARVO_PUNKT_OPS                                                                                               \
    Punkt *toFloat(const MathPunkt3d &offset) const override;                                                        \
    Punkt *toDouble(const MathPunkt3d &offset, const Transformation *t) const override;                              \
    Punkt *clone() const override;                                                                                    \
    int colourKind() const override;                                                                                  \
    void getRGB(uint8_t &r, uint8_t &g, uint8_t &b) const override;                                                  \
    uint64_t size() const override;                                                                                   \
    uint8_t attributeCount() const override;                                                                          \
    char typeCode() const override;                                                                                   \
    bool writeAttributes(DateiBinaerOut &out) const override;                                                         \
    bool readAttributes(DateiBinaerIn &in, uint8_t count) override;

class PunktDoubleRGB : public PunktDouble, public PktInfoRGB
{
public:
    PunktDoubleRGB() = default;
    PunktDoubleRGB(double x, double y, double z, uint8_t r, uint8_t g, uint8_t b)
        : PunktDouble(x, y, z), PktInfoRGB(r, g, b) {}
    HARVO_PUNKT_OPS
};

class PunktDoubleInt : public PunktDouble, public PktInfoInt
{
public:
    PunktDoubleInt() = default;
    PunktDoubleInt(double x, double y, double z, uint8_t i) : PunktDouble(x, y, z), PktInfoInt(i) {}
    HARVO_PUNKT_OPS
};

class PunktDoubleNoColor : public PunktDouble, public PktInfoNoColor
{
public:
    PunktDoubleNoColor() = default;
    PunktDoubleNoColor(double x, double y, double z) : PunktDouble(x, y, z) {}
    HARVO_PUNKT_OPS
};

class PunktDoubleUnknown : public PunktDouble, public PktInfoUnknown
{
public:
    explicit PunktDoubleUnknown(char code) : PktInfoUnknown(code) {}
    PunktDoubleUnknown(double x, double y, double z, char code, const std::vector<uint8_t> &bytes)
        : PunktDouble(x, y, z), PktInfoUnknown(code, bytes) {}
    HARVO_PUNKT_OPS
};

class PunktFloatRGB : public PunktFloat, public PktInfoRGB
{
public:
    PunktFloatRGB() = default;
    PunktFloatRGB(float x, float y, float z, uint8_t r, uint8_t g, uint8_t b)
        : PunktFloat(x, y, z), PktInfoRGB(r, g, b) {}
    HARVO_PUNKT_OPS
};

class PunktFloatInt : public PunktFloat, public PktInfoInt
{
public:
    PunktFloatInt() = default;
    PunktFloatInt(float x, float y, float z, uint8_t i) : PunktFloat(x, y, z), PktInfoInt(i) {}
    HARVO_PUNKT_OPS
};

class PunktFloatNoColor : public PunktFloat, public PktInfoNoColor
{
public:
    PunktFloatNoColor() = default;
    PunktFloatNoColor(float x, float y, float z) : PunktFloat(x, y, z) {}
    HARVO_PUNKT_OPS
};

class PunktFloatUnknown : public PunktFloat, public PktInfoUnknown
{
public:
    explicit PunktFloatUnknown(char code) : PktInfoUnknown(code) {}
    PunktFloatUnknown(float x, float y, float z, char code, const std::vector<uint8_t> &bytes)
        : PunktFloat(x, y, z), PktInfoUnknown(code, bytes) {}
    HARVO_PUNKT_OPS
};

#undef HARVO_PUNKT_OPS

// Applied to point records by the walks of the store and the octree.
class PunktFunktion
{
public:
    virtual void apply(Punkt *punkt) = 0;
    virtual ~PunktFunktion() = default;
};

} // namespace HarvoIO
