// LoopbackHttpServer: a tiny HTTP/1.1 server on 127.0.0.1 for the update tests. It answers GET
// requests from a table of paths (404 for the rest), one connection at a time, on its own thread,
// and closes every connection after one answer. Thread-safe: routes may change while it serves.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ombrel::testing {

class LoopbackHttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string reason = "OK";
    std::string body;
  };

  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  void serve(const std::string& path, Reply reply);
  std::string url(std::string_view path) const;
  // The request heads received so far, in order.
  std::vector<std::string> requests() const;

 private:
  void run();
  void answer(int connection);

  int listener_ = -1;
  int stop_ = -1;  // an eventfd that wakes the serving thread
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A loopback port on which nothing listens (bound, then closed again).
std::uint16_t unused_loopback_port();

}  // namespace ombrel::testing
