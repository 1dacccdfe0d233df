// The pages' side of a command call, as the web view carries it: the page sends the JSON text of
// {cmd, args}; it gets back {"ok":true,"value":V} or {"ok":false,"error":E}. Kept apart from any
// web view so the same reading serves every backend and can be tried without a display.
//
// Pure functions; callable from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/invocation.h"

namespace ombrel::platform {

inline constexpr std::string_view kNotACallError = "a call is {cmd, args}";

struct PageCall {
  std::string command;
  nlohmann::json args;  // {} when absent or null
};

// The call in the JSON text of a page message; kNotACallError when it is none.
Result<PageCall> read_page_call(std::string_view message_json);

// The text the page's promise settles with for an answer.
std::string page_reply_json(const ReplyMessage& answer);

}  // namespace ombrel::platform
