/*
 * Turns one input line into one of the RequestLine alternatives and builds the JSON text of
 * refusals. The checks run in a fixed order (blank, parse, object, "menu", "cmd", "window"), and
 * the first that fails decides the answer. A refusal carries a null id until the object is parsed;
 * after that the command branch echoes the request's own id.
 */
#include "shell/headless/request_line.h"

#include "base/json_sort.h"
#include "base/json_write.h"
#include "base/text.h"

namespace ombrel::shell {

using nlohmann::json;

std::string output_json(const json& value) {
  return write_json(value, JsonStyle{JsonLayout::compact, JsonFloats::f64, JsonNonFinite::null});
}

std::string error_line(const json& id, std::string_view message) {
  std::string line = "{\"id\":" + output_json(id) + ",\"ok\":false,\"error\":";
  append_json_string(line, message);
  return line + "}";
}

namespace {

// Whether brackets outside strings open more than max levels at once somewhere in text.
bool nests_deeper_than(std::string_view text, int max) {
  // The text has already failed to parse, so brackets may be unbalanced and their kinds are not
  // matched. With max 2, "[[[" is true at the third bracket.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so that an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

RequestLine read_request_line(std::string_view line) {
  if (is_blank(line)) return BlankLine{};
  Result<JsonValue> parsed = parse_strict_json(line, kMaxRequestDepth);
  if (!parsed.ok() && nests_deeper_than(line, kMaxRequestDepth))
    return RefusedLine{error_line(nullptr, "a request nests deeper than " + std::to_string(kMaxRequestDepth) + " levels")};
  if (!parsed.ok() || !parsed->is_object())
    return RefusedLine{error_line(nullptr, "a request is one JSON object per line")};
  // As a map: a key given twice keeps its later value.
  const json request = sorted_json(*parsed);
  // A line with both "menu" and "cmd" counts as a click.
  if (auto menu = request.find("menu"); menu != request.end()) {
    if (!menu->is_string())
      return RefusedLine{"{\"menu\":" + output_json(*menu) + ",\"ok\":false,\"error\":\"a menu item id is a string\"}"};
    return MenuClick{menu->get<std::string>()};
  }
  CommandRequest out;
  out.id = request.value("id", json(nullptr));
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string())
    return RefusedLine{error_line(out.id, "a request needs \"cmd\", a command name")};
  out.cmd = cmd->get<std::string>();
  // Defaults replace absent keys alone: "args": null stays null, and "window": null is refused.
  out.args = request.value("args", json::object());
  json window = request.value("window", json("pet"));
  if (!window.is_string()) return RefusedLine{error_line(out.id, "\"window\" is a window label")};
  out.window = window.get<std::string>();
  return out;
}

}  // namespace ombrel::shell
