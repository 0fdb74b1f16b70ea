// The binary input stream of pkx files. It reads the format version (and,
// above version 2, the five characters of the version text) at construction.
// Every read is checked: a read past the end answers false and leaves the
// stream failed, so a reader ends with an invalid file, never with garbage.
#pragma once

#include "format/StatusAnzeige.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <vector>

namespace HarvoIO {

class DateiBinaerIn
{
public:
    explicit DateiBinaerIn(std::istream &in, std::unique_ptr<StatusAnzeige> status = nullptr,
                           std::unique_ptr<UserBreak> userBreak = nullptr,
                           std::unique_ptr<Meldung> meldung = nullptr);
    DateiBinaerIn(const DateiBinaerIn &) = delete;
    DateiBinaerIn &operator=(const DateiBinaerIn &) = delete;
    virtual ~DateiBinaerIn();

    // -1 when the header could not be read.
    int32_t version() const { return m_version; }
    const Text &versionText() const { return m_versionText; }

    bool readInt32(int32_t &v);
    bool readFloat64(double &v);
    bool readFloat32(float &v);
    bool readByte(uint8_t &v);
    // Exactly n bytes or false; memory grows with the bytes actually present,
    // so a huge length in a short file costs nothing.
    bool readBytes(uint64_t n, std::vector<uint8_t> &out);
    // int32 length, then that many 8-bit characters; a negative length, or
    // one above most, fails before anything is read.
    bool readText(Text &text, uint64_t most = UINT64_MAX);

    uint64_t position();
    // Returns to a remembered position and tells the progress hook.
    bool seek(uint64_t position);

    bool failed() const { return m_failed; }
    std::istream &stream() { return m_in; }
    // The open file the stream reads, when the caller names it (-1: none):
    // the tree reader then reads its blocks by position on several threads.
    // The stream stays the file's only reader by position; it is not moved.
    void setFile(int fd) { m_fd = fd; }
    int file() const { return m_fd; }
    StatusAnzeige &status() { return *m_status; }
    UserBreak &userBreak() { return *m_userBreak; }
    Meldung &meldung() { return *m_meldung; }

private:
    bool get(uint8_t *p, size_t n);

    std::istream &m_in;
    std::unique_ptr<StatusAnzeige> m_status;
    std::unique_ptr<UserBreak> m_userBreak;
    std::unique_ptr<Meldung> m_meldung;
    int32_t m_version = -1;
    Text m_versionText;
    bool m_failed = false;
    int m_fd = -1;
};

} // namespace HarvoIO
