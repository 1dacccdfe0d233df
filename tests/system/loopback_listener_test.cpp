/*
 * Checks who owns the listener on a loopback port, first on table text built here in the layout of
 * Linux's /proc/net/tcp and tcp6, then on the running machine's own tables. row() makes one table
 * line, the case list joins such lines under kHead, and each case names the owner expected for
 * port 9421 and user 1000. The last test covers the step before that, getting the port out of a
 * URL.
 */
#include "system/loopback_listener.h"

#include <gtest/gtest.h>

#include "system/support/loopback_http_server.h"

namespace ombrel::platform {
namespace {

constexpr const char* kHead =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One table row; port 9421 is 24CD.
std::string row(const char* local, const char* state, int uid) {
  // The state field is hex: 0A is a listening socket, 01 an established connection. Address, state
  // and user are the fields that vary between rows.
  return std::string("   0: ") + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000 " +
         std::to_string(uid) + "        0 12345 1 0000000000000000 100 0 0 10 0\n";
}

TEST(LoopbackListener, a_listener_counts_as_ours_only_when_no_other_user_listens_where_loopback_reaches) {
  const std::string v6_any = "00000000000000000000000000000000:24CD";
  const std::string v6_mapped = "0000000000000000FFFF00000100007F:24CD";
  const std::string v6_one = "00000000000000000000000001000000:24CD";
  struct Case {
    const char* what;
    std::string tcp, tcp6;
    ListenerOwner owner;
  } cases[] = {
      {"ours on 127.0.0.1", row("0100007F:24CD", "0A", 1000), "", ListenerOwner::ours},
      {"ours on every address", row("00000000:24CD", "0A", 1000), "", ListenerOwner::ours},
      {"another user's on 127.0.0.1", row("0100007F:24CD", "0A", 0), "", ListenerOwner::foreign},
      {"another user's on every address beside ours",
       row("0100007F:24CD", "0A", 1000) + row("00000000:24CD", "0A", 33), "", ListenerOwner::foreign},
      {"another user's on :: (dual-stack)", row("0100007F:24CD", "0A", 1000), row(v6_any.c_str(), "0A", 7),
       ListenerOwner::foreign},
      {"another user's on ::ffff:127.0.0.1", "", row(v6_mapped.c_str(), "0A", 7), ListenerOwner::foreign},
      {"another user's on ::1", "", row(v6_one.c_str(), "0A", 7), ListenerOwner::foreign},
      {"another port", row("0100007F:24CE", "0A", 0), "", ListenerOwner::none},
      {"a connection, not a listener", row("0100007F:24CD", "01", 0), "", ListenerOwner::none},
      {"another address loopback does not reach", row("0101A8C0:24CD", "0A", 0), "", ListenerOwner::none},
      {"a garbled row", "   0: zz:24CD 0 0A\n", "", ListenerOwner::none},
      {"nothing", "", "", ListenerOwner::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(loopback_listener_owner(kHead + c.tcp, kHead + c.tcp6, 9421, 1000), c.owner) << c.what;
}

TEST(LoopbackListener, this_machines_tables_show_our_own_server_and_an_empty_port) {
  testing::LoopbackHttpServer server;
  const auto port = loopback_port_of(server.url("/"));
  ASSERT_TRUE(port.has_value());
  // The server runs inside this process, so its socket belongs to the current user.
  EXPECT_EQ(loopback_listener_owner(*port), ListenerOwner::ours);
  EXPECT_EQ(loopback_listener_owner(testing::unused_loopback_port()), ListenerOwner::none);
}

TEST(LoopbackListener, ports_of_loopback_addresses_only) {
  EXPECT_EQ(loopback_port_of("http://127.0.0.1:9421/v1"), 9421);
  EXPECT_EQ(loopback_port_of("http://localhost:8080"), 8080);
  // Without a port in the URL the http default, 80, is the answer.
  EXPECT_EQ(loopback_port_of("http://127.0.0.1/v1"), 80);
  EXPECT_EQ(loopback_port_of("http://example.com:9421/v1"), std::nullopt);
  EXPECT_EQ(loopback_port_of("http://127.0.0.2:9421/v1"), std::nullopt);
  EXPECT_EQ(loopback_port_of("not a url"), std::nullopt);
}

}  // namespace
}  // namespace ombrel::platform
