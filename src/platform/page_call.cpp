/*
 * Parses a page's call into a command name and arguments, and wraps an answer's JSON text in the
 * object the page receives. The answer is spliced in unparsed, so it must already be valid JSON.
 */
#include "platform/page_call.h"

#include "base/json_sort.h"

namespace ombrel::platform {

Result<PageCall> read_page_call(std::string_view message_json) {
  Result<JsonValue> parsed = parse_strict_json(message_json, kMaxPageCallDepth);
  if (!parsed.ok() || !parsed->is_object()) return make_error(kBadPageCall);
  // As a map: a key given twice keeps its later value.
  const nlohmann::json message = sorted_json(*parsed);
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return make_error(kBadPageCall);
  PageCall call;
  call.command = cmd->get<std::string>();
  // Only null is replaced by the default {}; a number or an array goes on to the command
  // unchanged.
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) call.args = *args;
  return call;
}

std::string page_reply_json(const ReplyMessage& answer) {
  return answer.outcome == ReplyMessage::Outcome::resolved ? "{\"ok\":true,\"value\":" + answer.json + "}"
                                                           : "{\"ok\":false,\"error\":" + answer.json + "}";
}

}  // namespace ombrel::platform
