// The writer and reader front end: the writer collects points in memory and
// writes the whole pkx file when it is closed; the reader reads the whole
// file when it is opened and then hands out its points one by one. Failures
// are thrown as Nubra::Error with one code.
#pragma once

#include "format/Punktspeicher.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace Nubra {

using HarvoBase::MathPunkt3d;

class Error : public std::exception
{
public:
    enum Code : int32_t {
        cantOpenFile = 0,  // the file cannot be created or opened
        noPointData = 1,   // closing a writer that holds no points
        storeFailed = 2,   // the store cannot be built or written
        invalidFile = 3,   // the file content is invalid
        newerFile = 4,     // the file's format version is newer than 3
        noParams = 5,      // closing a writer whose scan parameters were never set
        invalidPoint = 6,  // a point with a coordinate that is not a finite number
        stopped = 7,       // a reader's point sink asked to stop
    };
    explicit Error(int32_t code) : m_code(code) {}
    // With a text that says more than the code (which file, a full disk).
    Error(int32_t code, std::string detail) : m_code(code), m_detail(std::move(detail)) {}
    int32_t code() const { return m_code; }
    // The detail when there is one, else the code's text.
    const char *what() const noexcept override;
    bool diskFull() const { return m_diskFull; }
    Error &markDiskFull()
    {
        m_diskFull = true;
        return *this;
    }

private:
    int32_t m_code;
    std::string m_detail;
    bool m_diskFull = false;
};

// Where the time of the last successful write of a writer went, in seconds.
struct WritePhases
{
    double build = 0;  // sorting the points into the octree
    double write = 0;  // encoding the file and handing it to the system
    double sync = 0;   // pushing it to the disk, renaming it over the target
};

// The value in which points cross between the COM objects and the front end.
struct PunktBeschreibung
{
    int32_t farbe = 0; // 0 no colour, 1 grey, 2 RGB
    double x = 0;
    double y = 0;
    double z = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

class WriteImpBase
{
public:
    virtual void append(const PunktBeschreibung &p) = 0;
    virtual ~WriteImpBase() = default;
    virtual void write() = 0;
    virtual void setScanParameters(double averageDistance, double noise) = 0;
    virtual void setGrip(const MathPunkt3d &grip) = 0;
    virtual void getBoundingBox(MathPunkt3d &min, MathPunkt3d &max) const = 0;
};

class WriteImp final : public WriteImpBase
{
public:
    explicit WriteImp(std::u16string_view fileName) : m_fileName(fileName) {}
    // Kind 0 no colour, 1 grey (the red byte is the intensity), 2 RGB; any
    // other kind appends nothing. A point that is not finite throws invalidPoint.
    // Inline and without jumps on the colour: it runs once for every point.
    void append(const PunktBeschreibung &p) override
    {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            throw Error(Error::invalidPoint); // it would fall in no octant and be lost
        if (uint32_t(p.farbe) > 2)
            return;
        const uint8_t grey = p.farbe ? 0xFF : 0, rgb = p.farbe == 2 ? 0xFF : 0;
        m_points.append({p.x, p.y, p.z, "NGC"[p.farbe], uint8_t(p.red & grey), uint8_t(p.green & rgb),
                         uint8_t(p.blue & rgb), 0});
        MathPunkt3d &lo = m_box.minimum, &hi = m_box.maximum;
        lo.x = std::min(lo.x, p.x);
        lo.y = std::min(lo.y, p.y);
        lo.z = std::min(lo.z, p.z);
        hi.x = std::max(hi.x, p.x);
        hi.y = std::max(hi.y, p.y);
        hi.z = std::max(hi.z, p.z);
    }
    // The n points one after the other, as append(p) each: a point that is
    // not finite throws invalidPoint with the points before it appended.
    // Written straight into the point buffer's free room a run at a time,
    // with the box in registers (x and y side by side), the kind and colour
    // bytes as one word from a table, and the finiteness of a whole run
    // tested once (x - x is 0 for every finite x and NaN otherwise, and a NaN
    // stays in a sum): 34 instructions a point where append(p) through
    // PkxWriter takes 93. A run holding a point that is not finite is done
    // again point by point, which throws at that point.
    void append(const PunktBeschreibung *points, size_t n);
    // Writes to a temporary file beside the target and renames it over the
    // target only when complete, so a failed write never leaves a partial
    // file or damages an existing one; the points stay with the writer.
    void write() override;
    void setScanParameters(double averageDistance, double noise) override;
    void setGrip(const MathPunkt3d &grip) override;
    void getBoundingBox(MathPunkt3d &min, MathPunkt3d &max) const override;

