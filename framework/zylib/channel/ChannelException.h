#pragma once
// Errors of the scanner channel: a numeric code, an info text (host, file,
// version text) and an optional message.
#include <exception>
#include <memory>
#include <string>

namespace Zyv4m8p0i23502t0 {

class ChannelException : public std::exception {
public:
    // Codes the channel layer and the scanner protocol use.
    enum Code : int {
        GpsParse = 1,
        NoData = 3,
        FileOpen = 13,
        ScanSetup = 14,
        ReadFailed = 17,      // a payload or frame could not be read
        NoMemory = 25,
        MissingData = 26,
        NotConnected = 67,
        Incompatible = 86,    // interface versions do not fit
        RawDataWrite = 87,
        ScanNumberRefused = 136,
        DiskSpace = 157,
    };

    explicit ChannelException(int code, std::string info = {}, std::string message = {});

    int getCode() const { return m_code; }
    const std::string &getInfo() const { return m_info; }
    void setInfo(std::string info);
    const std::string &getMessage() const { return m_message; }
    void setMessage(std::string message);

    // "Channel error <code>: <message> (<info>)", for logs and reports.
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    void rebuild();
    int m_code;
    std::string m_info;
    std::string m_message;
    std::string m_what;
};

using ChannelExceptionPtr = std::shared_ptr<ChannelException>;

inline ChannelExceptionPtr makeChannelException(int code, std::string info = {}, std::string message = {})
{
    return std::make_shared<ChannelException>(code, std::move(info), std::move(message));
}

} // namespace Zyv4m8p0i23502t0
