// bind<&body>(keys...): turns a plain function into a command body and its argument list, so that a command joins the
// table in one line:
//
//   {"feed_pet", Runs::main, bind<&pet::feed_pet>({"cost", "moodUp", "energyUp", "bondUp", "label"})},
//
// The body's parameters are read in order. Payload kinds (std::string, bool, std::uint32_t,
// std::uint64_t, float, nlohmann::json) take the next key of the list; implicit ones are
// platform::App&, EventSink&, const Clock&, platform::Window (the calling window) and a reference
// to any other type, which is a managed state looked up by type. The first argument that fails
// is the reply. The result becomes the reply through reply_json: void and Status answer null,
// Result<T> answers T or its error text (a std::string result is a JSON string value).
//
// The binding also lists its payload arguments, key and kind, for `ombrel --help`: the list comes
// from the same keys and parameter types the body reads, so the help cannot drift from it.

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/command_call.h"
#include "shell/reply_json.h"

namespace ombrel::shell {

using CommandBody = std::function<CommandReply(CommandCall&)>;

// One payload argument: its key in "args" and the kind of value it takes.
struct Argument {
  std::string_view key;
  std::string_view kind;  // "string", "boolean", "u32", "u64", "f32" or "json"
  bool operator==(const Argument&) const = default;
};

struct Binding {
  CommandBody body;
  std::vector<Argument> arguments;
};

namespace binding {

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

template <class P>
constexpr bool is_payload =
    std::is_same_v<P, std::string> || std::is_same_v<P, bool> || std::is_same_v<P, std::uint32_t> ||
    std::is_same_v<P, std::uint64_t> || std::is_same_v<P, float> || std::is_same_v<P, nlohmann::json>;

template <class P>
using bare = std::remove_cvref_t<P>;

template <class T>
constexpr std::string_view kind_of() {
  if constexpr (std::is_same_v<T, std::string>) return "string";
  else if constexpr (std::is_same_v<T, bool>) return "boolean";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, float>) return "f32";
  else return "json";
}

// The payload parameters among P..., paired with the keys in order, as the reading pairs them.
template <class... P>
std::vector<Argument> arguments_of(const std::vector<std::string_view>& keys) {
  std::vector<Argument> arguments;
  [[maybe_unused]] auto add = [&]<class T>() {
    if constexpr (is_payload<T>) {
      std::size_t next = arguments.size();
      arguments.push_back({next < keys.size() ? keys[next] : std::string_view("?"), kind_of<T>()});
    }
  };
  (add.template operator()<bare<P>>(), ...);
  return arguments;
}

// Where a parameter's value lives until the body runs.
template <class P>
struct Slot {
  using T = bare<P>;
  static constexpr bool payload = is_payload<T>;
  static constexpr bool by_reference = std::is_reference_v<P> && !payload;
  std::conditional_t<by_reference, T*, std::optional<T>> held{};

  decltype(auto) get() {
    if constexpr (by_reference) return static_cast<P>(*held);
    else return static_cast<P>(*held);
  }
};

template <class P>
Status read_into(CommandCall& call, const std::vector<std::string_view>& keys, std::size_t& next_key,
                 Slot<P>& slot) {
  using T = bare<P>;
  if constexpr (is_payload<T>) {
    std::string_view key = next_key < keys.size() ? keys[next_key] : std::string_view("?");
    ++next_key;
    auto read = [&]() -> Result<T> {
      if constexpr (std::is_same_v<T, std::string>) return call.string(key);
      else if constexpr (std::is_same_v<T, bool>) return call.boolean(key);
      else if constexpr (std::is_same_v<T, std::uint32_t>) return call.u32(key);
      else if constexpr (std::is_same_v<T, std::uint64_t>) return call.u64(key);
      else if constexpr (std::is_same_v<T, float>) return call.f32(key);
      else return call.value(key);
    }();
    if (!read.ok()) return std::move(read).error();
    slot.held = std::move(read).value();
  } else if constexpr (std::is_same_v<T, platform::App>) {
    slot.held = &call.app();
  } else if constexpr (std::is_same_v<T, EventSink>) {
    slot.held = &call.events();
  } else if constexpr (std::is_same_v<T, Clock>) {
    slot.held = const_cast<Clock*>(&call.clock());
  } else if constexpr (std::is_same_v<T, platform::Window>) {
    auto window = call.window();
    if (!window.ok()) return std::move(window).error();
    slot.held = std::move(window).value();
  } else {
    static_assert(std::is_reference_v<P>, "a managed state is taken by reference");
    auto state = call.state<T>("state");
    if (!state.ok()) return std::move(state).error();
    slot.held = *state;
  }
  return {};
}

template <class R>
CommandReply to_reply(R&& result) {
  using T = bare<R>;
  if constexpr (std::is_same_v<T, Status>) {
    if (!result.ok()) return result.error();
    return std::string(kNullReply);
  } else if constexpr (is_result<T>::value) {
    if (!result.ok()) return std::move(result).error();
    return reply_json(result.value());
  } else {
    return reply_json(result);
  }
}

template <auto Body, class R, class... P>
CommandBody make(std::vector<std::string_view> keys) {
  return [keys = std::move(keys)](CommandCall& call) -> CommandReply {
    std::tuple<Slot<P>...> slots;
    std::size_t next_key = 0;
    Status failed;
    // Reads in parameter order; the first failure stops the reading.
    std::apply([&](auto&... slot) {
      ((failed.ok() ? (void)(failed = read_into(call, keys, next_key, slot)) : (void)0), ...);
    }, slots);
    if (!failed.ok()) return std::move(failed).error();
    if constexpr (std::is_void_v<R>) {
      std::apply([](auto&... slot) { Body(slot.get()...); }, slots);
      return std::string(kNullReply);
    } else {
      return to_reply(std::apply([](auto&... slot) -> R { return Body(slot.get()...); }, slots));
    }
  };
}

template <auto Body, class F>
struct Binder;
template <auto Body, class R, class... P>
struct Binder<Body, R (*)(P...)> {
  static Binding bind(std::vector<std::string_view> keys) {
    auto arguments = arguments_of<P...>(keys);
    return {make<Body, R, P...>(std::move(keys)), std::move(arguments)};
  }
};

}  // namespace binding

template <auto Body>
Binding bind(std::initializer_list<std::string_view> keys = {}) {
  return binding::Binder<Body, decltype(Body)>::bind(std::vector<std::string_view>(keys));
}

}  // namespace ombrel::shell
