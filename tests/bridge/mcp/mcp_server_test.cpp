/*
 * Runs real servers on loopback ports and talks to them over sockets, with HttpClient for whole
 * requests and RawConnection for silent, partial or trickled ones. A table of requests covers the
 * answers; the tests after it fill connection slots or hold brain.mutex, so that a memory store
 * waits, and then check who is served, refused or closed. The servers share the fixture's
 * registry, sessions and brain, so the lock must be released before a waiting store can give its
 * result. The rule for choosing which connection to close and the queue of waiting calls are also
 * tested directly, without a server.
 */
#include "bridge/mcp/mcp_server.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/write.hpp>

#include "base/eventually.h"
#include "bridge/mcp/mcp_fixture.h"
#include "bridge/mcp/mcp_connection.h"
#include "bridge/mcp/http_client.h"

namespace ombrel::bridge {
namespace {

using testing::HttpAnswer;
using testing::HttpClient;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kToken = "s3cret";
constexpr const char* kSession = "$SESSION";  // replaced by a session of "Codex" the test opens

// A plain socket that sends what a test says, for connections no HTTP client would make.
class RawConnection {
 public:
  // Connects with blocking calls, so io_ is never run. Empty bytes make a connection that stays
  // silent.
  RawConnection(std::uint16_t port, const std::string& bytes) : socket_(io_) {
    boost::system::error_code ec;
    socket_.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    if (ec) ADD_FAILURE() << ec.message();
    if (!bytes.empty()) send(bytes);
  }
  // False tells that the connection is gone, but true doesn't prove that it is still there: the
  // first write after the other side closes can succeed.
  bool send(const std::string& bytes) {
    boost::system::error_code ec;
    boost::asio::write(socket_, boost::asio::buffer(bytes), ec);
    return !ec;
  }
  // What the server sent until it sent `end`; "<open>" when that takes too long, "<closed>"
  // when it closes first.
  std::string read_until(const std::string& end) {
    // The result may go on past `end`, since whole chunks are appended.
    std::string got;
    while (got.find(end) == std::string::npos) {
      pollfd wait{socket_.native_handle(), POLLIN, 0};
      // Polling first puts a bound on the blocking recv. The 30 seconds count from the last chunk,
      // not from the start, and a poll error also reads as "<open>".
      if (::poll(&wait, 1, 30'000) != 1) return "<open>";
      char buffer[4096];
      const ssize_t n = ::recv(socket_.native_handle(), buffer, sizeof buffer, 0);
      if (n <= 0) return "<closed>";
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // What the server sent until it closed the connection; "<open>" when it stays open too long.
  std::string read_until_closed() {
    // An empty result means that the server closed without sending a byte, which the tests use to
    // show that a request was not answered.
    std::string got;
    for (;;) {
      pollfd wait{socket_.native_handle(), POLLIN, 0};
      if (::poll(&wait, 1, 30'000) != 1) return "<open>";
      char buffer[4096];
      const ssize_t n = ::recv(socket_.native_handle(), buffer, sizeof buffer, 0);
      // Zero is an orderly close and a negative value an error such as a reset; both count as
      // closed, and what came before is kept.
      if (n <= 0) return got;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Whether the server has closed it by now.
  bool closed_now() {
    // A timeout of 0 only looks and never waits, so this can be called inside a loop.
    pollfd wait{socket_.native_handle(), POLLIN, 0};
    if (::poll(&wait, 1, 0) != 1) return false;
    char byte;
    // MSG_PEEK leaves the byte for a later read. Unread data hides a close that came after it, so
    // this tells the truth only once everything sent before has been read.
    return ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK) <= 0;
  }

 private:
  // Declared before the socket because the socket is built on it and must be destroyed first.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
};

// One server on a free port, served on its own threads until the test ends.
class RunningServer {
 public:
  // The port is bound before the thread starts, so port() can be used as soon as the constructor
  // returns. The state holds pointers into the fixture or the test, so whatever they point to must
  // be declared before the server.
  explicit RunningServer(McpServerState state, McpServerOptions options = {}) {
    auto bound = McpServer::bind(std::move(options), std::move(state));
    if (!bound) ADD_FAILURE() << bound.message();
    server_ = std::move(*bound);
    thread_ = std::thread([this] { server_->run(); });
  }
  ~RunningServer() {
    // run() keeps the thread busy until stop(), so joining first would wait for ever.
    server_->stop();
    thread_.join();
  }
  std::uint16_t port() const { return server_->port(); }

 private:
  std::unique_ptr<McpServer> server_;
  std::thread thread_;
};

// The fixture's gate, telling how many tool calls it has been asked about.
class CountingGate final : public AgentGate {
 public:
  // Keeps a reference, so the inner gate must outlive this one.
  explicit CountingGate(AgentGate& inner) : inner_(inner) {}
  bool register_agent_seen(std::string_view name) override { return inner_.register_agent_seen(name); }
  AgentStanding standing_for_tool_call(std::string_view name) override {
    // Counted before the inner gate is asked: a count of 1 tells that the request has been read
    // and has reached the gate, not yet that it was let through. The counter is atomic because
    // server threads raise it while the test polls it.
    ++tool_calls;
    return inner_.standing_for_tool_call(name);
  }
  std::atomic<int> tool_calls{0};

 private:
  AgentGate& inner_;
};

class McpServerTest : public testing::McpFixture {
 protected:
  // Copies the state but not what it points to, so a server with a token and one without share the
  // same sessions, registry and brain.
  McpServerState with_token() {
    McpServerState copy = mcp;
    copy.token = kToken;
    return copy;
  }
};

enum class Match { exact, prefix, contains };

// One request and the answer it must get. `type` is the expected Content-Type, empty when there is
// none, and `body` tells a request without a body (nullopt) from one with an empty body.
// `session_header` is checked both ways: left false, it demands that no session id comes back.
struct HttpCase {
  const char* name;
  bool token;  // the server asks for kToken
  const char* method;
  const char* target;
  Headers headers;
  std::optional<std::string> body;
  unsigned status;
  const char* type;
  std::string answer;
  Match match = Match::exact;
  bool session_header = false;
};

const std::string kPlain = "text/plain; charset=utf-8";
const Headers kJson = {{"Content-Type", "application/json"}};
// Called while kCases is being initialized, so kJson and this function must stay above that table
// in the same file.
Headers json_and(Headers more) {
  more.insert(more.begin(), kJson.begin(), kJson.end());
  return more;
}

const std::string kPing = R"({"id":7,"jsonrpc":"2.0","method":"ping"})";
// The length is computed from kPing, so the ping can change without breaking the raw request.
const std::string kPingRequest = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                 "Content-Length: " + std::to_string(kPing.size()) + "\r\n\r\n" + kPing;

const std::string kPong = R"({"id":7,"jsonrpc":"2.0","result":{}})";
const std::string kSay = R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"name":"pet_say","arguments":{"text":"hi"}}})";
// Compared byte for byte with the answer, so the keys must stand in the order the server writes
// them, which is alphabetical: content before isError, text before type.
const std::string kSaid = R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"ok","type":"text"}],"isError":false}})";

// The refusal is a tool result with isError true under status 200, not a JSON-RPC error, and it
// names the caller as the gate knows it.
std::string waiting(const std::string& name) {
  return R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"宠物正在等主人批准「)" + name +
         R"(」的接入——请用户在宠物窗口点「允许」后重试。","type":"text"}],"isError":true}})";
}

