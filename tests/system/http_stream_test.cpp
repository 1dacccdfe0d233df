#include "system/http_stream.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "system/curl_setup.h"
#include "system/http_get.h"
#include "system/support/loopback_http_server.h"

namespace ombrel::platform {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;
using Failure = HttpStreamOutcome::Failure;
using Ending = LoopbackHttpServer::Ending;

// What one post saw: the head, then the pieces in order.
struct Seen {
  std::vector<std::string> events;
  HttpStreamOutcome outcome;
};

Seen post(HttpStreamClient& client, const std::string& url, const std::vector<std::string>& headers = {},
          std::string_view body = "{}") {
  Seen seen;
  seen.outcome = client.post(
      url, headers, body,
      [&](long status, std::string_view type) {
        seen.events.push_back("head " + std::to_string(status) + " " + std::string(type));
      },
      [&](std::string_view bytes) {
        seen.events.push_back(std::string(bytes));
        return bytes.find("stop") == std::string_view::npos;
      });
  return seen;
}

using Reply = LoopbackHttpServer::Reply;

// A whole answer with a Content-Length.
Reply whole(int status, std::string reason, std::string body, std::string content_type = "application/json") {
  Reply reply;
  reply.status = status;
  reply.reason = std::move(reason);
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

// Short enough for a stalled answer to fail soon, long enough for a loaded machine to answer at all.
constexpr HttpStreamTimeouts kShort{.connect = 2000ms, .whole_exchange = 2000ms};

// The head and the body's bytes joined: how libcurl cuts the body into pieces is its own affair.
std::vector<std::string> joined(const Seen& seen) {
  if (seen.events.empty()) return {};
  std::string body;
  for (std::size_t i = 1; i < seen.events.size(); ++i) body += seen.events[i];
  return body.empty() ? std::vector<std::string>{seen.events[0]} : std::vector<std::string>{seen.events[0], body};
}

TEST(HttpStream, pieces_arrive_in_order_after_the_head) {
  LoopbackHttpServer server;
  server.serve("/chat", Reply::event_stream({"data: a\n", "data: b", "\n\n"}, Ending::finish, 20ms));
  HttpStreamClient client;
  const Seen seen = post(client, server.url("/chat"), {"Content-Type: application/json", "Authorization: Bearer k"},
                         R"({"x":1})");
  ASSERT_TRUE(seen.outcome.ok()) << seen.outcome.error;
  EXPECT_EQ(seen.outcome.status, 200);
  EXPECT_EQ(joined(seen), (std::vector<std::string>{"head 200 text/event-stream", "data: a\ndata: b\n\n"}));

  const auto requests = server.received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].head.rfind("POST /chat HTTP/1.1\r\n", 0), 0u) << requests[0].head;
  EXPECT_EQ(requests[0].body, R"({"x":1})");
  EXPECT_NE(requests[0].head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_NE(requests[0].head.find("\r\nAuthorization: Bearer k\r\n"), std::string::npos);
  EXPECT_EQ(requests[0].head.find("Expect:"), std::string::npos) << requests[0].head;
}

TEST(HttpStream, a_large_body_goes_out_whole_without_waiting_for_a_continue) {
  LoopbackHttpServer server;
  server.serve("/chat", whole(200, "OK", "fine"));
  HttpStreamClient client;
  const std::string body(2 << 20, 'x');  // past the size at which libcurl would ask for 100-continue
  const Seen seen = post(client, server.url("/chat"), {}, body);
  ASSERT_TRUE(seen.outcome.ok()) << seen.outcome.error;
  EXPECT_EQ(server.received().at(0).body.size(), body.size());
  EXPECT_EQ(server.received().at(0).head.find("Expect:"), std::string::npos);
}

TEST(HttpStream, an_error_status_is_an_answer_with_its_body) {
  LoopbackHttpServer server;
  server.serve("/chat", whole(400, "Bad Request", R"({"error":"think not supported"})"));
  HttpStreamClient client;
  const Seen seen = post(client, server.url("/chat"));
  ASSERT_TRUE(seen.outcome.ok()) << seen.outcome.error;
  EXPECT_EQ(seen.outcome.status, 400);
  EXPECT_EQ(seen.events,
            (std::vector<std::string>{"head 400 application/json", R"({"error":"think not supported"})"}));
}

TEST(HttpStream, an_answer_without_a_body_still_gives_its_head) {
  LoopbackHttpServer server;
  server.serve("/chat", whole(204, "No Content", "", "application/octet-stream"));
  HttpStreamClient client;
  const Seen seen = post(client, server.url("/chat"));
  ASSERT_TRUE(seen.outcome.ok()) << seen.outcome.error;
  EXPECT_EQ(seen.events, (std::vector<std::string>{"head 204 application/octet-stream"}));
}

// A socket that takes connections into its backlog and never answers them.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      std::abort();
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/chat"; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST(HttpStream, failures_say_whether_any_answer_had_begun) {
  LoopbackHttpServer server;
  server.serve("/stall", Reply::event_stream({"data: a\n"}, Ending::stall));
  server.serve("/cut", Reply::event_stream({"data: a\n", "data: b"}, Ending::cut));
  SilentListener silent;
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/chat";

