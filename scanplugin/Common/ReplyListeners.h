#pragma once
// The reply listeners of requests whose answer the channel's command table
// does not handle: a requester creates one, observes its attribute 2, adds it
// to the channel connector and then sends the request. Each listener reads
// its reply from the frame (lengths are checked against the payload before
// anything is allocated) and publishes its result on attribute 2: a reason
// key (AttrStrings) or the answer's text.
#include <zylib/channel/ChannelListenerBase.h>
#include <zylib/model/AttrStrings.h>

#include <cstdint>
#include <string>

namespace Zyv4m8p0i23502t0 {

// A listener that ends by itself: without a reply within the time-out it
// publishes AttrStrings::TimeOut and stops listening. The clock starts when
// the listener is added to the connector.
template <class Base = ChannelListenerBase>
class TimeOutListener : public Base {
public:
    // Negative or NaN: no time-out; 0: at once.
    explicit TimeOutListener(double seconds) { this->setTimeOut(seconds); }
    virtual void timeOut() { this->sendReply(AttrStrings::key(AttrStrings::TimeOut)); }

private:
    void timedOut() final { timeOut(); }
};

// "ModuleParameter (<length>;)" with the module's parameter record: the
// values that differ from a fresh parameter set are written to the target
// file (none when it is empty or the record does not parse). Publishes
// AttrStrings::ScanPluginRequestModuleParam on every reply and keeps
// listening until its time-out or its owner stops it.
class ExportModuleParamListener : public TimeOutListener<> {
    ZYLIB_CLASS(ExportModuleParamListener)
public:
    ExportModuleParamListener(const String &filePath, double timeOutSeconds);
    bool processReply(SockChannel &channel, const std::string &name, ArgReader &args,
                      PayloadReader &input) override;
    const String &getFilePath() const { return m_filePath; }
    // Why the last reply wrote nothing (empty after a written file).
    const std::string &lastError() const { return m_lastError; }

private:
    String m_filePath;
    std::string m_lastError;
};

// "ComResponse (<port>;<length>;)" with a port's answer, published as text
// (formatResponse). Stops after the first answer when built so.
class PortCtrlResponseListener : public TimeOutListener<> {
    ZYLIB_CLASS(PortCtrlResponseListener)
public:
    enum Format { Text = 0, Hex = 1 };
    PortCtrlResponseListener(int unused, double timeOutSeconds, bool stopAfterFirstReply);
    bool processReply(SockChannel &channel, const std::string &name, ArgReader &args,
                      PayloadReader &input) override;

    void setFormat(int format) { m_format = format; }
    int getFormat() const { return m_format; }
    // Text: printable bytes as they are, a byte below 32 as "[0xNN]" (and from
    // then on every byte counts); a final zero byte is left out unless a
    // control byte came before it. Hex: "01 AB ..." in upper case. Other
    // formats: empty.
    String formatResponse(const uint8_t *bytes, size_t count) const;

private:
    int m_format = Text;
    bool m_stopAfterFirst;
};

// "LogFile (<length>;)" with the scanner's log file, copied in chunks of at
// most 1024 bytes into a temporary file beside the target that replaces it
// only when complete: a failed or unanswered request keeps the previous
// file. A reply of length 0 is ignored (the listener keeps listening).
// Publishes AttrStrings::LogFileSaved and stops; a file that cannot be
// written is reported (code 17 with the path) and still ends the request.
class SaveLogFileListener : public ChannelListenerBase {
    ZYLIB_CLASS(SaveLogFileListener)
public:
    static constexpr size_t ChunkSize = 1024;
    explicit SaveLogFileListener(const String &filePath);
    bool processReply(SockChannel &channel, const std::string &name, ArgReader &args,
                      PayloadReader &input) override;
    const String &getFilePath() const { return m_filePath; }
    // Sizes of the chunks the last reply was written in.
    const std::vector<size_t> &lastChunks() const { return m_chunks; }

private:
    String m_filePath;
    std::vector<size_t> m_chunks;
};

// "AngleData (<horizontal>;<vertical>;)": keeps both angles, stops
// listening and then publishes AttrStrings::AngleData.
class ScannerAnglesListener : public ChannelListenerBase {
    ZYLIB_CLASS(ScannerAnglesListener)
public:
    ScannerAnglesListener() = default;
    bool processReply(SockChannel &channel, const std::string &name, ArgReader &args,
                      PayloadReader &input) override;
    double getHorAngle() const { return m_hor.load(); }
    double getVertAngle() const { return m_vert.load(); }

private:
    std::atomic<double> m_hor {0.0};
    std::atomic<double> m_vert {0.0};
};

// The reply names compare without regard to case.
bool isReplyName(const std::string &name, const char *expected);

} // namespace Zyv4m8p0i23502t0
