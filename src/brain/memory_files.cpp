/*
 * Converts the history and the memories between their lists and JSON text; reading reports faults
 * through Result, and writing fixes the key order.
 */
#include "brain/memory_files.h"

#include "base/json_sort.h"
#include "base/json_write.h"
#include "base/strict_json.h"

namespace ombrel::brain {

// A missing category leaves the field empty and is no error, whereas content and ts must be there.
Status read_value(const JsonValue& v, MemoryItem& out) {
  return FieldReader(v, RecordForm::object)
      .required("content", out.content)
      .required("ts", out.ts)
      .optional("category", out.category)
      .finish();
}

Result<std::vector<nlohmann::json>> parse_history(std::string_view text) {
  const JsonValue parsed = OMBREL_TRY(parse_strict_json(text));
  if (!parsed.is_array()) return make_error("expected an array, found " + describe_json(parsed));
  std::vector<nlohmann::json> history;
  history.reserve(parsed.size());
  for (const JsonValue& value : parsed) history.push_back(sorted_json(value));
  return history;
}

std::string history_file_text(const std::vector<nlohmann::json>& history) {
  // Parentheses matter: braces would wrap the list in a second array.
  return write_json(nlohmann::json(history));
}

Result<std::vector<MemoryItem>> parse_memories(std::string_view text) {
  return read_json_text<std::vector<MemoryItem>>(text);
}

std::string memories_file_text(const std::vector<MemoryItem>& memories) {
  // Starts as an array because a default JSON value is null, which an empty list would then be
  // written as.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const MemoryItem& m : memories) {
    // The ordered type keeps the order of insertion; the plain one would sort category before
    // content.
    nlohmann::ordered_json item;
    item["content"] = m.content;
    item["ts"] = m.ts;
    item["category"] = m.category;
    list.push_back(std::move(item));
  }
  return write_json(list, JsonStyle{JsonLayout::pretty});
}

}  // namespace ombrel::brain
