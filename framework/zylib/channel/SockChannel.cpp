/*
 * Carries commands over one peer connection in both directions. Going out, command text and
 * payload pieces collect in a per-thread entry until finish() encodes them and writes one frame;
 * coming in, dispatch() moves a decoded item into members, runs the handler found by name and then
 * offers the command to the container's listeners. Sending and reading threads meet in m_replyDue,
 * which a request sets and an incoming item clears. attachAdmin() has to precede initCom(), which
 * drops the socket if the two do not match.
 */
#include "SockChannel.h"

#include "ChannelConnector.h"
#include "ChannelLog.h"

#include <cerrno>
#include <new>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

namespace {
constexpr std::string_view LogSource = "SockChannel";
} // namespace

// ---------------------------------------------------------------- SocketInOutAdmin

SocketInOutAdmin::~SocketInOutAdmin()
{
    // The descriptor stays open until the last shared_ptr holder lets go, so its number cannot be
    // reused while a thread is still sending on it.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SocketInOutAdmin::write(const std::vector<uint8_t> &bytes)
{
    // Held for the whole frame, because send() may take a part of the bytes and another thread's
    // frame must not land in between.
    std::lock_guard lock(m_writeMutex);
    if (!m_active.load())
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE
        // would by default end the process.
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Part of the frame may already be out, so the stream cannot be continued at a frame
            // boundary. Marking the socket inactive stops later writes, and the shutdown wakes a
            // blocked reader.
            m_active = false;
            ::shutdown(m_fd, SHUT_RDWR);
            return false;
        }
        done += size_t(n);
    }
    return true;
}

void SocketInOutAdmin::shutdown()
{
    // Takes no write mutex on purpose of use: a writer may be blocked in send() holding it, and
    // this call is what releases that writer.
    m_active = false;
    ::shutdown(m_fd, SHUT_RDWR);
}

// ---------------------------------------------------------------- SockChannel

SockChannel::SockChannel(ChannelContainer *container)
    : m_container(container), m_deadlineFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

SockChannel::~SockChannel()
{
    if (m_deadlineFd >= 0)
        ::close(m_deadlineFd);
}

bool SockChannel::informManaged(ChannelContainer *container)
{
    m_container = container;
    return true;
}

void SockChannel::informRemoved(ChannelContainer *) {}

SocketInOutAdmin *SockChannel::getAdmin() const
{
    // The temporary shared_ptr ends here, so the raw pointer is good only while the channel or
    // someone else still holds the socket. Code that sends takes admin() instead.
    return admin().get();
}

std::shared_ptr<SocketInOutAdmin> SockChannel::admin() const
{
    std::lock_guard lock(m_adminMutex);
    return m_admin;
}

bool SockChannel::isConnected() const
{
    const auto a = admin();
    return a && a->isActive();
}

void SockChannel::attachAdmin(std::shared_ptr<SocketInOutAdmin> admin)
{
    std::lock_guard lock(m_adminMutex);
    m_admin = std::move(admin);
}

void SockChannel::detachAdmin()
{
    // Drops the channel's own reference. A finish() that already fetched the socket keeps it alive
    // until its write returns.
    std::lock_guard lock(m_adminMutex);
    m_admin.reset();
}

void SockChannel::initCom(SocketInOutAdmin *admin)
{
    // A pointer that is null or is not the attached socket leaves the channel without a socket,
    // and no versions are announced.
    if (!admin || admin != getAdmin()) {
        detachAdmin();
        return;
    }
    std::string text = "InterfaceInfo (" + releaseNumbers(getLocalCommVersion()) + ";" +
                       releaseNumbers(getLocalAppVersion()) + ";)";
    sendString(text, true, 1);
}

void SockChannel::setCommandHash()
{
    // The lambdas call virtual methods, so a derived class changes the reaction by overriding and
    // need not touch the table. They capture this, so the table must not outlive the channel.
    commandTable_insert("InterfaceInfo", [this] { return commandInterfaceInfo(); });
    commandTable_insert("EndConnNoReconnect", [this] { return commandEndConnNoReconnect(); });
    commandTable_insert("RecordState", [this] { return commandRecordState(); });
}

void SockChannel::commandTable_insert(const std::string &name, CommandHandler handler)
{
    // A second insert under the same name replaces the first handler; an empty handler makes
    // dispatch() treat the name as having none.
    m_table[name] = std::move(handler);
}

// ---------------------------------------------------------------- sending

