// "chat-delta" traffic of one turn against a chatty endpoint: a stream of one-character deltas,
// sent as fast as the connection takes them, through llm_chat to a counting sink. Reports events
// and event bytes per turn and the time from the request to the final text. The endless variant
// never ends its stream and has a slow sink (a page that reads its events late); it reports how
// far past the whole-exchange deadline the turn ends.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/event_sink.h"
#include "brain/endpoint_client.h"
#include "loopback_socket.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Answers each connection with `deltas` SSE lines of one character each (0: without end, until
// the client goes), then closes.
class DeltaServer {
 public:
  explicit DeltaServer(std::size_t deltas) : deltas_(deltas) {
    listener_ = ombrel::bench::listen_on_loopback(port_);
    thread_ = std::thread([this] { run(); });
  }
  // Shutting the listener down makes the blocked accept() fail, which is how run() ends. The join
  // also waits for a connection still being served, so an endless stream needs its client gone
  // first.
  ~DeltaServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  std::uint64_t bytes_sent() const { return sent_.load(); }

 private:
  void run() {
    for (;;) {
      const int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      std::size_t head_end = 0;
      (void)ombrel::bench::read_request_head(c, head_end);
      // The head gives neither a length nor chunking, so closing the connection is what marks the
      // end of the body.
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
      (void)!::send(c, head.data(), head.size(), MSG_NOSIGNAL);
      const std::string line = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n";
      std::string batch;
      for (int i = 0; i < 64; ++i) batch += line;
      for (std::size_t sent = 0; deltas_ == 0 || sent < deltas_; sent += 64) {
        // MSG_NOSIGNAL turns a write to a departed client into an error return; a SIGPIPE would
        // kill the benchmark. With deltas_ at 0 this break is the one way out of the loop.
        if (::send(c, batch.data(), batch.size(), MSG_NOSIGNAL) <= 0) break;
        sent_ += batch.size();
      }
      ::close(c);
    }
  }
  std::size_t deltas_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

class CountingSink final : public ombrel::EventSink {
 public:
  explicit CountingSink(std::chrono::microseconds cost) : cost_(cost) {}
  // Other events are dropped before the payload is touched, since get_ref throws when the JSON
  // value is not a string. Sizes are UTF-8 bytes, and the time is taken before the sleep, which
  // holds up the caller.
  void emit(std::string_view event, const nlohmann::json& payload) override {
    if (event != "chat-delta") return;
    ++events;
    bytes += payload.get_ref<const std::string&>().size();
    last_at = Clock::now();
    if (cost_.count() > 0) std::this_thread::sleep_for(cost_);
  }
  std::uint64_t events = 0;
  std::uint64_t bytes = 0;
  Clock::time_point last_at;

 private:
  std::chrono::microseconds cost_;
};

// The process id in the folder name keeps two simultaneous runs apart. Turns in one process share
// the path and the destructor deletes it, so only one may be alive at a time.
struct Turn {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ombrel-bench-" + std::to_string(::getpid()));
  ombrel::brain::BrainState brain;
  explicit Turn(const std::string& url) {
    std::filesystem::create_directories(dir);
    brain.data_dir = dir;
    brain.config.provider = "endpoint";
    brain.config.base_url = url;
    brain.config.ollama_native = false;
  }
  ~Turn() { std::filesystem::remove_all(dir); }
};

void BM_one_character_deltas(benchmark::State& state) {
  const auto deltas = static_cast<std::size_t>(state.range(0));
  DeltaServer server(deltas);
  Turn turn(server.url());
  double events = 0, bytes = 0, final_ms = 0;
  for (auto _ : state) {
    CountingSink sink(0us);
    // An emptied history keeps earlier turns out of this request, so the turns stay comparable.
    turn.brain.history.clear();
    const auto start = Clock::now();
    const auto reply = ombrel::brain::llm_chat("你好", {"豆豆", 0.5f, 0.5f, false}, turn.brain, sink);
    if (!reply.ok() || !reply->say || reply->say->size() != deltas) {
      state.SkipWithError("the final text did not arrive");
      break;
    }
    events += static_cast<double>(sink.events);
    bytes += static_cast<double>(sink.bytes);
    // Measured to the last chat-delta, not to the return of llm_chat, so work after that event is
    // left out.
    final_ms += std::chrono::duration<double, std::milli>(sink.last_at - start).count();
  }
  const double turns = static_cast<double>(state.iterations());
  state.counters["events_per_turn"] = events / turns;
  state.counters["event_bytes_per_turn"] = bytes / turns;
  state.counters["ms_to_final_text"] = final_ms / turns;
}

void BM_endless_stream_slow_sink(benchmark::State& state) {
  DeltaServer server(0);
  Turn turn(server.url());
  const auto deadline = 3000ms;
  turn.brain.http->set_timeouts_for_testing({.connect = 2000ms, .whole_exchange = deadline});
  double events = 0, overshoot_ms = 0;
  for (auto _ : state) {
    // At 2 ms an event the sink can take about 1500 events within the 3000 ms deadline, however
    // many deltas the server sends.
    CountingSink sink(2ms);
    const auto start = Clock::now();
    const auto reply = ombrel::brain::llm_chat("你好", {"豆豆", 0.5f, 0.5f, false}, turn.brain, sink);
    // Success is the error case here: the server never finishes its stream, so a good reply leaves
    // no overrun to measure.
    if (reply.ok()) {
      state.SkipWithError("an endless stream ended");
      break;
    }
    events += static_cast<double>(sink.events);
    // A turn that returns 3004 ms after its start adds 4; one that gives up early adds a negative
    // number.
    overshoot_ms += std::chrono::duration<double, std::milli>(Clock::now() - start - deadline).count();
  }
  const double turns = static_cast<double>(state.iterations());
  state.counters["events_per_turn"] = events / turns;
  state.counters["ms_past_deadline"] = overshoot_ms / turns;
}

}  // namespace

BENCHMARK(BM_one_character_deltas)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
// Each turn lasts about as long as the 3 s deadline, so two iterations already take some 6 s.
BENCHMARK(BM_endless_stream_slow_sink)->Unit(benchmark::kMillisecond)->Iterations(2);
