/*
 * Turns base64 text into bytes and back. Decoding checks length, padding, room and alphabet before
 * it writes the first byte, so a refused text leaves the output untouched; the QByteArray form
 * sizes a buffer, runs the same decoder and trims the result. Encoding is left to Qt.
 */
#include <zylib/web/Base64Converter.h>

#include <array>

namespace Zyv4m8p0i23502t0 {

namespace {

constexpr int kInvalid = -1;

constexpr std::array<int8_t, 256> makeTable()
{
    std::array<int8_t, 256> t{};
    for (auto &v : t)
        v = kInvalid;
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = int8_t(i);
    return t;
}

constexpr std::array<int8_t, 256> kTable = makeTable();

} // namespace

int Base64Converter::getBinaryDataLength(int characters)
{
    // Leftover characters round up: 6 give 3 + (2 * 3 + 3) / 4 = 5. Padding counts as data here,
    // so this is an upper bound.
    return characters <= 0 ? 0 : (characters / 4) * 3 + ((characters % 4) * 3 + 3) / 4;
}

int Base64Converter::decodeFromBase64(std::string_view text, uint8_t *out, int outSize)
{
    if (text.size() % 4 != 0)
        return -1;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    // "QQ==" has 4 characters and 2 of padding, so 4 / 4 * 3 - 2 = 1 byte.
    const size_t bytes = text.size() / 4 * 3 - padding;
    if (bytes > size_t(outSize < 0 ? 0 : outSize))
        return -1;
    const size_t dataChars = text.size() - padding;
    // An "=" before the counted padding fails here too, as it is not in the alphabet.
    for (size_t i = 0; i < dataChars; ++i)
        if (kTable[static_cast<unsigned char>(text[i])] == kInvalid)
            return -1;
    size_t o = 0;
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t quad = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            quad = (quad << 6) | uint32_t(c == '=' ? 0 : kTable[static_cast<unsigned char>(c)]);
        }
        const uint8_t decoded[3] = {uint8_t(quad >> 16), uint8_t(quad >> 8), uint8_t(quad)};
        for (size_t k = 0; k < 3 && o < bytes; ++k)
            out[o++] = decoded[k];
    }
    return int(bytes);
}

std::optional<QByteArray> Base64Converter::decode(std::string_view text)
{
    QByteArray out(getBinaryDataLength(int(text.size())), Qt::Uninitialized);
    const int n = decodeFromBase64(text, reinterpret_cast<uint8_t *>(out.data()), int(out.size()));
    if (n < 0)
        return std::nullopt;
    out.truncate(n);
    return out;
}

QByteArray Base64Converter::encodeToBase64(const QByteArray &data)
{
    return data.toBase64();
}

} // namespace Zyv4m8p0i23502t0