// Some rows also fix the order of the checks: a foreign host on an unknown path gets 403, not 404,
// and a GET with a wrong content type gets 415, while one without a type gets 405. The size limit
// is tried on both sides: the ping padded with spaces to 2,097,152 bytes passes, and one byte more
// gets 413. An unknown session gets 404 even for a notification, and an initialize ignores the
// revision header.
const std::vector<HttpCase> kCases = {
    // Refusals before the handler.
    {"post_without_type", false, "POST", "/mcp", {}, kPing, 400, "text/plain; charset=utf-8", "expected JSON body"},
    {"post_plain_text", false, "POST", "/mcp", {{"Content-Type", "text/plain"}}, kPing, 415, "text/plain; charset=utf-8",
     "Expected request with `Content-Type: application/json`"},
    {"get_plain_text", false, "GET", "/mcp", {{"Content-Type", "text/plain"}}, "", 415, "text/plain; charset=utf-8",
     "Expected request with `Content-Type: application/json`"},
    {"body_not_json", false, "POST", "/mcp", kJson, "{\"id\":", 400, "text/plain; charset=utf-8",
     "Failed to parse the request body as JSON: ", Match::prefix},
    {"empty_json_body", false, "POST", "/mcp", kJson, "", 400, "text/plain; charset=utf-8",
     "Failed to parse the request body as JSON: ", Match::prefix},
    {"body_too_large", false, "POST", "/mcp", kJson, std::string(2'097'153, ' '), 413, "text/plain; charset=utf-8",
     "Failed to buffer the request body", Match::prefix},
    {"body_at_the_limit", false, "POST", "/mcp", kJson, kPing + std::string(2'097'152 - kPing.size(), ' '), 200,
     "application/json", kPong},
    {"body_nested_too_deep", false, "POST", "/mcp", kJson, std::string(100'000, '['), 400,
     "text/plain; charset=utf-8", "Failed to parse the request body as JSON: ", Match::prefix},
    {"body_key_given_twice", false, "POST", "/mcp", kJson, R"({"id":7,"method":"ping","method":"tools/list"})", 400,
     "text/plain; charset=utf-8", "Failed to parse the request body as JSON: the key `method` is given twice"},
    {"body_not_utf8", false, "POST", "/mcp", kJson, "{\"id\":1,\"method\":\"p\xFFng\"}", 400,
     "text/plain; charset=utf-8", "Failed to parse the request body as JSON: ", Match::prefix},
    {"json_suffix_type", false, "POST", "/mcp", {{"Content-Type", "application/vnd.pet+json; charset=utf-8"}}, kPing,
     200, "application/json", kPong},
    {"other_path", false, "POST", "/other", kJson, kPing, 404, "", ""},
    {"mcp_below_path", false, "POST", "/mcp/x", kJson, kPing, 404, "", ""},
    // DNS rebinding.
    {"foreign_host", false, "POST", "/mcp", json_and({{"Host", "pet.example:9420"}}), kPing, 403, "text/plain; charset=utf-8",
     "forbidden"},
    {"foreign_host_other_path", false, "GET", "/other", {{"Host", "127.0.0.2"}}, std::nullopt, 403,
     "text/plain; charset=utf-8", "forbidden"},
    {"foreign_origin", false, "POST", "/mcp", json_and({{"Origin", "http://pet.example"}}), kPing, 403,
     "text/plain; charset=utf-8", "forbidden"},
    {"https_origin", false, "POST", "/mcp", json_and({{"Origin", "https://localhost"}}), kPing, 403,
     "text/plain; charset=utf-8", "forbidden"},
    {"localhost_host_and_origin", false, "POST", "/mcp",
     json_and({{"Host", "localhost:1"}, {"Origin", "http://localhost:5173"}}), kPing, 200, "application/json", kPong},
    // The token.
    {"token_passes", true, "POST", "/mcp", json_and({{"Authorization", "Bearer s3cret"}}), kPing, 200,
     "application/json", kPong},
    {"token_lower_case_bearer", true, "POST", "/mcp", json_and({{"Authorization", "bearer s3cret"}}), kPing, 401,
     "text/plain; charset=utf-8", "invalid token"},
    {"token_two_spaces", true, "POST", "/mcp", json_and({{"Authorization", "Bearer  s3cret"}}), kPing, 401,
     "text/plain; charset=utf-8", "invalid token"},
    {"token_with_more", true, "POST", "/mcp", json_and({{"Authorization", "Bearer s3cret x"}}), kPing, 401,
     "text/plain; charset=utf-8", "invalid token"},
    {"token_missing", true, "POST", "/mcp", kJson, kPing, 401, "text/plain; charset=utf-8", "invalid token"},
    {"token_missing_delete", true, "DELETE", "/mcp", {}, std::nullopt, 401, "text/plain; charset=utf-8", "invalid token"},
    {"token_missing_get", true, "GET", "/mcp", {}, std::nullopt, 401, "text/plain; charset=utf-8", "invalid token"},
    {"no_token_needed", false, "POST", "/mcp", json_and({{"Authorization", "Bearer wrong"}}), kPing, 200,
     "application/json", kPong},
    // Methods.
    {"get", false, "GET", "/mcp", {}, std::nullopt, 405, "text/plain; charset=utf-8", "POST only"},
    {"options", false, "OPTIONS", "/mcp", {}, std::nullopt, 405, "text/plain; charset=utf-8", "POST only"},
    {"delete", false, "DELETE", "/mcp", {{"Mcp-Session-Id", kSession}}, std::nullopt, 200, "", ""},
    // Initialize and sessions.
    {"initialize", false, "POST", "/mcp?client=codex", kJson, R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{}})",
     200, "application/json", R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":")",
     Match::prefix, true},
    {"initialize_notification", false, "POST", "/mcp?client=codex", kJson, R"({"jsonrpc":"2.0","method":"initialize"})",
     202, "", ""},
    {"known_session", false, "POST", "/mcp?client=newbie", json_and({{"Mcp-Session-Id", kSession}}), kSay, 200,
     "application/json", kSaid},
    {"unknown_session", false, "POST", "/mcp", json_and({{"Mcp-Session-Id", "pet-1-99"}}), kPing, 404,
     "text/plain; charset=utf-8", "session expired"},
    {"unknown_session_notification", false, "POST", "/mcp",
     json_and({{"Mcp-Session-Id", "pet-1-99"}}), R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 404,
     "text/plain; charset=utf-8", "session expired"},
    // The gate.
    {"approved_query_client", false, "POST", "/mcp?client=codex", kJson, kSay, 200, "application/json", kSaid},
    {"denied_client", false, "POST", "/mcp?client=hermes", kJson, kSay, 200, "application/json",
     R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"主人拒绝了「Hermes」的接入，无法操作宠物。","type":"text"}],"isError":true}})"},
    {"waiting_client", false, "POST", "/mcp?client=newbie", kJson, kSay, 200, "application/json", waiting("newbie")},
    {"nameless_caller_is_local", false, "POST", "/mcp", kJson, kSay, 200, "application/json", waiting("local")},
    {"empty_first_client_names_nobody", false, "POST", "/mcp?client=&client=codex", kJson, kSay, 200,
     "application/json", waiting("local")},
    {"percent_encoded_client_kept", false, "POST", "/mcp?x=1&client=my%20agent&client=codex", kJson, kSay, 200,
     "application/json", waiting("my%20agent")},
    {"tool_call_notification", false, "POST", "/mcp?client=newbie", kJson,
     R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"pet_say","arguments":{"text":"hi"}}})", 202, "", ""},
    // JSON-RPC.
    {"unknown_method", false, "POST", "/mcp", kJson, R"({"id":1,"method":"resources/list"})", 200, "application/json",
     R"({"error":{"code":-32601,"message":"method not found: resources/list"},"id":1,"jsonrpc":"2.0"})"},
    {"no_method", false, "POST", "/mcp", kJson, R"({"id":1})", 200, "application/json",
     R"({"error":{"code":-32601,"message":"method not found: "},"id":1,"jsonrpc":"2.0"})"},
    {"null_id", false, "POST", "/mcp", kJson, R"({"id":null,"method":"ping"})", 200, "application/json",
     R"({"id":null,"jsonrpc":"2.0","result":{}})"},
    {"string_id", false, "POST", "/mcp", kJson, R"({"id":"a-1","method":"ping"})", 200, "application/json",
     R"({"id":"a-1","jsonrpc":"2.0","result":{}})"},
    {"batch", false, "POST", "/mcp", kJson, R"([{"id":1,"method":"ping"}])", 202, "", ""},
    {"unknown_tool", false, "POST", "/mcp?client=codex", kJson,
     R"({"id":2,"method":"tools/call","params":{"name":"pet_dance"}})", 200, "application/json",
     R"({"error":{"code":-32602,"message":"未知工具：pet_dance"},"id":2,"jsonrpc":"2.0"})"},
    // Protocol revisions.
    {"unknown_revision", false, "POST", "/mcp", json_and({{"MCP-Protocol-Version", "2099-01-01"}}), kPing, 400,
     "text/plain; charset=utf-8", "unsupported protocol version"},
    {"known_revision", false, "POST", "/mcp", json_and({{"MCP-Protocol-Version", "2025-06-18"}}), kPing, 200,
     "application/json", kPong},
    {"initialize_ignores_revision_header", false, "POST", "/mcp", json_and({{"MCP-Protocol-Version", "2099-01-01"}}),
     R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})", 200, "application/json",
     R"("protocolVersion":"2025-06-18")", Match::contains, true},
    {"unknown_revision_asked", false, "POST", "/mcp", kJson,
     R"({"id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})", 200, "application/json",
     R"("protocolVersion":"2025-03-26")", Match::contains, true},
    {"revision_not_a_string", false, "POST", "/mcp", kJson,
     R"({"id":1,"method":"initialize","params":{"protocolVersion":20250326}})", 200, "application/json",
     R"("protocolVersion":"2025-03-26")", Match::contains, true},
};

