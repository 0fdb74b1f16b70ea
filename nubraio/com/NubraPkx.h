// The plain C++ API of the pkx writer and reader: the same members,
// results and error status as the COM objects NbWritePKX and NbReadPKX,
// without COM. Members answer true for success (S_OK) and false for failure
// (S_FALSE); the failure stays in error() until a later failure replaces it.
#pragma once

#include "format/Nubra.h"

#include <memory>
#include <string>
#include <string_view>

namespace Nubra {

enum ColorMode : int32_t { noColor = 0, grey = 1, rgb = 2 };

enum ErrorStatus : int32_t {
    eOk = 0,
    eNoFile = 1,
    eCantOpenFile = 2,
    eNoPointData = 3,
    eMemoryOverflow = 4,
    eOldLibNewerPkx = 5,
    eInvalidPkxFile = 6,
    eNoParams = 7,
    eUnknown = 8,
};

// The status of a front-end error code (any other code is eUnknown).
ErrorStatus errorStatusFor(int32_t code);
const char *errorStatusText(ErrorStatus status);

class PkxWriter
{
public:
    PkxWriter();
    ~PkxWriter();
    // Holds a new writer for the path instead of any held before (dropped
    // unwritten). Nothing is written yet: a bad path shows at close().
    void open(std::u16string_view fileName);
    void open(std::string_view utf8FileName);
    // Writes the file; on success the writer is gone, on failure it is kept
    // with its points so that close() can be tried again.
    bool close();
    bool append(const PunktBeschreibung &point);
    // The n points in order, as append(point) each, in far fewer instructions
    // a point. On a failure (a point that is not finite) the points before it
    // are appended and the rest are not.
    bool append(const PunktBeschreibung *points, size_t n);
    bool appendNotColored(double x, double y, double z);
    bool appendGrey(double x, double y, double z, uint8_t grey);
    bool appendRgb(double x, double y, double z, uint8_t red, uint8_t green, uint8_t blue);
    bool setParams(double averagePointDistance, double noise);
    bool setGrip(double x, double y, double z);
    ErrorStatus error() const { return m_error; }
    // The last failure in words: which file and why (a full disk says so);
    // kept like error().
    const std::string &errorText() const { return m_errorText; }
    bool isOpen() const { return bool(m_write); }
    // Records a failure found outside the writer (eNoFile when none is open); false.
    bool fail(ErrorStatus status)
    {
        m_error = m_write ? status : eNoFile;
        m_errorText = errorStatusText(m_error);
        return false;
    }
    // Where the time of the last successful close went.
    const WritePhases &lastWrite() const { return m_lastWrite; }

private:
    template <class F> bool guard(F &&f);
    std::unique_ptr<Write> m_write;
    ErrorStatus m_error = eOk;
    std::string m_errorText;
    WritePhases m_lastWrite;
};

class PkxReader
{
public:
    PkxReader();
    ~PkxReader();
    // Reads the whole file. On failure the reader stays open with no points.
    bool open(std::u16string_view fileName);
    bool open(std::string_view utf8FileName);
    // Reads the whole file with every check open() makes, but hands its points
    // to sink as they are decoded (in the order nextPoint gives them, at most
    // 8192 at a time) instead of holding them, so the reader takes little
    // memory whatever the file's size. Afterwards the reader is open with the
    // file's box, count, parameters and grip, and nextPoint hands out none.
    // On failure (an invalid file, or sink answering false: eUnknown) the
    // points handed out so far must be dropped.
    bool readPoints(std::u16string_view fileName, const PointSink &sink);
    bool readPoints(std::string_view utf8FileName, const PointSink &sink);
    void close();
    // got is false after the last point, and the next call starts again at the first.
    bool nextPoint(PunktBeschreibung &point, bool &got)
    {
        if (!m_read) {
            m_error = eNoFile;
            m_errorText = errorStatusText(eNoFile);
            return false;
        }
        got = m_read->nextPoint(point); // cannot fail: inline, once for every point
        return true;
    }
    // min x, y, z, max x, y, z of the store range.
    bool boundingBox(double box[6]);
    // Fails with eMemoryOverflow for 2^32 points or more.
    bool numberOfPoints(uint32_t &count);
    uint64_t numberOfPoints64() const;
    // hasParams false leaves the two values untouched.
    bool params(double &averagePointDistance, double &noise, bool &hasParams);
    // The file's grip, or the centre of its range when it had none.
    bool grip(double &x, double &y, double &z);
    ErrorStatus error() const { return m_error; }
    // The last failure in words; kept like error().
    const std::string &errorText() const { return m_errorText; }
    bool isOpen() const { return bool(m_read); }
    const Read *read() const { return m_read.get(); }

private:
    template <class F> bool guard(F &&f);
    std::unique_ptr<Read> m_read;
    ErrorStatus m_error = eOk;
    std::string m_errorText;
};

} // namespace Nubra
