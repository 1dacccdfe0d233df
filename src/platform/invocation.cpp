#include "platform/invocation.h"

#include <exception>

#include "base/json_write.h"
#include "base/text.h"

namespace ombrel::platform {

void Reply::reject(std::string_view error_text) {
  std::string json;
  append_json_string(json, error_text);  // bytes that are not UTF-8 go out as U+FFFD
  send({ReplyMessage::Outcome::rejected, std::move(json)});
}

void Reply::send(ReplyMessage message) {
  if (!sink_) return;
  auto sink = std::exchange(sink_, nullptr);
  // Inside JSON text, bytes that are not UTF-8 can only stand in strings: replacing them keeps
  // the text JSON.
  make_valid_utf8(message.json);
  try {
    sink(std::move(message));
  } catch (const std::exception&) {
    // The page's call stays unsettled; the program goes on.
  }
}

}  // namespace ombrel::platform
