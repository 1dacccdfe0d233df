/*
 * Turns the cursor state into JSON text and back, and hands both directions to the shared
 * state-file functions. Reading is strict about "offsets", since the scan depends on them, and
 * lenient about "identities", without which an offset is still usable. parse_cursor_state serves
 * as the callback that decides whether a file's content is accepted.
 */
#include "bridge/usage/usage_cursors.h"

#include "base/json_write.h"
#include "base/state_file.h"
#include "base/strict_json.h"

namespace ombrel::bridge {

Status read_value(const JsonValue& v, FileIdentity& out) {
  return FieldReader(v, RecordForm::object).required("device", out.device).required("inode", out.inode).finish();
}

Result<CursorState> parse_cursor_state(std::string_view text) {
  Result<JsonValue> parsed = parse_strict_json(text);
  if (!parsed.ok()) return std::move(parsed).error();
  if (!parsed->is_object()) return make_error("expected an object, found " + describe_json(*parsed));
  CursorState state;
  // Counted rather than flagged, so that a missing member and a repeated one each get their own
  // error after or during the same loop.
  int offsets_seen = 0;
  for (const auto& [key, value] : parsed->get_ref<const JsonValue::object_t&>()) {
    if (key == "offsets") {
      if (++offsets_seen > 1) return make_error("`offsets` is given twice");
      // FileIdentity's read_value above hides the outer overloads from ordinary lookup, so the one
      // for maps is named by its namespace.
      if (Status s = ombrel::read_value(value, state.offsets); !s.ok()) return make_error("`offsets`: " + s.message());
    } else if (key == "identities") {
      // Read into a local map, so a malformed member leaves the state's identities as they were
      // instead of partly filled.
      std::map<std::string, FileIdentity> identities;
      if (ombrel::read_value(value, identities).ok()) state.identities = std::move(identities);
    }
  }
  if (offsets_seen == 0) return make_error("`offsets` is missing");
  return state;
}

std::string cursor_state_file_text(const CursorState& state) {
  // Plain objects keep their keys in byte order, with logarithmic inserts for many logs.
  nlohmann::json offsets = nlohmann::json::object();
  for (const auto& [path, offset] : state.offsets) offsets[path] = offset;
  nlohmann::json identities = nlohmann::json::object();
  for (const auto& [path, identity] : state.identities) {
    identities[path] = {{"device", identity.device}, {"inode", identity.inode}};
  }
  return write_json(nlohmann::json{{"identities", std::move(identities)}, {"offsets", std::move(offsets)}},
                    JsonStyle{JsonLayout::pretty});
}

std::optional<CursorState> read_cursor_state(const std::filesystem::path& file, std::uint64_t now) {
  return read_state_file(file, now, parse_cursor_state, "the session logs are read from their start");
}

Status save_cursor_state(const std::filesystem::path& file, const CursorState& state) {
  return save_state_file(file, cursor_state_file_text(state));
}

}  // namespace ombrel::bridge
