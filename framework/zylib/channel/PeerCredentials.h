#pragma once
// Who is at the other end of a loopback TCP connection. The kernel's socket
// tables (/proc/net/tcp, /proc/net/tcp6) name the owner of every socket on
// this machine; the peer's socket is the one whose local end is our remote end.
#include <optional>
#include <string>

#include <sys/types.h>

namespace Zyv4m8p0i23502t0 {

// The uid owning the peer socket of the connected socket `fd`; nothing when
// the peer is not on this machine or its socket is gone.
std::optional<uid_t> loopbackPeerUid(int fd);

// The same lookup in a socket table's text (one of the files above);
// `peer` and `self` as "ip:port" in the table's own hex form.
std::optional<uid_t> findSocketOwner(const std::string &table, const std::string &peer, const std::string &self);

} // namespace Zyv4m8p0i23502t0