bool SockChannel::finish(Outgoing &out)
{
    // Both callers hold m_outMutex, which is not recursive, so an expectsReply() override must not
    // send on this channel. The entry is emptied before anything can fail, so a refused message
    // leaves no remains for the next one.
    out.open = false;
    std::vector<uint8_t> frame;
    std::string error;
    const bool encoded = ChannelFrame::encode(out.text, out.payload.data(), out.payload.size(), frame, &error);
    const std::string text = std::move(out.text);
    out.text.clear();
    out.payload.clear();
    if (!encoded) {
        catchException(makeChannelException(ChannelCode::ReadFailed, text.substr(0, 80),
                                            "command not sent: " + error));
        return false;
    }
    const auto a = admin();
    if (!a) {
        channelLog(5, LogSource, "not connected, dropped: " + text.substr(0, 80));
        return false;
    }
    // The deadline is armed before the request leaves: a peer may answer
    // before write() returns, and its answer (which disarms the deadline on
    // the reading thread) must not be followed by a deadline that nothing
    // disarms any more, which would end a healthy connection later.
    const int64_t timeout = m_replyTimeoutMs.load();
    if (timeout > 0 && expectsReply(text)) {
        // The earliest due answer counts: a later request never moves it out
        // (it moves it in only when the time-out was shortened meanwhile).
        const int64_t due = (std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout))
                                .time_since_epoch()
                                .count();
        // A failed exchange reloads current, so the loop decides again on the fresh value. With
        // 4000 stored, a due of 5000 ends the loop unmoved; if the reading thread sets 0
        // meanwhile, 5000 is stored after all.
        int64_t current = m_replyDue.load();
        bool moved = false;
        while ((current == 0 || due < current) && !(moved = m_replyDue.compare_exchange_weak(current, due))) {
        }
        if (moved && m_deadlineFd >= 0) {
            // The reading thread may be waiting without a deadline: let it look again.
            const uint64_t one = 1;
            // The result can be ignored: the non-blocking eventfd refuses the write when its
            // counter is full, and then it is readable already.
            [[maybe_unused]] auto n = ::write(m_deadlineFd, &one, sizeof one);
        }
    }
    if (!a->write(frame)) {
        channelLog(5, LogSource, "not connected, dropped: " + text.substr(0, 80));
        return false;
    }
    return true;
}

bool SockChannel::expectsReply(std::string_view) const
{
    return false;
}

std::optional<std::chrono::steady_clock::time_point> SockChannel::replyDeadline() const
{
    const int64_t due = m_replyDue.load();
    if (due == 0)
        return std::nullopt;
    // The stored count is in steady_clock's own duration, so it converts back without scaling.
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(due));
}

bool SockChannel::sendString(std::string_view text, bool final, int kind)
{
    std::unique_lock lock(m_outMutex);
    // Keyed by thread, so two threads can build messages at the same time without mixing payloads.
    // The lookup creates the entry if needed; the paths below remove it again when no message
    // stays open.
    Outgoing &out = m_outgoing[std::this_thread::get_id()];
    bool ok = true;
    if (kind != 0) {
        // An empty command text leaves an open message as it is, so sendString("", true) just
        // sends what this thread has gathered.
        if (!text.empty()) {
            if (out.open)
                ok = finish(out);
            out.open = true;
            out.text.assign(text);
        }
    } else {
        if (!out.open) {
            channelLog(3, LogSource, "payload text without a command dropped");
            m_outgoing.erase(std::this_thread::get_id());
            return false;
        }
        out.payload.insert(out.payload.end(), text.begin(), text.end());
    }
    // finish() stands first so that the new message still leaves when the previous one failed; the
    // result is true only if both went out.
    if (final && out.open)
        ok = finish(out) && ok;
    if (!out.open)
        m_outgoing.erase(std::this_thread::get_id());
    return ok;
}

bool SockChannel::sendData(const void *bytes, size_t count, bool final, int, bool)
{
    std::unique_lock lock(m_outMutex);
    auto it = m_outgoing.find(std::this_thread::get_id());
    // Looks up without creating, since data cannot start a message. The kind and more arguments
    // have no effect here.
    if (it == m_outgoing.end() || !it->second.open) {
        channelLog(3, LogSource, "payload data without a command dropped");
        return false;
    }
    Outgoing &out = it->second;
    // With a count of 0 the pointer is not touched, so a null pointer may be passed just to send
    // the open message.
    if (count) {
        const auto *p = static_cast<const uint8_t *>(bytes);
        out.payload.insert(out.payload.end(), p, p + count);
    }
    bool ok = true;
    if (final) {
        ok = finish(out);
        m_outgoing.erase(it);
    }
    return ok;
}

// ---------------------------------------------------------------- versions

std::optional<VersionNum> SockChannel::getRemoteCommVersion() const
{
    std::lock_guard lock(m_versionMutex);
    return m_remoteComm;
}

std::optional<VersionNum> SockChannel::getRemoteAppVersion() const
{
    std::lock_guard lock(m_versionMutex);
    return m_remoteApp;
}

void SockChannel::setRemoteVersions(std::optional<VersionNum> comm, std::optional<VersionNum> app)
{
    std::lock_guard lock(m_versionMutex);
    m_remoteComm = comm;
    m_remoteApp = app;
}

