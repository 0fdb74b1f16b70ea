/*
 * Turns numbers, byte runs and texts into little-endian bytes on a stream and back. Writes funnel
 * through put and reads through get, so stream state is checked in one place for each direction. A
 * failed read is remembered and blocks later reads until a seek succeeds. The input side consumes
 * the file header while it is constructed, so its hooks must exist before the first read.
 */
#include "format/DateiBinaerIn.h"
#include "format/DateiBinaerOut.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace HarvoIO {

namespace {

void le32(uint32_t v, uint8_t *b)
{
    // Shifting the value gives the same bytes on any host: 513 becomes 1, 2, 0, 0.
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(v >> (8 * i));
}

void le64(uint64_t v, uint8_t *b)
{
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(v >> (8 * i));
}

uint32_t fromLe32(const uint8_t *b)
{
    uint32_t v = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one: 1, 2, 0, 0
    // gives 2, then 2 * 256 + 1 = 513.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

uint64_t fromLe64(const uint8_t *b)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

} // namespace

// ---- output

DateiBinaerOut::DateiBinaerOut(std::ostream &out, std::unique_ptr<StatusAnzeige> status,
                               std::unique_ptr<UserBreak> userBreak, std::unique_ptr<Meldung> meldung)
    : m_out(out),
      m_status(status ? std::move(status) : std::make_unique<StatusAnzeigeLib>()),
      m_userBreak(userBreak ? std::move(userBreak) : std::make_unique<UserBreakLib>()),
      m_meldung(meldung ? std::move(meldung) : std::make_unique<MeldungLib>())
{
}

DateiBinaerOut::~DateiBinaerOut() = default;

bool DateiBinaerOut::ok() const
{
    return bool(m_out);
}

bool DateiBinaerOut::put(const uint8_t *p, size_t n)
{
    if (!m_out)
        return false;
    m_out.write(reinterpret_cast<const char *>(p), std::streamsize(n));
    return bool(m_out);
}

bool DateiBinaerOut::writeInt32(int32_t v)
{
    uint8_t b[4];
    le32(uint32_t(v), b);
    return put(b, 4);
}

bool DateiBinaerOut::writeFloat64(double v)
{
    uint64_t bits;
    // Copies the bit pattern, so no rounding or numeric conversion takes place.
    std::memcpy(&bits, &v, 8);
    uint8_t b[8];
    le64(bits, b);
    return put(b, 8);
}

bool DateiBinaerOut::writeFloat32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    uint8_t b[4];
    le32(bits, b);
    return put(b, 4);
}

bool DateiBinaerOut::writeByte(uint8_t v)
{
    return put(&v, 1);
}

bool DateiBinaerOut::writeBytes(const uint8_t *data, size_t n)
{
    // An empty run may come with a null pointer, so it only reports the stream's state.
    return n == 0 ? ok() : put(data, n);
}

bool DateiBinaerOut::writeVersion(int32_t version, const Text &versionText)
{
    // Checked before the number goes out, so a refusal leaves the stream untouched.
    if (version > 2 && versionText.length() != 5)
        return false;
    if (!writeInt32(version))
        return false;
    const std::string s = versionText.toStdString();
    return writeBytes(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

bool DateiBinaerOut::writeText(const Text &text)
{
    if (text.length() > uint64_t(std::numeric_limits<int32_t>::max()))
        return false;
    const std::string s = text.toStdString();
    return writeInt32(int32_t(s.size())) && writeBytes(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

// ---- input

DateiBinaerIn::DateiBinaerIn(std::istream &in, std::unique_ptr<StatusAnzeige> status,
                             std::unique_ptr<UserBreak> userBreak, std::unique_ptr<Meldung> meldung)
    : m_in(in),
      m_status(status ? std::move(status) : std::make_unique<StatusAnzeigeLib>()),
      m_userBreak(userBreak ? std::move(userBreak) : std::make_unique<UserBreakLib>()),
      m_meldung(meldung ? std::move(meldung) : std::make_unique<MeldungLib>())
{
    int32_t v;
    if (!readInt32(v))
        return;
    // A version 3 header takes 4 + 5 = 9 bytes, a version 2 header only 4.
    if (v > 2) {
        std::vector<uint8_t> text;
        if (!readBytes(5, text))
            return;
        m_versionText = Text::fromBytes(reinterpret_cast<const char *>(text.data()), text.size());
    }
    // Set last, so a header cut off inside the version text still reports -1.
    m_version = v;
}

DateiBinaerIn::~DateiBinaerIn() = default;

bool DateiBinaerIn::get(uint8_t *p, size_t n)
{
    if (m_failed)
        return false;
    // Progress counts the requested bytes, even if the read then falls short.
    m_status->advance(n);
    m_in.read(reinterpret_cast<char *>(p), std::streamsize(n));
    if (size_t(m_in.gcount()) != n || !m_in) {
        m_failed = true;
        return false;
    }
    return true;
}

bool DateiBinaerIn::readInt32(int32_t &v)
{
    uint8_t b[4];
    if (!get(b, 4))
        return false;
    v = int32_t(fromLe32(b));
    return true;
}

bool DateiBinaerIn::readFloat64(double &v)
{
    uint8_t b[8];
    if (!get(b, 8))
        return false;
    const uint64_t bits = fromLe64(b);
    std::memcpy(&v, &bits, 8);
    return true;
}

bool DateiBinaerIn::readFloat32(float &v)
{
    uint8_t b[4];
    if (!get(b, 4))
        return false;
    const uint32_t bits = fromLe32(b);
    std::memcpy(&v, &bits, 4);
    return true;
}

bool DateiBinaerIn::readByte(uint8_t &v)
{
    return get(&v, 1);
}

bool DateiBinaerIn::readBytes(uint64_t n, std::vector<uint8_t> &out)
{
    out.clear();
    // Growing by at most 65536 bytes bounds what a false length can allocate: 150000 bytes arrive
    // as 65536, 65536 and 18928.
    constexpr uint64_t chunk = 1 << 16;
    while (out.size() < n) {
        const size_t take = size_t(std::min<uint64_t>(chunk, n - out.size()));
        const size_t at = out.size();
        out.resize(at + take);
        if (!get(out.data() + at, take)) {
            out.clear();
            return false;
        }
    }
    // For n = 0 the loop never runs, so an earlier failure must still be reported here.
    return !m_failed;
}

bool DateiBinaerIn::readText(Text &text, uint64_t most)
{
    int32_t n;
    if (!readInt32(n))
        return false;
    // A refused length also marks the stream failed, because its four bytes are already consumed
    // and later reads would start in the wrong place.
    if (n < 0 || uint64_t(n) > most) {
        m_failed = true;
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!readBytes(uint64_t(n), bytes))
        return false;
    text = Text::fromBytes(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return true;
}

uint64_t DateiBinaerIn::position()
{
    const auto p = m_in.tellg();
    // 0 stands both for the start and for a position the stream cannot tell.
    return p < 0 ? 0 : uint64_t(p);
}

bool DateiBinaerIn::seek(uint64_t pos)
{
    // The error flags must go first, since seekg does not move a stream whose fail bit is set.
    m_in.clear();
    m_in.seekg(std::streamoff(pos));
    m_failed = !m_in;
    if (!m_failed)
        m_status->jumpTo(pos);
    return !m_failed;
}

} // namespace HarvoIO
