// Strict reading of the program's own JSON files (petstate.json, ui.json, brain.json, ...).
//
// parse_strict_json accepts exactly one JSON value (RFC 8259) with nothing but JSON white space
// (space, tab, line feed, carriage return) around it: a byte-order mark, trailing text, comments,
// invalid UTF-8, lone surrogate escapes, numbers beyond the double range and nesting deeper than
// kMaxJsonDepth reject the text. Objects keep every member in source order, a key given twice
// included (JsonValue is nlohmann::ordered_json, whose objects are vectors of pairs; do not insert
// into a parsed object, which would drop the repeats' meaning), so the readers below can tell a
// repeated field from a repeated map key.
//
// Reading a record: one read_value overload per record type, written with FieldReader, which
// declares the fields in their file order:
//
//   Status read_value(const JsonValue& v, AgentStat& out) {
//     return FieldReader(v)  // object form, or the array form of the values in field order
//         .required("tasks", out.tasks)
//         .required("tokens", out.tokens)
//         .optional("estimated_tokens", out.estimated_tokens)  // absent: keeps its default
//         .finish();
//   }
//   Result<UiConfig> cfg = read_json_file<UiConfig>(dir / "ui.json");
//
// Rules every reader follows:
// - Object form: keys in any order, matched exactly; unknown keys are skipped; a declared field
//   given twice rejects; a missing required field rejects. Array form (RecordForm::object_or_array):
//   the values in declaration order; missing trailing optional fields keep their defaults; more
//   values than declared fields reject.
// - Field types, by the C++ type of the destination:
//   bool: true or false only. Unsigned integers (u16, u32, u64): non-negative JSON integers only,
//   no fraction, no exponent, no minus sign (not even -0), within range. Signed integers (i32, i64):
//   JSON integers within range. float and double: any JSON number, rounded to the nearest value;
//   a number beyond the float range reads as the largest finite float of its sign, so no record
//   ever holds a non-finite number. std::string: strings only. std::vector<T>: an array of T.
//   std::map<std::string, T>: an object of T; a key given twice keeps its later value.
//   std::optional<T>: null (giving nullopt) or a T; null is accepted nowhere else. JsonValue: any
//   value, copied as it is. A record type: the read_value overload found for it (declare it in the
//   type's namespace; there, call the overloads above as ombrel::read_value, since the record's
//   own overload hides them from unqualified calls).
// - Errors name the path to the fault: "`agent_stats`: `codex`: `tasks`: expected an unsigned
//   32-bit integer, found a number with a fraction or exponent".
//
// Pure functions; callable from any thread. Exceptions of the JSON library do not leave here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/atomic_file.h"
#include "base/result.h"

namespace ombrel {

using JsonValue = nlohmann::ordered_json;

// Deeper nesting rejects the text; it also bounds the recursion of every reader and writer.
inline constexpr int kMaxJsonDepth = 128;

// max_depth: the most containers open at once. A message that wraps values of full depth in an
// envelope of its own (a request line, a page's call) gives the envelope's levels on top.
Result<JsonValue> parse_strict_json(std::string_view text, int max_depth = kMaxJsonDepth);

// "null", "a boolean", "the integer 7", "a number with a fraction or exponent", "a string", ...
std::string describe_json(const JsonValue& value);

// One overload per field type; the rules are above. Record types add their own.
Status read_value(const JsonValue& v, bool& out);
Status read_value(const JsonValue& v, std::uint16_t& out);
Status read_value(const JsonValue& v, std::uint32_t& out);
Status read_value(const JsonValue& v, std::uint64_t& out);
Status read_value(const JsonValue& v, std::int32_t& out);
Status read_value(const JsonValue& v, std::int64_t& out);
Status read_value(const JsonValue& v, float& out);
Status read_value(const JsonValue& v, double& out);
Status read_value(const JsonValue& v, std::string& out);
Status read_value(const JsonValue& v, JsonValue& out);
template <class T>
Status read_value(const JsonValue& v, std::vector<T>& out);
template <class T>
Status read_value(const JsonValue& v, std::map<std::string, T>& out);
template <class T>
Status read_value(const JsonValue& v, std::optional<T>& out);

enum class RecordForm { object, object_or_array };

// Reads the fields of one record value in declaration order. The first fault wins and later calls
// do nothing; finish() reports it. Holds a reference to the value: keep it alive until finish().
class FieldReader {
 public:
  explicit FieldReader(const JsonValue& record, RecordForm form = RecordForm::object_or_array);

