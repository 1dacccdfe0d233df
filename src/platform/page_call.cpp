#include "platform/page_call.h"

namespace ombrel::platform {

Result<PageCall> read_page_call(std::string_view message_json) {
  nlohmann::json message = nlohmann::json::parse(message_json, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    return make_error(std::string(kNotACallError));
  PageCall call{message["cmd"].get<std::string>(), message.value("args", nlohmann::json::object())};
  if (call.args.is_null()) call.args = nlohmann::json::object();
  return call;
}

std::string page_reply_json(const ReplyMessage& answer) {
  return answer.outcome == ReplyMessage::Outcome::resolved ? "{\"ok\":true,\"value\":" + answer.json + "}"
                                                           : "{\"ok\":false,\"error\":" + answer.json + "}";
}

}  // namespace ombrel::platform
