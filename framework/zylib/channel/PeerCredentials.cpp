/*
 * Finds which user owns the other end of a TCP connection by looking it up in the kernel's socket
 * tables under /proc/net. Both addresses of the connected socket are written in the table's
 * notation and compared as text with each row.
 */
#include "PeerCredentials.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Zyv4m8p0i23502t0 {

namespace {

// The tables print each 32-bit word of an address as the number it is in
// memory (%08X), then the port as %04X.
std::string tableAddress(const sockaddr_storage &a)
{
    // Stays empty for other address families, and an empty text matches no row.
    char out[64] = {};
    if (a.ss_family == AF_INET) {
        const auto &in = reinterpret_cast<const sockaddr_in &>(a);
        uint32_t word = 0;
        std::memcpy(&word, &in.sin_addr, 4);
        std::snprintf(out, sizeof out, "%08X:%04X", word, unsigned(ntohs(in.sin_port)));
    } else if (a.ss_family == AF_INET6) {
        const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(a);
        uint32_t words[4] = {};
        std::memcpy(words, &in6.sin6_addr, 16);
        std::snprintf(out, sizeof out, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
                      unsigned(ntohs(in6.sin6_port)));
    }
    return out;
}

std::string readAll(const char *path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// The peer's socket has its own row, with the peer's address as local and ours as remote, so the
// caller passes the two ends in that order.
std::optional<uid_t> findSocketOwner(const std::string &table, const std::string &peer, const std::string &self)
{
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // heading
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        long long uid = -1;
        // The user id is the eighth column; a row that does not parse that far is skipped.
        if (!(f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        if (uid >= 0 && local == peer && remote == self)
            return uid_t(uid);
    }
    return std::nullopt;
}

std::optional<uid_t> loopbackPeerUid(int fd)
{
    sockaddr_storage peer {}, self {};
    socklen_t pl = sizeof peer, sl = sizeof self;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &pl) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&self), &sl) != 0 || peer.ss_family != self.ss_family)
        return std::nullopt;
    // An IPv6 socket is listed in a separate table with longer addresses.
    const char *path = peer.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
    return findSocketOwner(readAll(path), tableAddress(peer), tableAddress(self));
}

} // namespace Zyv4m8p0i23502t0
