// LoopbackHttpServer: a tiny HTTP/1.1 server on 127.0.0.1 for tests that fetch or post. It answers
// requests of any method from a table of paths (404 for the rest; a path may answer in turns), one
// connection at a time, on its own thread, and closes every connection after one answer. An answer
// can be a whole body, or chunked pieces sent with pauses that end normally, stall until the
// client gives up, or cut the connection mid-body. Thread-safe: routes may change while it serves.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ombrel::testing {

class LoopbackHttpServer {
 public:
  enum class Ending {
    finish,  // the last chunk is sent
    stall,   // nothing more is sent until the client closes or the server stops
    cut,     // the connection is closed in the middle of the body
  };

  struct Reply {
    Reply(int status_ = 200, std::string reason_ = "OK", std::string body_ = {})  // NOLINT: {200, "OK", body}
        : status(status_), reason(std::move(reason_)), body(std::move(body_)) {}

    int status = 200;
    std::string reason = "OK";
    std::string body;
    std::string content_type = "application/octet-stream";
    // When not empty, the body goes out chunked, piece by piece, and `body` is ignored.
    std::vector<std::string> pieces;
    std::chrono::milliseconds pause{0};  // before each piece after the first
    Ending ending = Ending::finish;

    // A chunked "text/event-stream" answer of these pieces.
    static Reply event_stream(std::vector<std::string> pieces, Ending ending = Ending::finish,
                              std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
      Reply reply;
      reply.content_type = "text/event-stream";
      reply.pieces = std::move(pieces);
      reply.pause = pause;
      reply.ending = ending;
      return reply;
    }
  };

  struct Request {
    std::string head;  // request line and headers, up to the blank line
    std::string body;
  };

  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  void serve(const std::string& path, Reply reply);
  // Answers the requests for path with the replies in turn; the last one answers all that follow.
  void serve_in_turn(const std::string& path, std::vector<Reply> replies);
  std::string url(std::string_view path) const;
  // The request heads received so far, in order.
  std::vector<std::string> requests() const;
  // The requests received so far, bodies included, in order.
  std::vector<Request> received() const;

 private:
  void run();
  void answer(int connection);
  void send_chunked(int connection, const Reply& reply);
  void wait_for_close(int connection);

  int listener_ = -1;
  int stop_ = -1;  // an eventfd that wakes the serving thread
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Reply>> routes_;  // never an empty list
  std::vector<Request> requests_;
  std::thread thread_;
};

// A loopback port on which nothing listens (bound, then closed again).
std::uint16_t unused_loopback_port();

}  // namespace ombrel::testing
