/*
 * Screens loopback requests by their Host and Origin text, and connections by the uid that owns
 * the client's socket. For the uid it first asks the kernel over netlink for that one socket, as
 * IPv4 and then as IPv4-mapped IPv6. A found socket settles the matter, and so does a missing one
 * once the kernel has shown that it can see our own end. Otherwise the text of the /proc socket
 * tables is searched for the same pair of ends. Each lookup opens and closes its own descriptor,
 * so calls share no state.
 */
#include "bridge/mcp/loopback_guard.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "base/text.h"

namespace ombrel::bridge {

namespace {

// "127.0.0.1" or "localhost", optionally followed by ":" and a port.
bool loopback_authority(std::string_view authority) {
  const auto colon = authority.find(':');
  // Without a colon the count is npos and the whole text is the host. It is compared entire, so
  // "localhost.example" fails.
  const std::string_view host = authority.substr(0, colon);
  if (host != "127.0.0.1" && !equal_ignoring_ascii_case(host, "localhost")) return false;
  if (colon == std::string_view::npos) return true;
  const std::string_view port = authority.substr(colon + 1);
  return !port.empty() && port.size() <= 5 &&
         std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The table's form of one end: the address word as the kernel prints it (hex of the 32-bit value
// in host order; this is x86 and ARM little-endian) and the port.
std::string table_end_v4(const Ipv4Endpoint& end) {
  char text[16];
  // Port 80 is padded to "0050", as the table pads it; without the fixed widths the text
  // comparison would miss the row.
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X:%04X", end.address[3], end.address[2], end.address[1],
                end.address[0], end.port);
  return text;
}

std::string table_end_v4_mapped(const Ipv4Endpoint& end) {
  return "0000000000000000FFFF0000" + table_end_v4(end);
}

// Returns the uid of the first row whose two ends both match. Swapping local and remote finds the
// other end of the same connection, which is a different socket and may have a different owner.
std::optional<std::uint32_t> find_uid(std::string_view table, const std::string& local, const std::string& remote) {
  while (!table.empty()) {
    const auto newline = table.find('\n');
    std::string_view line = table.substr(0, newline);
    table = newline == std::string_view::npos ? std::string_view() : table.substr(newline + 1);
    // Fields: sl, local, remote, st, tx:rx, tr:when, retrnsmt, uid, ...
    std::string_view fields[8];
    std::size_t count = 0;
    while (count < 8) {
      const auto start = line.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const auto end = line.find(' ');
      // Runs of spaces are skipped before each field, so column padding does not shift the uid
      // away from index 7.
      fields[count++] = line.substr(0, end);
      line = end == std::string_view::npos ? std::string_view() : line.substr(end);
    }
    if (count < 8 || !equal_ignoring_ascii_case(fields[1], local) || !equal_ignoring_ascii_case(fields[2], remote)) continue;
    std::uint32_t uid = 0;
    const auto [at, error] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    if (error == std::errc() && at == fields[7].data() + fields[7].size()) return uid;
  }
  return std::nullopt;
}

std::string read_small_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How long one netlink answer may take; the kernel answers within the send, so this only bounds
// a kernel that does not.
constexpr timeval kNetlinkWait{1, 0};

// One exact-match request (no dump) for the socket with these ends in one family.
SocketLookup ask_netlink(int fd, std::uint8_t family, const Ipv4Endpoint& local, const Ipv4Endpoint& remote,
                         std::uint32_t sequence) {
  // The braces zero everything not set below, including the interface index, where zero means no
  // particular interface.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = sequence;
  request.body.sdiag_family = family;
  request.body.sdiag_protocol = IPPROTO_TCP;
  // Every state bit is set, so the request itself leaves out no TCP state.
  request.body.idiag_states = ~0u;
  request.body.id.idiag_sport = htons(local.port);
  request.body.id.idiag_dport = htons(remote.port);
  // The socket's cookie is not known here; this value tells the kernel not to compare it.
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  const std::size_t word = family == AF_INET ? 0 : 3;
  if (family == AF_INET6) {
    request.body.id.idiag_src[2] = htonl(0xffff);
    request.body.id.idiag_dst[2] = htonl(0xffff);
  }
  std::memcpy(&request.body.id.idiag_src[word], local.address.data(), 4);
  std::memcpy(&request.body.id.idiag_dst[word], remote.address.data(), 4);

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  // A failed or short send returns the default status, unavailable, which sends the caller to the
  // tables and does not count as a missing socket.
  if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof request)) {
    return {};
  }
  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    sockaddr_nl from{};
    // recvfrom overwrites the size, so it is set again on every pass.
    socklen_t from_size = sizeof from;
    const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got < 0) return {};  // timed out or failed
    if (from.nl_pid != 0) continue;  // only the kernel answers
    // NLMSG_NEXT subtracts each message's length from this count, and NLMSG_OK stops the walk when
    // no whole message is left.
    int left = static_cast<int>(got);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      // A reply to another request is skipped; if the datagram holds nothing else, the outer loop
      // waits for the next one.
      if (message->nlmsg_seq != sequence) continue;
      if (message->nlmsg_type == NLMSG_ERROR) {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return {};
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        // Only ENOENT says that the socket does not exist. Another error, such as a refused
        // permission, says nothing about the peer and must stay unavailable, or a genuine client
        // would be turned away without a look at the tables.
        return {error->error == -ENOENT ? SocketLookup::Status::absent : SocketLookup::Status::unavailable};
      }
      // The length is checked before the cast, so the uid is not read beyond what the message
      // holds.
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return {};
      }
      const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
      return {SocketLookup::Status::found, answer->idiag_uid};
    }
  }
}

}  // namespace

