// Who may talk to a loopback server: requests whose Host names this machine's loopback
// (127.0.0.1 or localhost, any port) and whose Origin, when sent, is such a page too, so that a
// web page reached through DNS rebinding is refused; and connections whose TCP peer belongs to
// this user, asked of the kernel for that one socket (sock_diag netlink), or told by the socket
// tables of /proc/net/tcp and tcp6 where netlink cannot answer.
// Callable from any thread; the lookups block only on one netlink exchange or two small files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace ombrel::bridge {

bool loopback_host(std::string_view host);
// An absent Origin (agents send none) passes.
bool loopback_origin(std::optional<std::string_view> origin);

struct Ipv4Endpoint {
  std::array<std::uint8_t, 4> address{};  // in network order: 127, 0, 0, 1
  std::uint16_t port = 0;
};

// The uid of the socket whose local end is `local` and remote end `remote`, found in the text
// of /proc/net/tcp (or tcp6, with the v4-mapped form of both ends).
std::optional<std::uint32_t> socket_uid(std::string_view proc_net_tcp, const Ipv4Endpoint& local,
                                        const Ipv4Endpoint& remote);

// What the kernel said of the TCP socket with exactly these ends.
struct SocketLookup {
  enum class Status { found, absent, unavailable } status = Status::unavailable;
  std::uint32_t uid = 0;  // when found
};

// One sock_diag request per family (AF_INET, then AF_INET6 for the v4-mapped form), each answer
// awaited for a bounded time.
SocketLookup netlink_socket_uid(const Ipv4Endpoint& local, const Ipv4Endpoint& remote);

using SocketLookupFn = std::function<SocketLookup(const Ipv4Endpoint& local, const Ipv4Endpoint& remote)>;

// Whether the peer of our accepted connection (server end `ours`, client end `peer`) is a socket
// of this process's user. Unknown counts as foreign.
bool peer_belongs_to_user(const Ipv4Endpoint& ours, const Ipv4Endpoint& peer);
// The same with the netlink lookup given (tests); the tables are read when it cannot answer.
bool peer_belongs_to_user_with(const Ipv4Endpoint& ours, const Ipv4Endpoint& peer, const SocketLookupFn& lookup);

}  // namespace ombrel::bridge
