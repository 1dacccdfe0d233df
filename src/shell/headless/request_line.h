// read_request_line: what one input line of `ombrel --headless` asks for (the protocol is in
// json_lines.h). A pure function of the line's bytes, so that tests and fuzzers can call it
// without a program around it; the driver acts on the answer.
//
// A line is read with the strict reader, its request object and "args" object given on top of
// the reader's depth limit, so every argument may nest as deep as any JSON from outside. Anything
// else (not JSON, not an object, deeper, bytes that are not UTF-8) is a bad line.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/strict_json.h"

namespace ombrel::shell {

// The request object and its "args" object.
inline constexpr int kMaxRequestDepth = kMaxJsonDepth + 2;

struct BlankLine {};

struct CommandRequest {
  nlohmann::json id;  // null when absent
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
  std::string window = "pet";
};

struct MenuClick {
  std::string item_id;
};

// A line the driver answers at once, with this whole output line.
struct RefusedLine {
  std::string reply;
};

using RequestLine = std::variant<BlankLine, CommandRequest, MenuClick, RefusedLine>;

RequestLine read_request_line(std::string_view line);

// The compact JSON text of a value in the driver's output: non-finite numbers as null, bytes
// that are not UTF-8 as U+FFFD.
std::string output_json(const nlohmann::json& value);

// {"id":ID,"ok":false,"error":MESSAGE}
std::string error_line(const nlohmann::json& id, std::string_view message);

}  // namespace ombrel::shell
