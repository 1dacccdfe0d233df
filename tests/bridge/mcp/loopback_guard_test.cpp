/*
 * Checks who may talk to the server, first with fixed header values and table text, then with real
 * loopback connections. LoopbackPair listens and accepts while connect_to supplies the client's
 * end, and the two endpoints are handed to the lookups that ask the kernel for a socket's owner.
 * The order of the ends matters: netlink_socket_uid takes the end whose owner is wanted first,
 * whereas peer_belongs_to_user takes our end first. The last test replaces the kernel's answers to
 * reach the fallback to the socket tables.
 */
#include "bridge/mcp/loopback_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace ombrel::bridge {
namespace {

TEST(LoopbackGuard, lets_through_only_hosts_and_origins_of_this_machine) {
  struct Case {
    const char* host;
    // An absent Origin is acceptable, a blank one is not, so the two need different values here.
    std::optional<std::string_view> origin;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", std::nullopt, true},
      {"127.0.0.1:9420", std::nullopt, true},
      {"localhost", std::nullopt, true},
      {"LocalHost:80", std::nullopt, true},
      {"localhost:9420", "http://127.0.0.1:5173", true},
      {"localhost", "http://localhost", true},
      {"", std::nullopt, false},
      {"127.0.0.1:", std::nullopt, false},
      {"127.0.0.1:94x0", std::nullopt, false},
      {"127.0.0.1:123456", std::nullopt, false},
      {"127.0.0.2", std::nullopt, false},
      {"localhost.", std::nullopt, false},
      {"localhost.pet.example", std::nullopt, false},
      {"pet.example", std::nullopt, false},
      {"[::1]:9420", std::nullopt, false},
      {"127.0.0.1", "null", false},
      {"127.0.0.1", "", false},
      {"127.0.0.1", "https://127.0.0.1", false},
      {"127.0.0.1", "http://127.0.0.1.pet.example", false},
      {"127.0.0.1", "http://localhost:9420/", false},
      {"127.0.0.1", "http://pet.example", false},
  };
  for (const Case& c : cases) {
    // Both checks have to pass, so a row that expects false may fail on either. In the rows with a
    // bad origin the host is a good one, which leaves the origin as the reason.
    EXPECT_EQ(loopback_host(c.host) && loopback_origin(c.origin), c.allowed)
        << c.host << " " << c.origin.value_or("<no origin>");
  }
}

// Lines of /proc/net/tcp: a listener on 9420, our accepted end, and the client's end (uid 1000).
constexpr std::string_view kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:24CC 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1 0 100 0 0 10 0\n"
    "   1: 0100007F:24CC 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 2 1 0 20 4 30 10 -1\n"
    "   2: 0100007F:D431 0100007F:24CC 01 00000000:00000000 00:00000000 00000000  1000        0 3 1 0 20 4 30 10 -1\n";
// The same client end in /proc/net/tcp6, as a v4-mapped socket of uid 1001.
constexpr std::string_view kTable6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:D431 0000000000000000FFFF00000100007F:24CC 01 00000000:00000000 00:00000000 00000000  1001        0 4 1 0 20 4 30 10 -1\n";

TEST(LoopbackGuard, finds_the_owner_of_the_peer_socket) {
  const Ipv4Endpoint server{{127, 0, 0, 1}, 9420};
  const Ipv4Endpoint client{{127, 0, 0, 1}, 54321};
  EXPECT_EQ(socket_uid(kTable, client, server), 1000u);
  EXPECT_EQ(socket_uid(kTable, server, client), 0u);
  // The same IPv4 ends are found in the IPv6 table, where the address has a v4-mapped prefix in
  // front of 0100007F.
  EXPECT_EQ(socket_uid(kTable6, client, server), 1001u);
  EXPECT_EQ(socket_uid(kTable, Ipv4Endpoint{{127, 0, 0, 1}, 54322}, server), std::nullopt);
  EXPECT_EQ(socket_uid("", client, server), std::nullopt);
  EXPECT_EQ(socket_uid("   2: 0100007F:D431 0100007F:24CC 01 x y z\n", client, server), std::nullopt);
  EXPECT_EQ(socket_uid("   2: 0100007F:D431 0100007F:24CC 01 x y z -1\n", client, server), std::nullopt);
}

// A listener on 127.0.0.1 and the ends of one connection accepted from it.
class LoopbackPair {
 public:
  // The port in the address stays 0, which makes the kernel choose a free one; getsockname then
  // reads it back. Fixed ports could collide with a running server or another test.
  LoopbackPair() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
      // A constructor cannot use the ASSERT macros, because they return from the function. The
      // failure is recorded and construction goes on.
      ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
    }
    port_ = ntohs(at.sin_port);
  }
  ~LoopbackPair() {
    for (int fd : {accepted_, listener_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::uint16_t port() const { return port_; }

  // Accepts the next connection; the server end and the client end.
  std::pair<Ipv4Endpoint, Ipv4Endpoint> accept() {
    // May be called after the client's connect has returned, on the same thread: the kernel
    // completes the connection in the listener's queue, and accept4 only collects it.
    sockaddr_in ours{}, peer{};
    socklen_t size = sizeof peer;
    accepted_ = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    size = sizeof ours;
    if (accepted_ < 0 || ::getsockname(accepted_, reinterpret_cast<sockaddr*>(&ours), &size) != 0) {
      ADD_FAILURE() << "no accepted connection: " << std::strerror(errno);
    }
    return {endpoint(ours), endpoint(peer)};
  }
  void close_accepted() {
    ::close(accepted_);
    // Keeps the destructor from closing the same number again, which might belong to another file
    // by then.
    accepted_ = -1;
  }

 private:
  static Ipv4Endpoint endpoint(const sockaddr_in& address) {
    Ipv4Endpoint out;
    // The address is stored in network order, so its bytes can be copied as they are and give 127,
    // 0, 0, 1. The port is a number and needs ntohs.
    std::memcpy(out.address.data(), &address.sin_addr, 4);
    out.port = ntohs(address.sin_port);
    return out;
  }
  int listener_ = -1;
  int accepted_ = -1;
  std::uint16_t port_ = 0;
};

// The caller owns the returned descriptor and closes it. On failure the result is -1 and nothing
// stays open.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

TEST(LoopbackGuard, the_kernel_names_the_owner_of_this_users_connection_and_of_no_other) {
  LoopbackPair pair;
  const int client = connect_to(pair.port());
  ASSERT_GE(client, 0);
  const auto [ours, peer] = pair.accept();
  // Asks for the client's socket, whose local end is the peer as the server sees it.
  const SocketLookup found = netlink_socket_uid(peer, ours);
  ASSERT_EQ(found.status, SocketLookup::Status::found);
  EXPECT_EQ(found.uid, ::geteuid());
  // Our accepted end is a socket of its own, so the swapped question must find one as well.
  EXPECT_EQ(netlink_socket_uid(ours, peer).status, SocketLookup::Status::found);
  EXPECT_TRUE(peer_belongs_to_user(ours, peer));
  // Ends that no connection has: a port beside the peer's, or the ends swapped in the address.
  const Ipv4Endpoint elsewhere{peer.address, static_cast<std::uint16_t>(peer.port == 65535 ? 1 : peer.port + 1)};
  EXPECT_EQ(netlink_socket_uid(elsewhere, ours).status, SocketLookup::Status::absent);
  // The ports are right and only the remote address differs, which shows that addresses are
  // compared too.
  EXPECT_EQ(netlink_socket_uid(peer, Ipv4Endpoint{{127, 0, 0, 2}, ours.port}).status, SocketLookup::Status::absent);
  EXPECT_FALSE(peer_belongs_to_user(ours, elsewhere));
  ::close(client);
}

// The client has to belong to another uid, so it runs in a child that gives up root. The parent
// accepts its connection and asks for the owner while the child holds it open.
TEST(LoopbackGuard, the_kernel_names_another_uid_as_the_owner_of_its_connection) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  LoopbackPair pair;
  // Read before the fork, so the child needs only this number to connect.
  const std::uint16_t port = pair.port();
  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here on; held open until the parent closes its end.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    // Each way to fail has its own exit code: 2 for the change of user, 3 for the connection, 4
    // for a wait that ran out. The parent prints the status if it is not 0.
    const int fd = connect_to(port);
    if (fd < 0) ::_exit(3);
    // The parent sends nothing. Its closing of the connection is what makes the descriptor
    // readable and ends the wait, at the latest after 60 seconds.
    pollfd wait{fd, POLLIN, 0};
    ::_exit(::poll(&wait, 1, 60'000) == 1 ? 0 : 4);
  }
  ASSERT_GT(child, 0);
  const auto [ours, peer] = pair.accept();
  const SocketLookup found = netlink_socket_uid(peer, ours);
  EXPECT_EQ(found.status, SocketLookup::Status::found);
  EXPECT_EQ(found.uid, 65534u);
  EXPECT_FALSE(peer_belongs_to_user(ours, peer));
  // Has to come before waitpid: the child waits for this close, and otherwise the parent would sit
  // there until the child's poll times out with code 4.
  pair.close_accepted();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(LoopbackGuard, reads_the_socket_tables_where_netlink_cannot_answer) {
  LoopbackPair pair;
  const int client = connect_to(pair.port());
  ASSERT_GE(client, 0);
  const auto [ours, peer] = pair.accept();
  using Status = SocketLookup::Status;
  // of_peer is the scripted answer for the client's socket and of_ours the one for our accepted
  // end. The connection behind them is real, so the system's tables do list it under this user.
  struct Case {
    const char* what;
    SocketLookup of_peer, of_ours;
    bool belongs;
  };
  // The tables would say yes in all four cases, so each false proves that the scripted answer
  // decided alone. If only the peer is absent, the lookup evidently works and the peer is gone. If
  // both are absent, the lookup cannot see TCP sockets at all, and the tables are asked instead.
  const std::vector<Case> cases = {
      {"no netlink: the table has this user's peer", {Status::unavailable}, {Status::unavailable}, true},
      {"every socket absent: a kernel without TCP sock_diag", {Status::absent}, {Status::absent}, true},
      {"the peer has gone while our end is there", {Status::absent}, {Status::found, ::geteuid()}, false},
      {"another uid, the tables unread", {Status::found, ::geteuid() + 1}, {Status::found, ::geteuid()}, false},
  };
  for (const Case& c : cases) {
    const auto lookup = [&](const Ipv4Endpoint& local, const Ipv4Endpoint&) {
      return local.port == peer.port ? c.of_peer : c.of_ours;
    };
    EXPECT_EQ(peer_belongs_to_user_with(ours, peer, lookup), c.belongs) << c.what;
  }
  // The tables know no socket with these ends either: unknown is foreign.
  const auto unavailable = [](const Ipv4Endpoint&, const Ipv4Endpoint&) { return SocketLookup{}; };
  // Port 1 stands for a peer that never connected, so neither the lookup nor the tables can name
  // an owner.
  EXPECT_FALSE(peer_belongs_to_user_with(ours, Ipv4Endpoint{{127, 0, 0, 1}, 1}, unavailable));
  ::close(client);
}

}  // namespace
}  // namespace ombrel::bridge