// A memory store of the approved "Codex" with the id N and the content "记N", on a connection of its own.
std::future<HttpAnswer> store_memory(std::uint16_t port, int id, Headers headers = {}) {
  // A thread of its own, because the call blocks while a test holds the brain lock. The arguments
  // are captured by value, since the thread can outlive the caller's. The future's destructor
  // waits for the call to end, so it must be kept in a variable while the test goes on.
  return std::async(std::launch::async, [port, id, headers = std::move(headers)] {
    HttpClient client(port);
    return client.post_json("/mcp?client=codex",
                            R"({"id":)" + std::to_string(id) +
                                R"(,"method":"tools/call","params":{"name":"pet_memory_store","arguments":{"content":"记)" +
                                std::to_string(id) + R"("}}})",
                            headers);
  });
}

TEST_F(McpServerTest, answers_each_request_as_the_endpoint_should) {
  RunningServer open(mcp);
  RunningServer guarded(with_token());
  HttpClient opener(open.port());
  // Opened on the unguarded server; it counts for both, as they share one session table.
  const auto session = opener.post_json("/mcp?client=codex", R"({"id":1,"method":"initialize"})").session_id;
  ASSERT_TRUE(session);

  // The order of the rows matters once: the delete comes before known_session, which then shows
  // that the session is still there.
  for (const HttpCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The table is const, so the session id is filled into a copy.
    Headers headers = c.headers;
    for (auto& [name, value] : headers) {
      if (value == kSession) value = *session;
    }
    // A new connection for each row, so a server that closes after a refusal can't disturb the
    // next one.
    HttpClient client(c.token ? guarded.port() : open.port());
    const HttpAnswer answer = client.send(c.method, c.target, headers, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.content_type, c.type);
    switch (c.match) {
      case Match::exact: EXPECT_EQ(answer.body, c.answer); break;
      // Only the first 200 bytes are printed on failure, as some answers are long.
      case Match::prefix: EXPECT_TRUE(answer.body.starts_with(c.answer)) << answer.body.substr(0, 200); break;
      case Match::contains: EXPECT_NE(answer.body.find(c.answer), std::string::npos) << answer.body; break;
    }
    EXPECT_EQ(answer.session_id.has_value(), c.session_header);
    // Without these headers a browser keeps the answer from a page of another origin.
    for (const std::string& name : answer.header_names) EXPECT_FALSE(name.starts_with("access-control-")) << name;
  }
}

