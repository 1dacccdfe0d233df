// Invocation: one command call from a page, as the platform hands it to the program's dispatcher.
//
// The reply channel settles the page's pending call exactly once: resolve with the JSON text of
// the value, or reject with a JSON error value (a string, for every command of this program). It
// may be used from any thread and moved into a task; a Reply dropped unused settles nothing.
// What it hands on is always valid UTF-8 (bytes that are not become U+FFFD), and an exception
// thrown by the sink stops here: a reply never ends the program.
#pragma once

#include <functional>
#include <string>
#include <string_view>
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
  void reject(std::string_view error_text);

 private:
  void send(ReplyMessage message);
  Sink sink_;
};

struct Invocation {
  std::string command;
  Payload payload = nlohmann::json::object();
  std::string window;  // label of the calling page's window
  Reply reply;
};

}  // namespace ombrel::platform
