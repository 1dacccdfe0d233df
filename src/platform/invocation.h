// Invocation: one command call from a page, as the platform hands it to the program's dispatcher.
//
// The reply channel settles the page's pending call exactly once: resolve with the JSON text of
// the value, or reject with a JSON error value (a string, for every command of this program). It
// may be used from any thread and moved into a task; a Reply dropped unused settles nothing.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel::platform {

// A page may send raw bytes instead of a JSON value (an ArrayBuffer body).
using Bytes = std::vector<unsigned char>;
using Payload = std::variant<nlohmann::json, Bytes>;

struct ReplyMessage {
  enum class Outcome { resolved, rejected };
  Outcome outcome = Outcome::resolved;
  std::string json;  // the value (resolved) or the error value (rejected), as JSON text
};

class Reply {
 public:
  using Sink = std::function<void(ReplyMessage)>;

  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  Reply(Reply&&) = default;
  Reply& operator=(Reply&&) = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  // Success carrying compact JSON text ("null" when there is nothing to answer).
  void resolve(std::string json_text) { send({ReplyMessage::Outcome::resolved, std::move(json_text)}); }
  // Failure carrying an error text, sent as a JSON string.
  void reject(const std::string& error_text) {
    send({ReplyMessage::Outcome::rejected, nlohmann::json(error_text).dump()});
  }

 private:
  void send(ReplyMessage message) {
    if (!sink_) return;
    auto sink = std::exchange(sink_, nullptr);
    sink(std::move(message));
  }
  Sink sink_;
};

struct Invocation {
  std::string command;
  Payload payload = nlohmann::json::object();
  std::string window;  // label of the calling page's window
  Reply reply;
};

}  // namespace ombrel::platform