// DELETE is answered with 200 but leaves the session in the table. The last call asks as Hermes,
// who is denied, and still succeeds, because the session's name Codex wins over the query.
TEST_F(McpServerTest, a_session_outlives_delete_and_names_its_agent) {
  RunningServer server(mcp);
  HttpClient client(server.port());
  const auto opened = client.post_json("/mcp?client=codex", R"({"id":1,"method":"initialize"})");
  ASSERT_TRUE(opened.session_id);
  EXPECT_EQ(*opened.session_id, "pet-18f1c0824c156eeb-0");
  EXPECT_EQ(client.send("DELETE", "/mcp", {{"Mcp-Session-Id", *opened.session_id}}, std::nullopt).status, 200u);
  // The same keep-alive connection goes on being served, under the session's name.
  EXPECT_EQ(client.post_json("/mcp?client=hermes", kSay, {{"Mcp-Session-Id", *opened.session_id}}).body, kSaid);
}

TEST_F(McpServerTest, another_users_connections_are_closed_unread_and_take_no_slot) {
  // Atomic because server threads read it while the test changes it.
  std::atomic<bool> foreign{true};
  McpServerOptions options;
  // With a single slot, one refused connection that kept it would be enough to make the last ping
  // fail.
  options.max_connections = 1;
  options.peer_check = [&foreign](const Ipv4Endpoint&, const Ipv4Endpoint&) { return !foreign.load(); };
  RunningServer server(mcp, options);
  // Silent ones, and one that sends a whole request: none is answered, each is closed.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawConnection>(server.port(), ""));
  held.push_back(std::make_unique<RawConnection>(server.port(), kPingRequest));
  // The empty string shows a close with no answer at all, not even an error status.
  for (auto& connection : held) EXPECT_EQ(connection->read_until_closed(), "");
  // From here the check lets connections through, so the same server must answer the next ping.
  foreign = false;
  HttpClient client(server.port());
  EXPECT_EQ(client.post_json("/mcp", kPing).body, kPong);
}

