#pragma once
// Strict base64 (RFC 4648 alphabet, "=" padding): the text of a download
// chunk is taken only when it is well formed, so a damaged chunk fails its
// download instead of writing guessed bytes.
#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string_view>

namespace Zyv4m8p0i23502t0 {

class Base64Converter {
public:
    // The most bytes `characters` base64 characters can decode to.
    static int getBinaryDataLength(int characters);
    // Decodes `text` into `out` (room for `outSize` bytes); answers the
    // number of bytes, or -1 when the text is no strict base64 (length not a
    // multiple of 4, a character outside the alphabet, padding not at the
    // end, white space) or `out` is too small. Nothing is written then.
    static int decodeFromBase64(std::string_view text, uint8_t *out, int outSize);
    static std::optional<QByteArray> decode(std::string_view text);
    static QByteArray encodeToBase64(const QByteArray &data);
};

} // namespace Zyv4m8p0i23502t0
