// Checking an edit of another program's configuration before it is written. The old and the new
// text are both read with a real parser of their format (toml++, yaml-cpp, the strict JSON reader)
// into plain values, and the edit is sound only when the new text holds every value of the old one,
// unchanged, apart from the change the edit means to make. The text edits themselves stay plain
// text edits; this is what keeps them from leaving a file its owner can no longer read.
//
// Values are nlohmann::json trees: tables and mappings are objects, arrays and sequences arrays,
// null is null, and every other scalar is a string "<kind>:<text>", so that values of different
// types never compare equal:
// - TOML: "s:" strings, "i:" integers, "f:" floats (shortest text that reads back), "b:" booleans,
//   "t:" dates and times.
// - YAML: the scalar's tag as yaml-cpp gives it, then ":" and the scalar's text: "?:" for a plain
//   scalar, "!:" for a quoted one ("?:1" is a number to YAML readers, "!:1" a text). Mapping keys
//   are their text alone, so a key written twice in any quoting rejects the document; so do more
//   than one document in the text and aliases that expand beyond the text's own size.
// - JSON: "s:" strings, "b:" booleans, "n:" numbers as exact decimals ("1.50" and "15e-1" are
//   both "n:15e-1"), so a number that does not come back digit for digit shows. A key given twice
//   keeps its later value, as the program's JSON writer does.
//
// Pure functions; callable from any thread. Parser exceptions do not leave here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel::bridge {

using ConfigValues = nlohmann::json;

enum class ConfigFormat { json, toml, yaml };

// The values of a text, nothing when it does not parse. An empty TOML or YAML text (comments
// alone included) is the empty table.
std::optional<ConfigValues> config_values(ConfigFormat format, std::string_view text);

// Whether a key or scalar text anywhere in the values holds part (comments are not values).
bool mentions(const ConfigValues& values, std::string_view part);

// The member at a path of keys, nothing when a step is missing or not a table.
const ConfigValues* member_at(const ConfigValues& values, const std::vector<std::string>& path);

// What a sound edit changes, and nothing else.
struct ConfigChange {
  // Every key and scalar text holding `from` holds `to` in its place (the upgrade of an address).
  std::string_view from = {};
  std::string_view to = {};
  // The table at `where` (created, with the tables on the way, when missing or null) has the member
  // `name` = `entry`, replacing any member of that name.
  std::vector<std::string> where = {};
  std::string name = {};
  std::optional<ConfigValues> entry = {};
};

// text with every occurrence of from replaced by to (from not empty).
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// True when after_text parses as `format` and holds exactly before, changed as said.
bool edit_is_sound(ConfigFormat format, const ConfigValues& before, std::string_view after_text,
                   const ConfigChange& change);

}  // namespace ombrel::bridge