VersionNum SockChannel::getLocalAppVersion()
{
    std::lock_guard lock(Version::versionProtect());
    return Version::current();
}

bool SockChannel::isRemoteVersionCompatible(bool strict) const
{
    const auto remote = getRemoteCommVersion();
    if (!remote)
        return false;
    // Against local 1.6.2 a remote 1.3 passes and a remote 2.0 fails. A peer whose version is not
    // known yet counts as incompatible.
    if (remote->major() != getLocalCommVersion().major())
        return false;
    return !strict || *remote >= getOldestCommVersion();
}

// ---------------------------------------------------------------- errors

void SockChannel::catchException(const ChannelExceptionPtr &e)
{
    if (!e)
        return;
    if (m_container)
        m_container->reportException(e);
    else
        e->report();
}

// ---------------------------------------------------------------- framework handlers

ChannelExceptionPtr SockChannel::commandInterfaceInfo()
{
    char32_t open = 0;
    // Steps over the opening parenthesis. For "(1.6.2;3.1;)" the first parse then uses 5
    // characters, and the second starts at used + 1 = 6, behind the semicolon.
    m_argReader.readChar(open);
    const std::string_view rest = m_argReader.rest();
    size_t used = 0;
    auto comm = parseVersionPrefix(rest, &used);
    std::optional<VersionNum> app;
    if (comm && used + 1 < rest.size())
        app = parseVersionPrefix(rest.substr(used + 1));
    // Stored before the check, so the versions can be read even when they do not fit; an
    // unreadable text clears earlier ones.
    setRemoteVersions(comm, app);
    if (!isRemoteVersionCompatible(true)) {
        return makeChannelException(ChannelCode::Incompatible,
                                    "local " + releaseNumbers(getLocalCommVersion()) + ", remote " +
                                        (comm ? releaseNumbers(*comm) : std::string("unreadable")),
                                    "incompatible interface versions");
    }
    return nullptr;
}

ChannelExceptionPtr SockChannel::commandEndConnNoReconnect()
{
    closeConnection(false);
    return nullptr;
}

void SockChannel::closeConnection(bool allowReconnect)
{
    // Set before the shutdown, so that a reader woken by it already finds reconnection forbidden.
    // Nothing in this class sets it back.
    if (!allowReconnect)
        m_noReconnect = true;
    if (const auto a = admin())
        a->shutdown();
}

// ---------------------------------------------------------------- dispatch

void SockChannel::dispatch(FrameDecoder::Item &&item)
{
    m_replyDue = 0; // the peer is alive
    if (!item.rejected.empty()) {
        catchException(item.noMemory ? makeChannelException(ChannelCode::NoMemory, item.rejected, "command skipped")
                                     : makeChannelException(ChannelCode::ReadFailed, item.rejected,
                                                            "malformed command skipped"));
        return;
    }
    // Handlers take no parameters, so the command is put into members for the accessors. The two
    // readers are built after the texts and payload have been moved to their final place.
    m_line = std::move(item.message.text);
    m_name = std::move(item.line.name);
    m_args = std::move(item.line.args);
    m_payload = std::move(item.message.payload);
    m_input = PayloadReader(&m_payload);
    m_argReader = ArgReader(m_args);
    m_inHandler = true;

    bool handled = false;
    auto it = m_table.find(m_name);
    if (it != m_table.end() && it->second) {
        handled = true;
        ChannelExceptionPtr result;
        try {
            result = it->second();
        } catch (const ExceptionThrow &e) {
            if (auto *ce = dynamic_cast<ChannelException *>(e.exception()))
                result = ChannelExceptionPtr(ce);
            else
                result = makeChannelException(e.exception() ? e.exception()->getCode() : ChannelCode::ReadFailed,
                                              m_name, e.what());
        } catch (const std::bad_alloc &) {
            // bad_alloc derives from std::exception, so it has to be caught first to keep its own
            // code. Catching here also lets the cleanup below run after a failed handler.
            result = makeChannelException(ChannelCode::NoMemory, m_name, "out of memory");
        } catch (const std::exception &e) {
            result = makeChannelException(ChannelCode::ReadFailed, m_name, e.what());
        }
        if (result)
            catchException(result);
    }
    // Listeners are asked even after a table handler ran, and get the complete payload however
    // much of it the handler read.
    if (m_container && m_container->offerToListeners(*this, m_name, m_args, m_payload))
        handled = true;
    if (!handled)
        channelLog(5, LogSource, "no handler for \"" + m_name + "\"");
    m_inHandler = false;
    // Whatever the handler left unread goes with the message.
    m_payload.clear();
    // clear() alone keeps the capacity, so one large payload would hold its memory until the
    // channel ends.
    m_payload.shrink_to_fit();
    m_input = PayloadReader();
}

} // namespace Zyv4m8p0i23502t0
