// From the fake server's write of the first body byte to the first "chat-delta" at a recording
// sink, through llm_chat, beside a bare libcurl write callback receiving the same byte. Reports the
// median and p99 of each, in microseconds.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/event_sink.h"
#include "brain/endpoint_client.h"
#include "loopback_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers each connection with a head, then (timestamped) one SSE data line, then closes.
class OneLineServer {
 public:
  OneLineServer() {
    listener_ = ombrel::bench::listen_on_loopback(port_);
    thread_ = std::thread([this] { run(); });
  }
  ~OneLineServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Rebuilds the time point from the tick count that the server thread stored. Each connection
  // overwrites it, so read it after one exchange and before the next.
  Clock::time_point last_write() const { return Clock::time_point(Clock::duration(written_.load())); }

 private:
  void run() {
    for (;;) {
      const int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      std::size_t end, length = 0;
      std::string data = ombrel::bench::read_request_head(c, end);
      char buffer[8192];
      // The searched text is 16 characters long, so at + 16 is the first digit, and stoul stops at
      // the line's end. Without a match length stays 0.
      if (const auto at = data.find("Content-Length: "); at != std::string::npos) length = std::stoul(data.substr(at + 16));
      // Waits for the whole request: a head ending at 150 with a 2-byte body needs 150 + 4 + 2 =
      // 156 bytes, the 4 being the blank line's \r\n\r\n. Closing a socket with unread input can
      // reset the connection and cost the client its answer.
      while (end != std::string::npos && data.size() < end + 4 + length) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
      (void)!::send(c, head.data(), head.size(), MSG_NOSIGNAL);
      const std::string line = "data: {\"choices\":[{\"delta\":{\"content\":\"你好\"}}]}\n";
      // Stamped after the head has gone out and just before the data line is sent. A stamp taken
      // after send() could be later than the client's own, giving a negative latency.
      written_.store(Clock::now().time_since_epoch().count());
      (void)!::send(c, line.data(), line.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<Clock::rep> written_{0};
  std::thread thread_;
};

class FirstDeltaSink final : public ombrel::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::json&) override {
    // The seen flag keeps the first arrival; later deltas must not move the time.
    if (event == "chat-delta" && !seen) {
      seen = true;
      at = Clock::now();
    }
  }
  bool seen = false;
  Clock::time_point at;
};

// Sorts the caller's samples in place and sets no counters when there are none. With 500 samples
// the median is index 250 and the p99 is index 500 * 99 / 100 = 495.
void report(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_first_chat_delta(benchmark::State& state) {
  OneLineServer server;
  const auto dir = std::filesystem::temp_directory_path() / ("ombrel-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ombrel::brain::BrainState brain;
  brain.data_dir = dir;
  brain.config.provider = "endpoint";
  brain.config.base_url = server.url() + "/v1";
  brain.config.ollama_native = false;
  std::vector<double> micros;
  for (auto _ : state) {
    // A new sink each time, because seen is never set back.
    FirstDeltaSink sink;
    brain.history.clear();
    const auto reply = ombrel::brain::llm_chat("你好", {"豆豆", 0.5f, 0.5f, false}, brain, sink);
    if (!reply.ok() || !sink.seen) {
      state.SkipWithError("no chat-delta");
      break;
    }
    // Both times come from the steady clock of this one process, so they can be subtracted
    // directly.
    const double us = std::chrono::duration<double, std::micro>(sink.at - server.last_write()).count();
    micros.push_back(us);
    // The library wants seconds: 250 us is passed as 0.00025. UseManualTime reports this value in
    // place of the loop's own time.
    state.SetIterationTime(us / 1e6);
  }
  report(state, micros);
  std::filesystem::remove_all(dir);
}

struct Bare {
  bool seen = false;
  Clock::time_point at;
};

std::size_t bare_write(char*, std::size_t size, std::size_t count, void* user) {
  auto& b = *static_cast<Bare*>(user);
  if (!b.seen) {
    b.seen = true;
    b.at = Clock::now();
  }
  // libcurl takes any other count as a write error and aborts the transfer.
  return size * count;
}

void BM_bare_curl_first_byte(benchmark::State& state) {
  OneLineServer server;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  const std::string url = server.url() + "/v1/chat/completions";
  std::vector<double> micros;
  for (auto _ : state) {
    Bare bare;
    // Reset clears every option on the handle, so all are set again below; WRITEDATA has to change
    // anyway, as bare is new in each iteration.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The asterisk switches proxies off for every host, so proxy settings in the environment
    // cannot reroute the loopback request.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &bare_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bare);
    if (curl_easy_perform(curl) != CURLE_OK || !bare.seen) {
      state.SkipWithError("no byte");
      break;
    }
    const double us = std::chrono::duration<double, std::micro>(bare.at - server.last_write()).count();
    micros.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  report(state, micros);
  curl_easy_cleanup(curl);
}

}  // namespace

BENCHMARK(BM_bare_curl_first_byte)->UseManualTime()->Iterations(500);
BENCHMARK(BM_first_chat_delta)->UseManualTime()->Iterations(500);
