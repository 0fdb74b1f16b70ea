/*
 * Listens on a UDP port for scanner announcements and hands each valid one to a contact factory.
 * open() binds the socket and starts a thread running loop(), which receives a datagram, has
 * parseAnnouncement() check it, adds the sender's address and calls the factory on that same
 * thread. close() wakes the thread through an eventfd and joins it before the descriptors are
 * closed.
 */
#include "BroadCastChannels.h"

#include "ChannelLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

BroadCastChannels::~BroadCastChannels()
{
    close();
}

bool BroadCastChannels::open(std::shared_ptr<ContactChannelClientFactory> factory, int port,
                             const std::string &bindAddress)
{
    // An earlier listener ends first, even if the new one then cannot be opened.
    close();
    if (port < 0 || port > 65535)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, bindAddress.c_str(), &addr.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        channelLog(3, "BroadCastChannels", "cannot bind the contact channel on port " + std::to_string(port));
        ::close(fd);
        return false;
    }
    // With port 0 the system picks the port, so the real number is read back from the socket.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_boundPort = ntohs(addr.sin_port);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_fd = fd;
    m_factory = std::move(factory);
    // Started last, because loop() uses both descriptors and the factory without a lock.
    m_thread = std::thread([this] { loop(); });
    return true;
}

// Does nothing when not open, so repeated calls are harmless. It joins the contact thread and
// therefore has to be called from another one.
void BroadCastChannels::close()
{
    if (m_fd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
    // The descriptors may be closed only after the join, as loop() still polls them until then.
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_fd);
    ::close(m_wakeFd);
    m_fd = m_wakeFd = -1;
    m_boundPort = 0;
}

std::optional<ScannerContact> BroadCastChannels::parseAnnouncement(const uint8_t *data, size_t size)
{
    // A payload limit of 0, since an announcement carries none.
    FrameDecoder decoder(0);
    std::vector<FrameDecoder::Item> items;
    // The datagram must be exactly one complete frame: a second frame, a rejected one or leftover
    // bytes make it invalid.
    if (decoder.feed(data, size, items) != FrameDecoder::Status::Ok || items.size() != 1 ||
        !items[0].rejected.empty() || decoder.pendingBytes() != 0)
        return std::nullopt;
    const CommandLine &line = items[0].line;
    if (line.name != "ScannerContact")
        return std::nullopt;
    ScannerContact c;
    ArgReader args(line.args);
    if (!args.readString(c.name) || !args.readInt(c.port) || c.port <= 0 || c.port > 65535 ||
        !args.readString(c.commVersion))
        return std::nullopt;
    return c;
}

void BroadCastChannels::loop()
{
    // Larger than the biggest UDP datagram over IPv4 (65507 bytes), so none is cut short.
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Looked at before the socket, so a close does not wait for queued datagrams to be
        // handled.
        if (fds[1].revents)
            return;
        sockaddr_in from {};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n <= 0)
            continue;
        auto contact = parseAnnouncement(buffer.data(), size_t(n));
        if (!contact) {
            channelLog(5, "BroadCastChannels", "unreadable contact datagram ignored");
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        contact->address = text;
        if (m_factory)
            m_factory->contact(*contact);
    }
}

} // namespace Zyv4m8p0i23502t0