  template <class T>
  FieldReader& required(std::string_view key, T& out) {
    if (const JsonValue* v = next(key, Presence::required)) take(key, read_value(*v, out));
    return *this;
  }

  // An absent field leaves out as it was (its default).
  template <class T>
  FieldReader& optional(std::string_view key, T& out) {
    if (const JsonValue* v = next(key, Presence::optional)) take(key, read_value(*v, out));
    return *this;
  }

  // For a field whose file form is not that of its type: read(const JsonValue&) -> Status.
  template <class Read>
  FieldReader& required_with(std::string_view key, Read&& read) {
    if (const JsonValue* v = next(key, Presence::required)) take(key, read(*v));
    return *this;
  }
  template <class Read>
  FieldReader& optional_with(std::string_view key, Read&& read) {
    if (const JsonValue* v = next(key, Presence::optional)) take(key, read(*v));
    return *this;
  }

  Status finish();

 private:
  enum class Presence { required, optional };
  // The field's value; null when it is absent or after a fault.
  const JsonValue* next(std::string_view key, Presence presence);
  void take(std::string_view key, Status status);

  const JsonValue& record_;
  bool array_form_ = false;
  std::size_t fields_ = 0;  // fields declared so far
  std::optional<Error> error_;
};

// Parses text and reads it into a default-constructed T.
template <class T>
Result<T> read_json_text(std::string_view text);

// Reads a regular file whole and reads its text into a default-constructed T. Blocks on disk I/O.
template <class T>
Result<T> read_json_file(const std::filesystem::path& path);

// ---- templates ----

namespace json_detail {
Error at(std::string_view where, const Error& inner);  // "`where`: inner"
Error expected(std::string_view what, const JsonValue& found);
}  // namespace json_detail

template <class T>
Status read_value(const JsonValue& v, std::vector<T>& out) {
  if (!v.is_array()) return json_detail::expected("an array", v);
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    T element{};
    if (Status s = read_value(v[i], element); !s.ok()) return json_detail::at("[" + std::to_string(i) + "]", s.error());
    out.push_back(std::move(element));
  }
  return {};
}

template <class T>
Status read_value(const JsonValue& v, std::map<std::string, T>& out) {
  if (!v.is_object()) return json_detail::expected("an object", v);
  out.clear();
  for (const auto& [key, value] : v.get_ref<const JsonValue::object_t&>()) {
    T element{};
    if (Status s = read_value(value, element); !s.ok()) return json_detail::at(key, s.error());
    out.insert_or_assign(key, std::move(element));
  }
  return {};
}

template <class T>
Status read_value(const JsonValue& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (Status s = read_value(v, value); !s.ok()) return s;
  out = std::move(value);
  return {};
}

template <class T>
Result<T> read_json_text(std::string_view text) {
  Result<JsonValue> parsed = parse_strict_json(text);
  if (!parsed.ok()) return std::move(parsed).error();
  T out{};
  if (Status s = read_value(*parsed, out); !s.ok()) return std::move(s).error();
  return out;
}

template <class T>
Result<T> read_json_file(const std::filesystem::path& path) {
  Result<std::string> text = read_regular_file(path);
  if (!text.ok()) return std::move(text).error();
  return read_json_text<T>(*text);
}

}  // namespace ombrel
