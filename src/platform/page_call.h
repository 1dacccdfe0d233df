// The pages' side of a command call, kept apart from any web view so every backend reads calls
// and writes answers alike.
//
// read_page_call: a page's call as the web view hands it over, the JSON text {"cmd": NAME,
// "args": JSON} ("args" absent or null: {}). Read with the strict reader, the call object and its
// "args" object given on top of the reader's depth limit, so every argument may nest as deep as
// any JSON from outside; a deeper or malformed call is refused with kBadPageCall.
// Pure; callable from any thread (and from a fuzzer, without a web view).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/strict_json.h"
#include "platform/invocation.h"

namespace ombrel::platform {

inline constexpr int kMaxPageCallDepth = kMaxJsonDepth + 2;
inline constexpr const char* kBadPageCall = "a call is {cmd, args}";

struct PageCall {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};

Result<PageCall> read_page_call(std::string_view message_json);

// The text the page's promise settles with: {"ok":true,"value":V} or {"ok":false,"error":E}.
std::string page_reply_json(const ReplyMessage& answer);

}  // namespace ombrel::platform