    uint64_t pointCount() const { return m_points.size(); }
    const WritePhases &phases() const { return m_phases; }

private:
    HarvoIO::PunktPuffer m_points;
    WritePhases m_phases;
    HarvoIO::Range m_box;
    std::u16string m_fileName;
    bool m_hasGrip = false;
    MathPunkt3d m_grip;
    bool m_hasScanParameters = false;
    double m_averageDistance = 0;
    double m_noise = 0;
};

// The colour kind a caller gets for a record's kind byte: RGB, grey, or no
// colour (attribute records too).
inline constexpr std::array<uint8_t, 256> kFarbeOf = [] {
    std::array<uint8_t, 256> t{};
    t['C'] = HarvoIO::farbeRGB;
    t['G'] = HarvoIO::farbeIntensitaet;
    return t;
}();

// A point read as the caller gets it: RGB, grey (the intensity in all three),
// or no colour. Without jumps on the colour: it runs once for every point, and
// on a sorted cloud the kind changes at random.
inline void describe(const HarvoIO::PunktEintrag &e, PunktBeschreibung &p)
{
    p.x = e.x; // the store keeps its points absolute (its offset is always zero)
    p.y = e.y;
    p.z = e.z;
    const int32_t farbe = kFarbeOf[uint8_t(e.code)];
    const uint8_t keep = uint8_t(-int(farbe != 0)), rgb = uint8_t(-int(farbe == HarvoIO::farbeRGB));
    p.farbe = farbe;
    p.red = e.r & keep;
    p.green = uint8_t((e.g & rgb) | (e.r & ~rgb)) & keep;
    p.blue = uint8_t((e.b & rgb) | (e.r & ~rgb)) & keep;
}

// Takes the points of a file read without holding them: n points at a time (at
// most 8192), in the order nextPoint hands them out, each piece valid only
// during the call. Answering false stops the read.
using PointSink = std::function<bool(const PunktBeschreibung *points, size_t n)>;

class ReadImpBase
{
public:
    virtual ~ReadImpBase() = default;
    virtual bool currentVersion() const = 0;
    virtual void getBoundingBox(double box[6]) const = 0;
    virtual uint64_t numberOfPoints() const = 0;
    virtual bool nextPoint(PunktBeschreibung &p) = 0;
    virtual void read() = 0;
    virtual bool hasScanParameters() const = 0;
    virtual void getScanParameters(double &averageDistance, double &noise) const = 0;
    virtual bool hasGrip() const = 0;
    virtual void getGrip(double &x, double &y, double &z, bool &hasGrip) const = 0;
};

class ReadImp final : public ReadImpBase
{
public:
    explicit ReadImp(std::u16string_view fileName);
    bool currentVersion() const override { return m_currentVersion; }
    void getBoundingBox(double box[6]) const override;
    uint64_t numberOfPoints() const override { return m_tableSize; }
    // False at the end, and the next call starts at the first point again.
    // Inline and without jumps on the colour: it runs once for every point.
    bool nextPoint(PunktBeschreibung &p) override
    {
        if (m_position >= m_held) {
            m_position = 0;
            return false;
        }
        describe(m_store.points()[m_position++], p);
        return true;
    }
    void read() override;
    // Reads with the same checks as read(), handing the points to sink instead
    // of holding them (nextPoint then hands out none). An invalid file may be
    // found after some points went to the sink.
    void readPoints(const PointSink &sink);
    bool hasScanParameters() const override { return m_store.hasScanParameters(); }
    void getScanParameters(double &averageDistance, double &noise) const override;
    bool hasGrip() const override { return m_store.hasGrip(); }
    void getGrip(double &x, double &y, double &z, bool &hasGrip) const override;

    const HarvoIO::Punktspeicher &store() const { return m_store; }

private:
    std::u16string m_fileName;
    HarvoIO::Punktspeicher m_store;
    void readFile(HarvoIO::PunktSenke *sink);

    uint64_t m_tableSize = 0; // the file's points
    uint64_t m_held = 0;      // of them, those held for nextPoint
    uint64_t m_position = 0;
    bool m_currentVersion = false;
};

class Write
{
public:
    explicit Write(std::u16string_view fileName) : m_imp(std::make_unique<WriteImp>(fileName)) {}
    virtual ~Write() = default;
    WriteImp &imp() { return *m_imp; }

private:
    std::unique_ptr<WriteImp> m_imp;
};

class Read
{
public:
    explicit Read(std::u16string_view fileName) : m_imp(std::make_unique<ReadImp>(fileName)) {}
    virtual ~Read() = default;
    virtual bool hasScanParameters() const { return m_imp->hasScanParameters(); }
    virtual void getScanParameters(double &averageDistance, double &noise) const
    {
        m_imp->getScanParameters(averageDistance, noise);
    }
    virtual bool hasGrip() const { return m_imp->hasGrip(); }
    virtual void getGrip(double &x, double &y, double &z, bool &hasGrip) const { m_imp->getGrip(x, y, z, hasGrip); }
    void read() { m_imp->read(); }
    void readPoints(const PointSink &sink) { m_imp->readPoints(sink); }
    uint64_t numberOfPoints() const { return m_imp->numberOfPoints(); }
    void getBoundingBox(double box[6]) const { m_imp->getBoundingBox(box); }
    bool nextPoint(PunktBeschreibung &p) { return m_imp->nextPoint(p); }
    ReadImp &imp() { return *m_imp; }
    const ReadImp &imp() const { return *m_imp; }

private:
    std::unique_ptr<ReadImp> m_imp;
};

// A file name as the file system wants it (UTF-8).
std::string nativePath(std::u16string_view fileName);

} // namespace Nubra
