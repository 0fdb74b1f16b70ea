/*
 * Builds and parses the request payloads and reduces an endpoint's answer to one result code. The
 * encoders do not check their input; the decoders do, and return nullopt for the whole payload on
 * the first fault. Text requests are newline-separated lines, point requests a fixed block of 24
 * bytes followed by a ProgID that runs to the end.
 */
#include "CadLink.h"

#include <QStringDecoder>

#include <cmath>
#include <cstring>
#include <limits>

namespace Zyv4m8p0i23502t0 {

const CadVersion *findCadVersion(int number, bool x64)
{
    // Number and bitness are both needed: 17 and 18 are listed twice. 16 exists only as 32-bit, so
    // (16, true) gives null.
    for (const CadVersion &v : kCadVersions)
        if (v.number == number && v.x64 == x64)
            return &v;
    return nullptr;
}

} // namespace Zyv4m8p0i23502t0

namespace Zyv4m8p0i23502t0::CadLink {

namespace {

bool isCleanText(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // being kept for a next call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result becomes a QString, so this must come before
    // hasError().
    QString s = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    return s;
}

} // namespace

QByteArray encodeTexts(const QStringList &texts)
{
    return texts.join(QLatin1Char('\n')).toUtf8();
}

std::optional<QStringList> decodeTexts(const QByteArray &payload, int count)
{
    if (payload.size() > qsizetype(maxPayload))
        return std::nullopt;
    const auto text = strictUtf8(payload);
    if (!text)
        return std::nullopt;
    // split keeps empty parts: "A\n" gives two lines, the second empty and refused below. A text
    // that itself held a newline would raise the line count and fail the count check.
    const QStringList lines = text->split(QLatin1Char('\n'));
    if (lines.size() != count)
        return std::nullopt;
    for (const QString &l : lines)
        if (!isCleanText(l))
            return std::nullopt;
    return lines;
}

QByteArray encodePoint(const Vec3d<double> &point, const QString &serverProgId)
{
    QByteArray out(qsizetype(pointBytes), '\0');
    const double v[3] = {point.x, point.y, point.z};
    for (int i = 0; i < 3; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, &v[i], 8);
        // Shifting fixes the byte order whatever the host's is: 1.0 (0x3FF0000000000000) becomes
        // six zero bytes, then F0 and 3F. y starts at byte 8, z at byte 16.
        for (int b = 0; b < 8; ++b)
            out[i * 8 + b] = char((bits >> (8 * b)) & 0xFF);
    }
    return out + serverProgId.toUtf8();
}

std::optional<PointRequest> decodePoint(const QByteArray &payload)
{
    // Exactly 24 bytes is too short as well, since at least one byte of ProgID must follow.
    if (payload.size() <= qsizetype(pointBytes) || payload.size() > qsizetype(maxPayload))
        return std::nullopt;
    double v[3];
    for (int i = 0; i < 3; ++i) {
        std::uint64_t bits = 0;
        // Without the cast to uint8_t, a byte such as F0 could be sign-extended where char is
        // signed and set all the higher bits.
        for (int b = 0; b < 8; ++b)
            bits |= std::uint64_t(std::uint8_t(payload[i * 8 + b])) << (8 * b);
        std::memcpy(&v[i], &bits, 8);
        if (!std::isfinite(v[i]))
            return std::nullopt;
    }
    const auto id = strictUtf8(payload.mid(qsizetype(pointBytes)));
    if (!id || !isCleanText(*id) || id->contains(QLatin1Char('\n')))
        return std::nullopt;
    return PointRequest{{v[0], v[1], v[2]}, *id};
}

zycom::HRESULT readAnswer(const ZyPlatform::EndpointAnswer &answer, zycom::HRESULT unreachable, QString *why)
{
    if (!answer.delivered) {
        if (why)
            *why = answer.error;
        return unreachable;
    }
    if (answer.reply.status != ZyPlatform::EndpointStatus::Accepted) {
        if (why)
            *why = QStringLiteral("the CAD side refused the request: %1")
                       .arg(ZyPlatform::endpointStatusText(answer.reply.status));
        return zycom::E_UNEXPECTED;
    }
    const std::int64_t r = answer.reply.result;
    // Checked before narrowing, which would otherwise turn a stray 64-bit value into a plausible
    // code. Failures must arrive as negative numbers: E_NOINTERFACE is -2147467262, while its
    // unsigned form 2147500034 is refused here.
    if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max()) {
        if (why)
            *why = QStringLiteral("the CAD side answered %1, which is no result code").arg(r);
        return zycom::E_UNEXPECTED;
    }
    const auto hr = zycom::HRESULT(r);
    if (why && zycom::FAILED(hr))
        *why = QString::fromStdString(zycom::hresultText(hr));
    return hr;
}

} // namespace Zyv4m8p0i23502t0::CadLink
