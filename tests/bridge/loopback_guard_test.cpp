/*
 * Tests the two questions asked about a connection with plain values, without opening a socket.
 * The first is whether its Host and Origin name this machine, where both have to pass; the second
 * is which uid owns a socket, read from text in the format of /proc/net/tcp. Names that merely
 * begin like a loopback name must fail, and so must table lines that cannot be read.
 */
#include "bridge/loopback_guard.h"

#include <gtest/gtest.h>

namespace ombrel::bridge {
namespace {

TEST(LoopbackGuard, lets_through_only_hosts_and_origins_of_this_machine) {
  struct Case {
    const char* host;
    // nullopt stands for a request without an Origin header, which passes. An empty string is a
    // header that is present but blank, and that is refused.
    std::optional<std::string_view> origin;
    bool allowed;
  };
  // Any port passes if it is well formed, so 80 is as good as 9420. A colon without digits, a
  // letter among them or six digits fail, as does a path after an origin's port.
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
  // In the table the address bytes appear reversed, as 0100007F, and ports are in hexadecimal:
  // 24CC is 9420 and D431 is 54321.
  const Ipv4Endpoint server{{127, 0, 0, 1}, 9420};
  const Ipv4Endpoint client{{127, 0, 0, 1}, 54321};
  EXPECT_EQ(socket_uid(kTable, client, server), 1000u);
  // The first endpoint is the socket's local end, so swapping the two finds the accepted end in
  // row 1, with uid 0, instead of the client's row 2.
  EXPECT_EQ(socket_uid(kTable, server, client), 0u);
  EXPECT_EQ(socket_uid(kTable6, client, server), 1001u);
  EXPECT_EQ(socket_uid(kTable, Ipv4Endpoint{{127, 0, 0, 1}, 54322}, server), std::nullopt);
  EXPECT_EQ(socket_uid("", client, server), std::nullopt);
  // The ends match here, but the uid is the eighth field and this line stops after seven. The next
  // check has an eighth field that is no valid uid. Neither may turn into an owner.
  EXPECT_EQ(socket_uid("   2: 0100007F:D431 0100007F:24CC 01 x y z\n", client, server), std::nullopt);
  EXPECT_EQ(socket_uid("   2: 0100007F:D431 0100007F:24CC 01 x y z -1\n", client, server), std::nullopt);
}

}  // namespace
}  // namespace ombrel::bridge