bool loopback_host(std::string_view host) { return loopback_authority(host); }

bool loopback_origin(std::optional<std::string_view> origin) {
  if (!origin) return true;
  constexpr std::string_view kScheme = "http://";
  if (origin->size() < kScheme.size() || !equal_ignoring_ascii_case(origin->substr(0, kScheme.size()), kScheme)) return false;
  return loopback_authority(origin->substr(kScheme.size()));
}

std::optional<std::uint32_t> socket_uid(std::string_view proc_net_tcp, const Ipv4Endpoint& local,
                                        const Ipv4Endpoint& remote) {
  // One function serves both tables: a plain end has 13 characters and a mapped one 37, so neither
  // form can match a row of the other table.
  if (auto uid = find_uid(proc_net_tcp, table_end_v4(local), table_end_v4(remote))) return uid;
  return find_uid(proc_net_tcp, table_end_v4_mapped(local), table_end_v4_mapped(remote));
}

SocketLookup netlink_socket_uid(const Ipv4Endpoint& local, const Ipv4Endpoint& remote) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return {};
  SocketLookup result;
  // Without the timeout recvfrom could block for good, so a failure to set it skips the question
  // and leaves the result unavailable.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kNetlinkWait, sizeof kNetlinkWait) == 0) {
    result = ask_netlink(fd, AF_INET, local, remote, 1);
    // A server socket of the IPv6 family can carry IPv4 connections, so absent in the first family
    // is not yet final. Unavailable is not retried.
    if (result.status == SocketLookup::Status::absent) result = ask_netlink(fd, AF_INET6, local, remote, 2);
  }
  ::close(fd);
  return result;
}

// Say the client is on port 50000 and we are on 9420. The lookup asks for 50000 to 9420. If that
// is absent, it asks for 9420 to 50000: found means the client has gone and the answer is false;
// absent as well means netlink cannot be believed, and the tables decide.
bool peer_belongs_to_user_with(const Ipv4Endpoint& ours, const Ipv4Endpoint& peer, const SocketLookupFn& lookup) {
  // The client's socket has the peer end as its local end.
  SocketLookup answer = lookup(peer, ours);
  // A kernel without TCP sock_diag says "no such socket" of every socket; our own accepted end
  // tells that apart from a peer that has gone.
  if (answer.status == SocketLookup::Status::absent && lookup(ours, peer).status == SocketLookup::Status::absent) {
    answer.status = SocketLookup::Status::unavailable;
  }
  // The effective uid is compared for equality, so a client run by root is foreign to an ordinary
  // user's process.
  if (answer.status == SocketLookup::Status::found) return answer.uid == ::geteuid();
  if (answer.status == SocketLookup::Status::absent) return false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (auto uid = socket_uid(read_small_file(table), peer, ours)) return *uid == ::geteuid();
  }
  // Neither table could be read or neither holds the pair, so the owner is unknown and the peer is
  // refused.
  return false;
}

// At worst this makes four netlink requests, two families for each end, before the tables are
// read.
bool peer_belongs_to_user(const Ipv4Endpoint& ours, const Ipv4Endpoint& peer) {
  return peer_belongs_to_user_with(ours, peer, netlink_socket_uid);
}

}  // namespace ombrel::bridge
