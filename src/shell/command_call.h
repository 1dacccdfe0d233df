// CommandCall: one page invocation as a command body sees it: the payload arguments read by key,
// the implicit arguments (the application, the calling window, managed states, the clock, the
// event sink) and nothing of the transport. A body answers a CommandReply; the dispatcher sends it.
//
// Argument readers answer the value or the dispatcher's error text for that argument, so a body
// reads its arguments in parameter order and returns the first failure as it is:
//   auto kind = OMBREL_TRY(call.string("kind"));
// Owned by one thread at a time: the main thread, or the task a task command runs on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/event_sink.h"
#include "base/result.h"
#include "platform/app.h"
#include "platform/app_event_sink.h"
#include "platform/invocation.h"

namespace ombrel::shell {

// A success is the reply's compact JSON text ("null" when there is nothing to answer); a failure
// is the error text, which goes back as a JSON string.
using CommandReply = Result<std::string>;

inline constexpr std::string_view kNullReply = "null";

using platform::AppEventSink;

class CommandCall {
 public:
  CommandCall(platform::App& app, const Clock& clock, std::string command,
              platform::Payload payload, std::string window);

  platform::App& app() { return *app_; }
  const Clock& clock() const { return *clock_; }
  EventSink& events() { return events_; }
  const std::string& command() const { return command_; }
  // The window whose page invoked the command.
  Result<platform::Window> window();

  // Payload arguments, by key (the body's parameter name in lower camel case).
  Result<std::string> string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  Result<float> f32(std::string_view key) const;
  // Any JSON value, nested at most kMaxJsonDepth deep.
  Result<nlohmann::json> value(std::string_view key) const;

  // A managed state; `parameter` names the body's parameter in the error when it is missing.
  template <class T>
  Result<T*> state(std::string_view parameter) const {
    if (T* found = app_->try_state<T>()) return found;
    return missing_state(parameter);
  }

 private:
  // The value under key, or the error for a missing key or a bytes payload.
  Result<const nlohmann::json*> lookup(std::string_view key) const;
  Error invalid(std::string_view key, const std::string& reason) const;
  Error missing_state(std::string_view parameter) const;

  platform::App* app_;
  const Clock* clock_;
  AppEventSink events_;
  std::string command_;
  platform::Payload payload_;
  std::string window_;
};

}  // namespace ombrel::shell
