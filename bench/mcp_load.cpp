// Load driver for an MCP endpoint over HTTP: CONNECTIONS keep-alive connections, each with one
// session (initialize, then "notifications/initialized"), each sending "tools/call" of pet_say
// one after another until CALLS calls in all are answered. Prints one JSON line: calls, seconds,
// calls per second and the latency percentiles (microseconds) of the calls.
//
// Usage: mcp_load PORT CONNECTIONS CALLS [TARGET]   (TARGET default "/mcp?client=bench")
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";
constexpr const char* kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
constexpr const char* kSay =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"pet_say","arguments":{"text":"加油～"}}})";

// Used by one thread with blocking calls, so io is never run. It is declared before stream, which
// is built from it and must be destroyed first.
struct Connection {
  boost::asio::io_context io;
  beast::tcp_stream stream{io};
  // A read may take in bytes beyond the current response; they stay here for the next one, so the
  // buffer has to outlive each post().
  beast::flat_buffer buffer;
  std::string session;
  std::string host;
  std::string target;

  // Sends one POST; answers the status (0 on a transport failure) and keeps the session header.
  unsigned post(const char* body) {
    http::request<http::string_body> request{http::verb::post, target, 11};
    request.set(http::field::host, host);
    request.set(http::field::content_type, "application/json");
    request.set(http::field::accept, "application/json, text/event-stream");
    // Empty only until a response brings an id, so initialize goes out without these headers and
    // later posts carry them.
    if (!session.empty()) {
      request.set("mcp-session-id", session);
      request.set("mcp-protocol-version", "2025-03-26");
    }
    request.body() = body;
    // Sets Content-Length from the body, so it must come after the body is assigned.
    request.prepare_payload();
    beast::error_code ec;
    http::write(stream, request, ec);
    if (ec) return 0;
    http::response<http::string_body> response;
    http::read(stream, buffer, response, ec);
    if (ec) return 0;
    if (auto it = response.find("mcp-session-id"); it != response.end()) session = std::string(it->value());
    return response.result_int();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: mcp_load PORT CONNECTIONS CALLS [TARGET]\n");
    return 2;
  }
  const unsigned short port = static_cast<unsigned short>(std::atoi(argv[1]));
  // At least one connection, which also keeps the division in the reserve below from dividing by
  // zero.
  const int connections = std::max(1, std::atoi(argv[2]));
  const long calls = std::atol(argv[3]);
  const std::string target = argc > 4 ? argv[4] : "/mcp?client=bench";

  std::atomic<long> left{calls};
  std::atomic<long> failures{0};
  // One list per thread, all created before the threads start, so each thread appends to its own
  // without a lock.
  std::vector<std::vector<float>> latencies(connections);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  Clock::time_point started;

  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&, i] {
      Connection c;
      c.host = "127.0.0.1:" + std::to_string(port);
      c.target = target;
      beast::error_code ec;
      c.stream.socket().connect(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port), ec);
      c.stream.socket().set_option(tcp::no_delay(true), ec);
      if (ec || c.post(kInitialize) != 200 || c.session.empty()) {
        std::fprintf(stderr, "mcp_load: connection %d could not open a session\n", i);
        // Ends the whole process, because the main thread would otherwise wait forever for ready
        // to reach the number of connections.
        std::exit(1);
      }
      c.post(kInitialized);
      latencies[i].reserve(static_cast<std::size_t>(calls / connections + 16));
      ++ready;
      while (!go.load()) std::this_thread::yield();
      // fetch_sub returns the value before the subtraction: with 3 calls the threads see 3, 2 and
      // 1 and send, then 0 and stop. Faster connections simply take more of the shared count.
      while (left.fetch_sub(1) > 0) {
        const auto before = Clock::now();
        if (c.post(kSay) != 200) ++failures;
        // Failed calls are timed too, so they count in both the percentiles and the number of
        // calls. The time is read before push_back may grow the list.
        latencies[i].push_back(std::chrono::duration<float, std::micro>(Clock::now() - before).count());
      }
    });
  }
  while (ready.load() < connections) std::this_thread::yield();
  // Taken before go is set, so no call can start earlier than the clock; the handshakes are
  // already over.
  started = Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  std::vector<float> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  // Needs the sorted list. The index is cut to a whole number and capped at the last: with 10
  // calls, p50 is index 5, and p90 and p99 are both index 9.
  auto pct = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<std::size_t>(p * all.size()))]; };
  std::printf(
      "{\"connections\":%d,\"calls\":%zu,\"failures\":%ld,\"seconds\":%.3f,\"calls_per_sec\":%.0f,"
      "\"p50_us\":%.1f,\"p90_us\":%.1f,\"p99_us\":%.1f}\n",
      connections, all.size(), failures.load(), seconds, all.size() / seconds, pct(0.5), pct(0.9), pct(0.99));
  // A single failed call makes the exit status 1; wrong usage gives 2.
  return failures.load() == 0 ? 0 : 1;
}
