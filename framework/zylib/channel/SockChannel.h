#pragma once
// One TCP connection to a peer. Incoming commands are dispatched by name
// through the channel's command table on the connection's own thread; the
// handler reads the command's argument text and payload. Outgoing commands are
// built from a command text and the payload pieces that follow it and leave as
// one frame (docs/scanner-channel.md).
#include "ChannelArgs.h"
#include "ChannelErrors.h"
#include "ChannelFrame.h"
#include "ChannelVersion.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ChannelContainer;

// The socket of a channel: writes whole frames, knows whether it still works.
class SocketInOutAdmin {
public:
    explicit SocketInOutAdmin(int fd) : m_fd(fd) {}
    ~SocketInOutAdmin();
    SocketInOutAdmin(const SocketInOutAdmin &) = delete;
    SocketInOutAdmin &operator=(const SocketInOutAdmin &) = delete;

    int fd() const { return m_fd; }
    bool isActive() const { return m_active.load(); }
    // Writes all bytes or fails (and then deactivates the socket).
    bool write(const std::vector<uint8_t> &bytes);
    // Ends the connection in both directions; a blocked reader wakes up.
    void shutdown();

private:
    int m_fd;
    std::atomic<bool> m_active {true};
    std::mutex m_writeMutex;
};

class SockChannel {
public:
    using CommandHandler = std::function<ChannelExceptionPtr()>;
    using CommandTable = std::map<std::string, CommandHandler>;

    explicit SockChannel(ChannelContainer *container = nullptr);
    virtual ~SockChannel();
    SockChannel(const SockChannel &) = delete;
    SockChannel &operator=(const SockChannel &) = delete;

    // --- lifecycle, called by the connector ---
    virtual bool informManaged(ChannelContainer *container);
    virtual void informRemoved(ChannelContainer *container);
    // The socket is up: keep the administrator and announce our versions.
    virtual void initCom(SocketInOutAdmin *admin);
    // Fills the framework's own entries of the command table.
    virtual void setCommandHash();

    ChannelContainer *getContainer() const { return m_container; }
    void setContainer(ChannelContainer *c) { m_container = c; }
    SocketInOutAdmin *getAdmin() const;
    bool isConnected() const;
    // The connector hands the socket over before initCom and takes it back
    // when the connection has ended.
    void attachAdmin(std::shared_ptr<SocketInOutAdmin> admin);
    void detachAdmin();

    // --- sending ---
    // kind != 0: text is a command text and starts a new message (an open one
    // of this thread leaves first); an empty text starts nothing.
    // kind == 0: the text's bytes are payload of the open message.
    // final: the open message is complete and leaves now.
    bool sendString(std::string_view text, bool final = true, int kind = 1);
    // Appends payload bytes to this thread's open message; final sends it.
    bool sendData(const void *bytes, size_t count, bool final, int kind = 0, bool more = false);

    // --- the command being handled ---
    const std::string &getCommandName() const { return m_name; }
    const std::string &getArgumentText() const { return m_args; }
    // The whole received command text, "Name (args)".
    const std::string &getReceivedLine() const { return m_line; }
    ArgReader &args() { return m_argReader; }
    // The payload of the current command; null outside a handler.
    PayloadReader *getInputStream() { return m_inHandler ? &m_input : nullptr; }
    char getSeparator() const { return ';'; }

    // --- versions ---
    std::optional<VersionNum> getRemoteCommVersion() const;
    std::optional<VersionNum> getRemoteAppVersion() const;
    void setRemoteVersions(std::optional<VersionNum> comm, std::optional<VersionNum> app);
    // Our communication version and the framework's version.
    static constexpr VersionNum LocalCommVersion{1, 6, 2};
    static VersionNum getLocalCommVersion() { return LocalCommVersion; }
    static VersionNum getLocalAppVersion();
    // The remote communication version exists and has our major number; with
    // strict, it is also not below the oldest one we speak.
    bool isRemoteVersionCompatible(bool strict) const;
    static VersionNum getOldestCommVersion() { return VersionNum(1, 0); }

    // --- errors ---
    // Reports the exception through the container's reporter (or the log).
    void catchException(const ChannelExceptionPtr &e);
    void throwException(const ChannelExceptionPtr &e) { catchException(e); }

    // --- command table ---
    CommandTable::iterator commandTable_find(const std::string &name) { return m_table.find(name); }
    CommandTable::iterator commandTable_end() { return m_table.end(); }
    void commandTable_insert(const std::string &name, CommandHandler handler);

    // --- framework handlers ---
    // "InterfaceInfo (<comm>;<app>;)": stores the peer's versions, reports 86
    // when they do not fit.
    virtual ChannelExceptionPtr commandInterfaceInfo();
    // "EndConnNoReconnect ()": the peer ends the connection; no reconnection.
    virtual ChannelExceptionPtr commandEndConnNoReconnect();
    // "RecordState (w;)"; the framework has no record state.
    virtual ChannelExceptionPtr commandRecordState() { return nullptr; }

    // Handles one received message (connection thread).
    void dispatch(FrameDecoder::Item &&item);

    // --- liveness ---
    // True for a command text the peer answers promptly (a request the
    // channel waits for). Sending one arms the reply deadline; any frame
    // received disarms it. The framework waits for nothing.
    virtual bool expectsReply(std::string_view commandText) const;
    // How long the peer may stay silent after such a request (0: for ever).
    void setReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeoutMs = timeout.count(); }
    std::chrono::milliseconds getReplyTimeout() const { return std::chrono::milliseconds(m_replyTimeoutMs.load()); }
    // When the awaited answer is due (steady clock), or nothing when none is awaited.
    std::optional<std::chrono::steady_clock::time_point> replyDeadline() const;
    // Readable when a deadline was set since the reader last looked (drain it).
    int deadlineChangedFd() const { return m_deadlineFd; }
    bool isReconnectAllowed() const { return !m_noReconnect.load(); }
    // Ends the connection from inside (a handler or a failed write).
    void closeConnection(bool allowReconnect);

private:
    struct Outgoing {
        bool open = false;
        std::string text;
        std::vector<uint8_t> payload;
    };
    bool finish(Outgoing &out);

    std::shared_ptr<SocketInOutAdmin> admin() const;

    ChannelContainer *m_container;
    mutable std::mutex m_adminMutex;
    std::shared_ptr<SocketInOutAdmin> m_admin;
    CommandTable m_table;

    std::string m_name, m_args, m_line;
    std::vector<uint8_t> m_payload;
    PayloadReader m_input;
    ArgReader m_argReader;
    bool m_inHandler = false;

    mutable std::mutex m_versionMutex;
    std::optional<VersionNum> m_remoteComm, m_remoteApp;

    std::mutex m_outMutex;
    std::map<std::thread::id, Outgoing> m_outgoing;
    std::atomic<bool> m_noReconnect {false};
    std::atomic<int64_t> m_replyTimeoutMs {0};
    // steady-clock nanoseconds of the deadline; 0 = no answer awaited
    std::atomic<int64_t> m_replyDue {0};
    int m_deadlineFd = -1;
};

} // namespace Zyv4m8p0i23502t0
