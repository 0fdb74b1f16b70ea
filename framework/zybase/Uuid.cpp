/*
 * Creates identifiers and converts them to and from text, with the 16 bytes kept in RFC 4122
 * order, the order in which the text shows them. Parsing checks the whole text before it touches
 * the output.
 */
#include <zybase/Uuid.h>

#include <QUuid>

#include <cctype>
#include <cstring>

namespace Zyv4m8p0i23502t0 {

Uuid Uuid::generate()
{
    const QByteArray raw = QUuid::createUuid().toRfc4122();
    std::array<uint8_t, 16> b{};
    std::memcpy(b.data(), raw.constData(), 16);
    return Uuid(b);
}

const Uuid &Uuid::getNIL() noexcept
{
    // The default constructor zeroes the bytes, which is the value isNil tests for.
    static const Uuid s_nil;
    return s_nil;
}

bool Uuid::isNil() const noexcept
{
    for (uint8_t b : m_bytes)
        if (b)
            return false;
    return true;
}

String Uuid::str() const
{
    const QByteArray raw(reinterpret_cast<const char *>(m_bytes.data()), 16);
    return String(QUuid::fromRfc4122(raw).toString(QUuid::WithBraces));
}

bool Uuid::fromString(const String &text, Uuid &out)
{
    const QString t = text.toQString().trimmed();
    // Exactly the 36-character form, with or without braces.
    const bool braced = t.size() == 38 && t.front() == u'{' && t.back() == u'}';
    if (!braced && t.size() != 36)
        return false;
    const QString core = braced ? t.mid(1, 36) : t;
    for (int i = 0; i < 36; ++i) {
        const QChar c = core[i];
        const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        // A character outside ASCII is replaced by 'g', which is no hex digit, so it fails the
        // test and isxdigit never gets a value outside its range.
        if (dash ? c != u'-' : !std::isxdigit(c.unicode() < 128 ? c.toLatin1() : 'g'))
            return false;
    }
    const QUuid q = QUuid::fromString(core);
    const QByteArray raw = q.toRfc4122();
    std::memcpy(out.m_bytes.data(), raw.constData(), 16);
    return true;
}

} // namespace Zyv4m8p0i23502t0
