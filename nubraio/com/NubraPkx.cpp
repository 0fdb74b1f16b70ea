/*
 * Forwards the plain API to a Write or Read object held by pointer and turns its exceptions into a
 * bool, a status and a text. Most members pass a lambda to guard, which refuses with eNoFile when
 * no object is held and otherwise runs it through runGuarded. A writer collects points and
 * settings after open() and produces the file in close(), while a reader does its file work inside
 * open() or readPoints(). Success leaves the stored status and text alone, so callers judge a call
 * by its result and not by error().
 */
#include "com/NubraPkx.h"

#include "base/Error.h"

#include <new>

namespace Nubra {

ErrorStatus errorStatusFor(int32_t code)
{
    switch (code) {
    case Error::cantOpenFile: return eCantOpenFile;
    case Error::noPointData: return eNoPointData;
    // storeFailed covers building and writing the store as well as its size, so eMemoryOverflow
    // does not by itself mean that memory ran out.
    case Error::storeFailed: return eMemoryOverflow;
    case Error::invalidFile: return eInvalidPkxFile;
    case Error::newerFile: return eOldLibNewerPkx;
    case Error::noParams: return eNoParams;
    default: return eUnknown;
    }
}

// Fixed texts for failures that bring no message of their own; a caught Error supplies its what()
// instead.
const char *errorStatusText(ErrorStatus s)
{
    switch (s) {
    case eOk: return "no error";
    case eNoFile: return "no file is open";
    case eCantOpenFile: return "the file cannot be created or opened";
    case eNoPointData: return "there are no points to write";
    case eMemoryOverflow: return "the point store cannot be built or written, or it is too large";
    case eOldLibNewerPkx: return "the file was written by a newer version";
    case eInvalidPkxFile: return "the file is not a valid pkx file";
    case eNoParams: return "the scan parameters were not set";
    default: return "unknown error";
    }
}

static std::u16string widen(std::string_view utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0xFFFD;
        // The lead byte gives the sequence length. A stray continuation byte gives 0 and, like a
        // sequence cut off by the end, becomes one U+FFFD while the scan moves on a single byte.
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > utf8.size()) {
            ++i;
        } else {
            // The mask strips the length bits: for C3 A4, n is 2, C3 & 1F is 3, and (3 << 6) | 24
            // gives U+00E4.
            cp = n == 1 ? c : c & (0xFF >> (n + 1));
            for (size_t k = 1; k < n; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            i += n;
        }
        // Above the 16-bit range a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which
        // gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

// Runs a member body: a front-end error becomes its status, anything else eUnknown.
template <class F> static bool runGuarded(ErrorStatus &status, std::string &text, F &&f)
{
    try {
        f();
        // Status and text are not reset here, which is what makes the last failure sticky.
        return true;
    } catch (const Error &e) {
        status = errorStatusFor(e.code());
        text = e.what();
    } catch (const HarvoBase::Error &) {
        status = eUnknown;
        text = errorStatusText(status);
    } catch (const std::bad_alloc &) {
        // Running out of memory is reported as eUnknown, not eMemoryOverflow; only the text tells
        // it apart.
        status = eUnknown;
        text = "not enough memory";
    } catch (...) {
        status = eUnknown;
        text = errorStatusText(status);
    }
    return false;
}

template <class F> bool PkxWriter::guard(F &&f)
{
    // The lambdas dereference m_write unchecked and rely on this test having run first.
    if (!m_write)
        return fail(eNoFile);
    return runGuarded(m_error, m_errorText, std::forward<F>(f));
}

PkxWriter::PkxWriter() = default;
PkxWriter::~PkxWriter() = default;

void PkxWriter::open(std::u16string_view fileName) { m_write = std::make_unique<Write>(fileName); }
// The widened temporary lives until the nested open() has returned, so the view is valid for the
// whole call.
void PkxWriter::open(std::string_view utf8FileName) { open(std::u16string_view(widen(utf8FileName))); }

bool PkxWriter::close()
{
    const bool ok = guard([&] { m_write->imp().write(); });
    if (ok) {
        // The phases belong to the writer and must be copied out before reset() destroys it.
        m_lastWrite = m_write->imp().phases();
        m_write.reset();
    }
    return ok;
}

bool PkxWriter::append(const PunktBeschreibung &p)
{
    return guard([&] { m_write->imp().append(p); });
}

bool PkxWriter::append(const PunktBeschreibung *points, size_t n)
{
    // A null array is accepted when n is 0. fail() records eNoFile instead of eUnknown if no
    // writer is held.
    if (!points && n)
        return fail(eUnknown);
    return guard([&] { m_write->imp().append(points, n); });
}

bool PkxWriter::appendNotColored(double x, double y, double z)
{
    PunktBeschreibung p;
    p.x = x;
    p.y = y;
    p.z = z;
    return append(p);
}

bool PkxWriter::appendGrey(double x, double y, double z, uint8_t grey)
{
    PunktBeschreibung p{1, x, y, z, grey, grey, grey};
    return append(p);
}

bool PkxWriter::appendRgb(double x, double y, double z, uint8_t red, uint8_t green, uint8_t blue)
{
    PunktBeschreibung p{2, x, y, z, red, green, blue};
    return append(p);
}

bool PkxWriter::setParams(double averagePointDistance, double noise)
{
    return guard([&] { m_write->imp().setScanParameters(averagePointDistance, noise); });
}

bool PkxWriter::setGrip(double x, double y, double z)
{
    return guard([&] { m_write->imp().setGrip(MathPunkt3d(x, y, z)); });
}

template <class F> bool PkxReader::guard(F &&f)
{
    if (!m_read) {
        m_error = eNoFile;
        m_errorText = errorStatusText(eNoFile);
        return false;
    }
    return runGuarded(m_error, m_errorText, std::forward<F>(f));
}

PkxReader::PkxReader() = default;
PkxReader::~PkxReader() = default;

bool PkxReader::open(std::u16string_view fileName)
{
    // The reader is stored before reading starts, so guard finds it and it stays held if read()
    // throws.
    m_read = std::make_unique<Read>(fileName);
    return guard([&] { m_read->read(); });
}

bool PkxReader::open(std::string_view utf8FileName) { return open(std::u16string_view(widen(utf8FileName))); }

bool PkxReader::readPoints(std::u16string_view fileName, const PointSink &sink)
{
    m_read = std::make_unique<Read>(fileName);
    return guard([&] { m_read->readPoints(sink); });
}

bool PkxReader::readPoints(std::string_view utf8FileName, const PointSink &sink)
{
    return readPoints(std::u16string_view(widen(utf8FileName)), sink);
}

void PkxReader::close() { m_read.reset(); }

bool PkxReader::boundingBox(double box[6])
{
    return guard([&] { m_read->getBoundingBox(box); });
}

// Answers 0 without recording an error when no reader is held, unlike numberOfPoints().
uint64_t PkxReader::numberOfPoints64() const { return m_read ? m_read->numberOfPoints() : 0; }

bool PkxReader::numberOfPoints(uint32_t &count)
{
    if (!m_read) {
        m_error = eNoFile;
        m_errorText = errorStatusText(eNoFile);
        return false;
    }
    const uint64_t n = m_read->numberOfPoints();
    // 4294967295 still fits; one more fails and leaves count unchanged.
    if (n > UINT32_MAX) {
        m_error = eMemoryOverflow;
        m_errorText = errorStatusText(eMemoryOverflow);
        return false;
    }
    count = uint32_t(n);
    return true;
}

bool PkxReader::params(double &averagePointDistance, double &noise, bool &hasParams)
{
    return guard([&] {
        hasParams = m_read->hasScanParameters();
        if (hasParams)
            m_read->getScanParameters(averagePointDistance, noise);
    });
}

bool PkxReader::grip(double &x, double &y, double &z)
{
    return guard([&] {
        // Whether the file had its own grip is dropped here, so the caller cannot tell it from the
        // substituted centre.
        bool has = false;
        m_read->getGrip(x, y, z, has);
    });
}

} // namespace Nubra