  struct Case {
    const char* name;
    std::string url;
    Failure failure;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"refused", refused, Failure::no_response, {}},
      {"never answered", silent.url(), Failure::no_response, {}},
      {"not a url", "no such:scheme//x", Failure::no_response, {}},
      {"other scheme", "file:///etc/passwd", Failure::no_response, {}},
      {"stalls mid-body", server.url("/stall"), Failure::broken_stream, {"head 200 text/event-stream", "data: a\n"}},
      {"cut mid-body", server.url("/cut"), Failure::broken_stream, {"head 200 text/event-stream", "data: a\ndata: b"}},
  };
  HttpStreamClient client(kShort);
  for (const Case& c : cases) {
    const Seen seen = post(client, c.url);
    EXPECT_EQ(seen.outcome.failure, c.failure) << c.name << ": " << seen.outcome.error;
    EXPECT_FALSE(seen.outcome.error.empty()) << c.name;
    EXPECT_EQ(joined(seen), c.events) << c.name;
  }
  // The handle serves on after every kind of failure.
  server.serve("/fine", whole(200, "OK", "ok"));
  EXPECT_TRUE(post(client, server.url("/fine")).outcome.ok());
}

TEST(HttpStream, the_receiver_can_stop_a_stream_that_would_go_on) {
  LoopbackHttpServer server;
  server.serve("/chat", Reply::event_stream({"a", "stop", "never seen"}, Ending::stall, 20ms));
  HttpStreamClient client;  // the long default deadline: only the stop can end this in time
  const Seen seen = post(client, server.url("/chat"));
  EXPECT_EQ(seen.outcome.failure, Failure::stopped);
  EXPECT_EQ(joined(seen), (std::vector<std::string>{"head 200 text/event-stream", "astop"}));
}

TEST(HttpStream, the_whole_exchange_deadline_holds_however_long_a_piece_is_taken) {
  LoopbackHttpServer server;
  server.serve("/chat", Reply::event_stream(std::vector<std::string>(400, "data: a\n"), Ending::stall, 1ms));
  HttpStreamClient client(kShort);
  int pieces = 0;
  const auto late = std::chrono::steady_clock::now() + kShort.whole_exchange + 200ms;
  const auto outcome = client.post(
      server.url("/chat"), {}, "{}", [](long, std::string_view) {},
      [&](std::string_view) {
        ++pieces;
        // A receiver slower than the deadline (a page that reads its events late): the stream
        // has piled up meanwhile, and no more of it is handed over.
        std::this_thread::sleep_until(late);
        return true;
      });
  EXPECT_EQ(outcome.failure, Failure::broken_stream) << outcome.error;
  EXPECT_NE(outcome.error.find("timed out"), std::string::npos) << outcome.error;
  EXPECT_LE(pieces, 1);
}

HttpGetOptions small_get() {
  HttpGetOptions options;
  options.max_body_bytes = 100;
  return options;
}

TEST(HttpStream, loopback_servers_are_reached_past_a_proxy_from_the_environment) {
  // A proxy that does not exist: any request sent through it fails.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port());
  const char* saved = std::getenv("http_proxy");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("http_proxy", proxy.c_str(), 1);

  LoopbackHttpServer server;
  server.serve("/chat", whole(200, "OK", "ok"));
  HttpStreamClient client;
  const std::string localhost_url = "http://localhost:" + server.url("/chat").substr(17);
  const auto via_ip = post(client, server.url("/chat")).outcome;
  const auto via_name = post(client, localhost_url).outcome;
  const auto fetched = http_get(server.url("/chat"), small_get());

  if (previous) ::setenv("http_proxy", previous->c_str(), 1); else ::unsetenv("http_proxy");
  EXPECT_TRUE(via_ip.ok()) << via_ip.error;
  EXPECT_TRUE(via_name.ok()) << via_name.error;
  EXPECT_TRUE(fetched.ok()) << fetched.message();
}

bool curl_is_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("/libcurl") != std::string::npos;
}

// Each test runs in a process of its own, so these are the process's first requests: libcurl is
// opened by them, on worker threads at once, and not by a client made beforehand, as at start.
TEST(HttpStream, the_first_requests_open_libcurl_from_worker_threads_at_once) {
  LoopbackHttpServer server;
  server.serve("/chat", whole(200, "OK", "posted"));
  server.serve("/file", whole(200, "OK", "fetched"));
  HttpStreamClient client;  // the default deadlines: opening libcurl takes long on a loaded machine
  EXPECT_FALSE(curl_is_mapped());

  Seen posted;
  Result<HttpResponse> fetched[2] = {make_error("not run"), make_error("not run")};
  {
    std::jthread poster([&] { posted = post(client, server.url("/chat")); });
    std::jthread first([&] { fetched[0] = http_get(server.url("/file"), small_get()); });
    std::jthread second([&] { fetched[1] = http_get(server.url("/file"), small_get()); });
  }
  EXPECT_TRUE(curl_is_mapped());
  ASSERT_TRUE(posted.outcome.ok()) << posted.outcome.error;
  EXPECT_EQ(joined(posted), (std::vector<std::string>{"head 200 application/json", "posted"}));
  for (const auto& f : fetched) {
    ASSERT_TRUE(f.ok()) << f.message();
    EXPECT_EQ(f->status, 200);
    EXPECT_EQ(f->body, "fetched");
  }
}

TEST(HttpStream, urls_are_shown_without_their_credentials) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"https://user:secret@example.test/v1", "https://example.test/v1"},
      {"http://token@127.0.0.1:9421/v1/chat/completions", "http://127.0.0.1:9421/v1/chat/completions"},
      {"http://127.0.0.1:11434/api/chat", "http://127.0.0.1:11434/api/chat"},
      {"not a url", "not a url"},
  };
  for (const Case& c : cases) EXPECT_EQ(url_for_display(c.url), c.shown) << c.url;

  const std::string refused = "http://me:secret@127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/";
  const auto fetched = http_get(refused, small_get());
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.message().find("secret"), std::string::npos) << fetched.message();
}

}  // namespace
}  // namespace ombrel::platform