TEST_F(McpServerTest, a_program_of_another_uid_is_closed_by_the_real_peer_check) {
  // Only root can switch to another user id, so the test is skipped for everyone else.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  RunningServer server(mcp);  // asks the kernel
  // Read before the fork, so the child needs only a number and never touches the server object.
  const std::uint16_t port = server.port();
  const pid_t child = ::fork();
  // The group is changed first, because after setuid the process may no longer do it. Each step
  // has its own exit code: 2 for the ids, 3 for the connection, 4 for a timeout and 5 for an
  // answer that should not have come. _exit leaves without running the parent's exit handlers or
  // the test framework a second time.
  if (child == 0) {
    // Only system calls from here on: the parent has threads.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ::_exit(3);
    // The body is the two bytes "{}". An array rather than a pointer, so that sizeof gives the
    // length, less one for the closing zero byte.
    static const char kRequest[] = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                   "Content-Length: 2\r\n\r\n{}";
    (void)::write(fd, kRequest, sizeof kRequest - 1);
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 30'000) != 1) ::_exit(4);
    char byte;
    ::_exit(::read(fd, &byte, 1) <= 0 ? 0 : 5);  // closed, nothing answered
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status below means something only after a normal exit; a child killed by a signal
  // fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The same server still serves the user it runs as.
  HttpClient client(port);
  EXPECT_EQ(client.post_json("/mcp", kPing).body, kPong);
}

// Stops inside a header name, so the server can't treat the header as finished.
const std::string kUnfinishedHeader = "POST /mcp HTTP/1.1\r\nHo";

// What a connection that holds a slot does, past the limit.
enum class Holds { idle, header, body };

// A connection of that kind, there once this returns: served and quiet since, half a header,
// or a header whose body does not come.
std::unique_ptr<RawConnection> hold_slot(std::uint16_t port, Holds what) {
  // Each kind is brought as far as the client can observe, so that the next connection finds the
  // slot taken.
  switch (what) {
    case Holds::idle: {
      // The whole answer is read before returning; after that the connection is kept alive with
      // nothing under way, and later reads see only what comes next.
      auto held = std::make_unique<RawConnection>(port, kPingRequest);
      EXPECT_NE(held->read_until(kPong), "<open>");
      return held;
    }
    // Half a header gets no answer, so there is nothing to wait for.
    case Holds::header: return std::make_unique<RawConnection>(port, kUnfinishedHeader);
    case Holds::body: {
      // The 100 Continue tells that the server reads the body.
      auto held = std::make_unique<RawConnection>(
          port, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                "Expect: 100-continue\r\nContent-Length: 1000\r\n\r\n");
      EXPECT_NE(held->read_until("100 Continue\r\n\r\n"), "<open>");
      return held;
    }
  }
  // Not reached for the three kinds above; it only gives every path a return value.
  return nullptr;
}

// The settle time is how long a connection counts as fresh. Zero lets the order by kind apply at
// once, and a long one protects a connection that has just become idle.
McpServerOptions slots(std::size_t max_connections, std::chrono::milliseconds settle_time) {
  McpServerOptions options;
  options.max_connections = max_connections;
  options.settle_time = settle_time;
  return options;
}

TEST_F(McpServerTest, past_the_limit_the_idle_then_the_header_waiting_then_the_slowest_body_make_room) {
  // Three slots and six connections. The first three fill them, and each later one pushes out
  // exactly one: later_body the idle one, latest_body the half header, and the agent the oldest
  // body.
  RunningServer server(mcp, slots(3, std::chrono::milliseconds(0)));
  // Made in order, so each holds its slot before the next comes.
  auto body = hold_slot(server.port(), Holds::body);
  auto header = hold_slot(server.port(), Holds::header);
  auto idle = hold_slot(server.port(), Holds::idle);
  auto later_body = hold_slot(server.port(), Holds::body);
  // Empty because hold_slot has already read the ping's answer.
  EXPECT_EQ(idle->read_until_closed(), "");
  auto latest_body = hold_slot(server.port(), Holds::body);
  EXPECT_EQ(header->read_until_closed(), "");
  // Of bodies that all stand still, the one standing longest.
  HttpClient agent(server.port());
  // All three slots now hold bodies without a byte, so their rates are equal and age decides.
  EXPECT_EQ(agent.post_json("/mcp?client=codex", kSay).body, kSaid);
  EXPECT_EQ(body->read_until_closed(), "");
  // The two newer bodies must still be open: a connection past the limit costs one slot, not more.
  EXPECT_FALSE(later_body->closed_now());
  EXPECT_FALSE(latest_body->closed_now());
}

TEST_F(McpServerTest, an_agent_between_two_calls_keeps_its_slot_before_a_slow_body) {
  // With an hour to settle, the agent's quiet connection stays fresh for the whole test. With
  // zero, as in the test above, it would be closed before the body.
  RunningServer server(mcp, slots(2, std::chrono::hours(1)));
  auto body = hold_slot(server.port(), Holds::body);
  HttpClient agent(server.port());
  EXPECT_EQ(agent.post_json("/mcp?client=codex", kSay).body, kSaid);
  // The third connection for two slots, so either the stalled body or the agent's quiet connection
  // has to go.
  HttpClient other(server.port());
  EXPECT_EQ(other.post_json("/mcp?client=codex", kSay).body, kSaid);
  EXPECT_EQ(body->read_until_closed(), "");
  // The agent's next call still works after the other one was let in.
  EXPECT_EQ(agent.post_json("/mcp?client=codex", kSay).body, kSaid);
}

TEST_F(McpServerTest, an_approved_agent_is_served_whatever_holds_every_slot) {
  const std::vector<std::pair<const char*, Holds>> kinds = {
      {"keep_alive", Holds::idle}, {"header", Holds::header}, {"body", Holds::body}};
  for (const auto& [name, what] : kinds) {
    SCOPED_TRACE(name);
    // A new server for each kind, with the default options, so no slot is left over from the kind
    // before.
    RunningServer server(mcp);
    std::vector<std::unique_ptr<RawConnection>> held;
    // The vector keeps every connection open; one destroyed early would free its slot and the test
    // would prove nothing.
    for (std::size_t i = 0; i < kMaxConnections; ++i) held.push_back(hold_slot(server.port(), what));
    HttpClient agent(server.port());
    EXPECT_EQ(agent.post_json("/mcp?client=codex", kSay).body, kSaid);
  }
}

TEST_F(McpServerTest, a_header_trickled_in_is_closed_at_the_header_deadline) {
  McpServerOptions options;
  // Short enough for a quick test, yet many times the 20 ms between two bytes.
  options.header_timeout = std::chrono::milliseconds(300);
  RunningServer server(mcp, options);
  RawConnection trickle(server.port(), "P");
  // A byte every 20 ms would renew a deadline per byte for ever.
  bool closed = false;
  // Ends the loop if the server never closes, so a broken deadline fails the test instead of
  // hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The first round sends the rest of the request line and the start of a header field, and each
  // later one adds a single "a" to its value. The header therefore never ends, though bytes keep
  // coming.
  for (std::string line = "OST /mcp HTTP/1.1\r\nX-Pad: "; !closed && std::chrono::steady_clock::now() < give_up;
       line = "a") {
    // Both checks are needed, since a write can still succeed just after the server has closed.
    closed = !trickle.send(line) || trickle.closed_now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(closed);
  // Between requests an agent may stay quiet longer than the header deadline.
  HttpClient client(server.port());
  EXPECT_EQ(client.post_json("/mcp", kPing).body, kPong);
  // 1.2 seconds of silence, four times the deadline, between two requests of the same client.
  std::this_thread::sleep_for(4 * options.header_timeout);
  EXPECT_EQ(client.post_json("/mcp", kPing).body, kPong);
}

TEST_F(McpServerTest, connections_past_the_limit_are_dropped_unread_while_every_slot_is_busy) {
  // Declared before the server, which calls it from its own threads until it stops.
  CountingGate counting(gate);
  McpServerState counted = mcp;
  counted.agents = &counting;
  McpServerOptions options;
  options.max_connections = 1;
  RunningServer server(counted, options);
  // A unique_lock, because it must be released in the middle of the test, before the waiting store
  // is asked for its answer.
  std::unique_lock brain_lock(brain.mutex);  // a chat reply under way
  auto waiting = store_memory(server.port(), 1);
  // Once the gate has been asked, the store's request has been read and its connection is at work.
  // Without this wait the ping could come first and take the only slot.
  ASSERT_TRUE(ombrel::testing::eventually([&] { return counting.tool_calls == 1; }));
  HttpClient other(server.port());
  // Status 0 means that no answer came. The connection at work isn't closed to make room, so the
  // new one is dropped.
  EXPECT_EQ(other.post_json("/mcp", kPing).status, 0u);
  brain_lock.unlock();
  // The store that held the slot still ends normally once the lock is free.
  EXPECT_NE(waiting.get().body.find("已记住"), std::string::npos);
}

TEST_F(McpServerTest, this_users_connection_passes_the_real_peer_check) {
  RunningServer server(mcp);  // asks the kernel
  HttpClient client(server.port());
  EXPECT_EQ(client.post_json("/mcp", kPing).body, kPong);
}

// The port must not be shared: bind reports the system's error to its caller, and the server
// already running isn't disturbed.
TEST_F(McpServerTest, a_second_server_on_the_port_fails_to_bind_and_the_first_serves_on) {
  RunningServer first(mcp);
  McpServerOptions options;
  options.port = first.port();
  auto second = McpServer::bind(options, mcp);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.message(), "Address already in use");
  HttpClient client(first.port());
  EXPECT_EQ(client.post_json("/mcp", kPing).body, kPong);
}

TEST_F(McpServerTest, calls_past_the_waiting_bound_are_answered_at_once_that_the_pet_is_busy) {
  McpServerOptions options;
  // One place, which the store waiting for the lock takes; another store that comes meanwhile is
  // refused.
  options.max_waiting_calls = 1;
  RunningServer server(mcp, options);
  std::unique_lock brain_lock(brain.mutex);  // a chat reply under way
  std::array<std::future<HttpAnswer>, 2> calls = {store_memory(server.port(), 1), store_memory(server.port(), 2)};
  // A wait of zero seconds only asks whether the answer is there. This works because store_memory
  // starts its call at once; a deferred one would never become ready.
  const auto ready = [](std::future<HttpAnswer>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  // Whichever came second is turned away while the first waits.
  ASSERT_TRUE(ombrel::testing::eventually([&] { return ready(calls[0]) || ready(calls[1]); }));
  // The two calls race, so the test finds out which was refused. Ids are the index plus one: if
  // calls[0] is ready, the busy answer must carry id 1.
  const int busy = ready(calls[0]) ? 0 : 1;
  const std::string id = std::to_string(busy + 1);
  EXPECT_EQ(calls[busy].get().body,
            R"({"error":{"code":-32602,"message":"宠物正在忙，请稍后重试"},"id":)" + id + R"(,"jsonrpc":"2.0"})");
  // Released before get(), as the accepted store can't finish without the lock.
  brain_lock.unlock();
  EXPECT_NE(calls[1 - busy].get().body.find("已记住"), std::string::npos);
  std::lock_guard lock(brain.mutex);
  ASSERT_EQ(brain.state.memories.size(), 1u);
  // The accepted call has the other id, 2 - busy: with busy 0 that is 2, so the memory reads "记2".
  EXPECT_EQ(brain.state.memories[0].content, "记" + std::to_string(2 - busy));
}

TEST_F(McpServerTest, calls_refused_without_the_brain_lock_are_answered_at_once_and_take_no_place) {
  CountingGate counting(gate);
  McpServerState counted = with_token();
  counted.agents = &counting;
  McpServerOptions options;
  // Two places: the first store takes one, and the other must still be free after all the refusals
  // below.
  options.max_waiting_calls = 2;
  RunningServer server(counted, options);
  const Headers token = {{"Authorization", std::string("Bearer ") + kToken}};
  std::unique_lock brain_lock(brain.mutex);  // a chat reply under way
  // An approved store that waits for the lock; it has passed the gate.
  auto first = store_memory(server.port(), 1, token);
  // Waits until the first store has reached the gate, so that it comes ahead of the second one
  // started later.
  ASSERT_TRUE(ombrel::testing::eventually([&] { return counting.tool_calls == 1; }));

  const std::string store = R"({"id":4,"method":"tools/call","params":{"name":"pet_memory_store","arguments":{"content":"陌生人"}}})";
  struct Case {
    const char* name;
    const char* target;
    Headers headers;
    std::string body;
    unsigned status;
    std::string answer;
  };
  // None of these may wait for the lock: a wrong token, an expired session, a caller who isn't
  // approved and a missing content are each refused first. The approved notification gets its 202
  // and stores nothing, as the two memories counted at the end show.
  const std::vector<Case> cases = {
      {"no_token", "/mcp?client=codex", {}, store, 401, "invalid token"},
      {"wrong_token", "/mcp?client=codex", {{"Authorization", "Bearer wrong"}}, store, 401, "invalid token"},
      {"expired_session", "/mcp", {token[0], {"Mcp-Session-Id", "pet-1-99"}}, store, 404, "session expired"},
      {"unapproved", "/mcp?client=newbie", token, store, 200,
       R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"宠物正在等主人批准「newbie」的接入——请用户在宠物窗口点「允许」后重试。","type":"text"}],"isError":true}})"},
      {"denied", "/mcp?client=hermes", token, store, 200,
       R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"主人拒绝了「Hermes」的接入，无法操作宠物。","type":"text"}],"isError":true}})"},
      {"no_content", "/mcp?client=codex", token,
       R"({"id":4,"method":"tools/call","params":{"name":"pet_memory_store","arguments":{"text":"x"}}})", 200,
       R"({"error":{"code":-32602,"message":"缺少 content"},"id":4,"jsonrpc":"2.0"})"},
      {"notification", "/mcp?client=codex", token,
       R"({"method":"tools/call","params":{"name":"pet_memory_store","arguments":{"content":"x"}}})", 202, ""},
  };
  // Each is answered while the lock is held (the client gives up after its deadline).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client(server.port());
    const HttpAnswer answer = client.post_json(c.target, c.body, c.headers);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.answer);
  }
  // The second place is still free for another approved store.
  const int asked = counting.tool_calls;
  // The counter is compared with the value just read, since some of the cases above have raised it
  // too.
  auto second = store_memory(server.port(), 2, token);
  ASSERT_TRUE(ombrel::testing::eventually([&] { return counting.tool_calls == asked + 1; }));
  brain_lock.unlock();
  // Either a busy answer or a place lost to one of the refusals would show up here.
  for (auto* call : {&first, &second}) EXPECT_NE(call->get().body.find("已记住"), std::string::npos);
  // The test takes the mutex again to read the memories. It isn't recursive, so brain_lock has to
  // be released before this.
  std::lock_guard lock(brain.mutex);
  ASSERT_EQ(brain.state.memories.size(), 2u);
  // The order is fixed, because the second store was sent only after the first had reached the
  // gate.
  EXPECT_EQ(brain.state.memories[0].content, "记1");
  EXPECT_EQ(brain.state.memories[1].content, "记2");
}

