// RpcOutcome: what a JSON-RPC method answers: a result value, or an error with its code and
// message. Plain data.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace ombrel::bridge {

struct RpcError {
  std::int64_t code = 0;
  std::string message;
};

inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;

using RpcOutcome = std::variant<nlohmann::json, RpcError>;

}  // namespace ombrel::bridge
