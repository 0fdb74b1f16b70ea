// The binary output stream of pkx files: little-endian primitives and the
// hooks. Every byte of a pkx file is written through it.
#pragma once

#include "format/StatusAnzeige.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace HarvoIO {

class DateiBinaerOut
{
public:
    // Missing hooks are replaced by the library's inert ones.
    explicit DateiBinaerOut(std::ostream &out, std::unique_ptr<StatusAnzeige> status = nullptr,
                            std::unique_ptr<UserBreak> userBreak = nullptr,
                            std::unique_ptr<Meldung> meldung = nullptr);
    DateiBinaerOut(const DateiBinaerOut &) = delete;
    DateiBinaerOut &operator=(const DateiBinaerOut &) = delete;
    virtual ~DateiBinaerOut();

    // Each answers false once the stream has failed.
    bool writeInt32(int32_t v);
    bool writeFloat64(double v);
    bool writeFloat32(float v);
    bool writeByte(uint8_t v);
    bool writeBytes(const uint8_t *data, size_t n);
    bool writeBytes(const std::vector<uint8_t> &bytes) { return writeBytes(bytes.data(), bytes.size()); }
    // The version, then the 8-bit characters of the version text without
    // length or terminator. Readers take exactly five characters after a
    // version above 2, so any other length is refused there.
    bool writeVersion(int32_t version, const Text &versionText);
    // The 8-bit length as int32, then the characters; false above 2147483647.
    bool writeText(const Text &text);

    bool ok() const;
    std::ostream &stream() { return m_out; }
    StatusAnzeige &status() { return *m_status; }
    UserBreak &userBreak() { return *m_userBreak; }
    Meldung &meldung() { return *m_meldung; }

private:
    bool put(const uint8_t *p, size_t n);

    std::ostream &m_out;
    std::unique_ptr<StatusAnzeige> m_status;
    std::unique_ptr<UserBreak> m_userBreak;
    std::unique_ptr<Meldung> m_meldung;
};

} // namespace HarvoIO