TEST(ClosesBefore, orders_the_idle_the_header_waiting_the_slow_bodies_the_fresh_and_the_unread_answers) {
  using std::chrono::milliseconds;
  // A made-up time keeps the result independent of the real clock, and the hour leaves room to
  // subtract the longest age, 99 seconds.
  const auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  const milliseconds settle(1000);
  // A use that began `ago` ms before now, with its body bytes.
  const auto at = [now](SlotUse use, int ago, std::uint64_t bytes = 0) {
    return SlotState{use, now - milliseconds(ago), bytes};
  };
  struct Case {
    const char* name;
    SlotState first;
    SlotState second;
  };
  // In each pair the first is to be closed before the second. A use of 1000 ms counts as settled
  // and one of 999 as fresh. Settled idle ones go first, then settled headers, then bodies by
  // their rate, then fresh idle and header ones together by age, then answers, and busy ones last.
  // Rates count over the whole body: 10 bytes in 2 seconds is 5 a second and goes before 6000 in
  // 60 seconds, which is 100; 200 in 20 and 100 in 10 are equal, so the older goes.
  const std::vector<Case> cases = {
      {"idle_before_a_longer_header", at(SlotUse::idle, 1000), at(SlotUse::header, 9000)},
      {"idle_longest_first", at(SlotUse::idle, 9000), at(SlotUse::idle, 1000)},
      {"header_before_a_slower_body", at(SlotUse::header, 1000), at(SlotUse::body, 9000)},
      {"header_longest_first", at(SlotUse::header, 9000), at(SlotUse::header, 1000)},
      {"slower_body_first_though_newer", at(SlotUse::body, 2000, 10), at(SlotUse::body, 60000, 6000)},
      {"no_bytes_yet_is_slowest", at(SlotUse::body, 1000, 0), at(SlotUse::body, 60000, 1)},
      {"same_rate_longest_first", at(SlotUse::body, 20000, 200), at(SlotUse::body, 10000, 100)},
      {"body_before_a_fresh_idle", at(SlotUse::body, 1000, 99999), at(SlotUse::idle, 999)},
      {"body_before_a_fresh_header", at(SlotUse::body, 1000, 99999), at(SlotUse::header, 999)},
      {"fresh_longest_first", at(SlotUse::header, 500), at(SlotUse::idle, 400)},
      {"fresh_before_an_older_answer", at(SlotUse::idle, 0), at(SlotUse::answer, 9000)},
      {"answer_longest_first", at(SlotUse::answer, 9000), at(SlotUse::answer, 1000)},
      {"anything_before_busy", at(SlotUse::answer, 0), at(SlotUse::busy, 99000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(closes_before(c.first, c.second, now, settle));
    // The reverse must be false, so that the choice doesn't depend on the order in which two
    // connections are compared.
    EXPECT_FALSE(closes_before(c.second, c.first, now, settle));
  }
}

TEST(WaitingCalls, runs_calls_in_turn_on_one_thread_and_refuses_past_its_bound) {
  std::promise<void> release;
  // Shared, so that every call can wait for the same release; each keeps its own copy.
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  // The number and the future are copied into the call, but the list, the set and the mutex are
  // used by reference, so they are declared outside the block that owns the queue.
  auto call = [&](int n) {
    return std::function<void()>([&, n, released] {
      released.wait();
      std::lock_guard lock(mutex);
      order.push_back(n);
      threads.insert(std::this_thread::get_id());
    });
  };
  {
    WaitingCalls calls(2);
    // Neither call can finish before the release, so both places stay taken. A call that is
    // already running counts toward the bound as well as one that waits.
    EXPECT_TRUE(calls.try_post(call(1)));
    EXPECT_TRUE(calls.try_post(call(2)));
    std::function<void()> third = call(3);
    // std::move only offers the function. A refusal must not empty it, because the caller may
    // still need it.
    EXPECT_FALSE(calls.try_post(std::move(third)));
    EXPECT_TRUE(third) << "a refused call is left to its caller";
    release.set_value();
    ASSERT_TRUE(ombrel::testing::eventually([&] {
      std::lock_guard lock(mutex);
      return order.size() == 2;
    }));
    // Tried repeatedly, because the place may become free only a moment after the call has written
    // its number.
    EXPECT_TRUE(ombrel::testing::eventually([&] { return calls.try_post(call(4)); }));
  }  // ends after the running call; waits for it
  std::lock_guard lock(mutex);
  // Only the first two numbers are checked: the fourth call may or may not have run before the
  // queue ended.
  EXPECT_EQ(order.front(), 1);
  EXPECT_EQ(order[1], 2);
  // All calls that ran did so on the same thread, so they can't overlap.
  EXPECT_EQ(threads.size(), 1u);
}

// The store waits on a lock that the test holds, while pet_say needs no brain lock and must be
// answered meanwhile. If the store blocked the threads that serve connections, the second client
// would get no answer.
TEST_F(McpServerTest, a_memory_store_waiting_for_the_brain_lock_stalls_no_other_call) {
  RunningServer server(mcp);
  std::unique_lock brain_lock(brain.mutex);  // a chat reply under way
  auto stored = std::async(std::launch::async, [port = server.port()] {
    HttpClient client(port);
    return client.post_json(
        "/mcp?client=codex",
        R"({"id":5,"method":"tools/call","params":{"name":"pet_memory_store","arguments":{"content":"主人喜欢猫"}}})");
  });
  // Another agent is served while the lock is held (the client gives up after its deadline).
  HttpClient other(server.port());
  EXPECT_EQ(other.post_json("/mcp?client=codex", kSay).body, kSaid);
  // Must come before stored.get(), or the store would still be waiting for the lock.
  brain_lock.unlock();
  const HttpAnswer answer = stored.get();
  EXPECT_EQ(answer.body,
            R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"已记住","type":"text"}],"isError":false}})");
  // Taken again because the memories belong to the state that this mutex guards.
  std::lock_guard lock(brain.mutex);
  ASSERT_EQ(brain.state.memories.size(), 1u);
  EXPECT_EQ(brain.state.memories[0].content, "主人喜欢猫");
}

}  // namespace
}  // namespace ombrel::bridge
