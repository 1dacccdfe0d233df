/*
 * Parses JSON text into a value tree that keeps repeated object members, then reads typed fields
 * out of it. parse_strict_json drives nlohmann's SAX parser, whose callbacks hang each value into
 * the innermost open container. FieldReader then looks up a record's fields one by one, and the
 * read_value overloads check and convert what it finds. Failures travel as error texts: the reader
 * holds on to its first one, answers null to further lookups, and gives it out in finish(), which
 * therefore has to be called last.
 */
#include "base/strict_json.h"

#include <cmath>
#include <exception>

namespace ombrel {
namespace {

// Builds the value like nlohmann's own DOM parser, except that an object member is appended
// without looking for an earlier one with the same key, so repeats stay visible.
class KeepEveryMember {
 public:
  explicit KeepEveryMember(int max_depth) : max_depth_(max_depth) {}

  using number_integer_t = JsonValue::number_integer_t;
  using number_unsigned_t = JsonValue::number_unsigned_t;
  using number_float_t = JsonValue::number_float_t;
  using string_t = JsonValue::string_t;
  using binary_t = JsonValue::binary_t;

  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool b) { return put(b) != nullptr; }
  bool number_integer(number_integer_t n) { return put(n) != nullptr; }
  bool number_unsigned(number_unsigned_t n) { return put(n) != nullptr; }
  bool number_float(number_float_t n, const string_t&) { return put(n) != nullptr; }
  bool string(string_t& s) { return put(std::move(s)) != nullptr; }
  bool binary(binary_t&) { return fail("binary values are not JSON text"); }

  bool start_object(std::size_t) { return open(JsonValue::object()); }
  bool key(string_t& k) {
    // Appending to the underlying container skips the key lookup that the object's own emplace or
    // operator[] would do, which would hide a repeat. The member starts as null until put() fills
    // it in.
    auto& members = static_cast<JsonValue::object_t::Container&>(open_.back()->get_ref<JsonValue::object_t&>());
    members.emplace_back(std::move(k), nullptr);
    // Valid until the next key of the same object is appended, by which time this member's value
    // is complete. A nested object overwrites member_ without harm, since the outer one sets it
    // again at its next key.
    member_ = &members.back().second;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonValue::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 4: ..." without the tag.
    std::string_view what = e.what();
    if (const auto tag_end = what.find("] "); tag_end != std::string_view::npos) what.remove_prefix(tag_end + 2);
    return fail(std::string(what));
  }

  JsonValue take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // Stores a finished value where it belongs; answers where it now lives.
  JsonValue* put(JsonValue&& value) {
    // With no container open, the value is the document itself: a lone scalar or the outermost
    // container.
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    JsonValue& parent = *open_.back();
    if (parent.is_array()) {
      auto& elements = parent.get_ref<JsonValue::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *member_ = std::move(value);
    return member_;
  }
  bool open(JsonValue&& container) {
    // Only containers count as levels: with max_depth 2, [[1]] passes and [[[1]]] fails at its
    // third bracket.
    if (open_.size() >= static_cast<std::size_t>(max_depth_)) {
      return fail("nesting deeper than " + std::to_string(max_depth_) + " levels");
    }
    // A child is only appended to the innermost open container, so these pointers stay valid.
    open_.push_back(put(std::move(container)));
    return true;
  }
  bool close() {
    // The container already sits in its parent, so closing it only makes that parent the target of
    // put() again.
    open_.pop_back();
    return true;
  }
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  int max_depth_;
  JsonValue root_;
  std::vector<JsonValue*> open_;
  JsonValue* member_ = nullptr;
  std::string error_;
};

// Accepts integers only: 1.0 is refused although it is whole, and an unsigned target refuses
// anything written with a minus sign, even -0. The range is checked in 64 bits before narrowing,
// so for 16 unsigned bits 65535 passes and 65536 does not. On failure out is left as it was.
template <class Int>
Status read_integer(const JsonValue& v, Int& out, std::string_view what) {
  using Limits = std::numeric_limits<Int>;
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(Limits::max())) {
      out = static_cast<Int>(n);
      return {};
    }
  } else if (v.is_number_integer() && Limits::is_signed) {  // negative: unsigned ones are above
    const auto n = v.get<std::int64_t>();
    // The parser stores integers written without a minus sign as unsigned, so for its values only
    // the lower bound needs a check here; a 32-bit target still takes -2147483648.
    if (n >= static_cast<std::int64_t>(Limits::min())) {
      out = static_cast<Int>(n);
      return {};
    }
  }
  return json_detail::expected(what, v);
}

// The nearest float; beyond the float range the largest finite one (no UB in the narrowing).
float nearest_finite_float(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (d > kMax) return std::numeric_limits<float>::max();
  if (d < -kMax) return std::numeric_limits<float>::lowest();
  return static_cast<float>(d);
}

}  // namespace

namespace json_detail {

// Each enclosing field that passes an error on puts its own name in front, so the finished text
// reads as a path from the outermost field to the failing one.
Error at(std::string_view where, const Error& inner) {
  return make_error("`" + std::string(where) + "`: " + inner.message);
}

Error expected(std::string_view what, const JsonValue& found) {
  return make_error("expected " + std::string(what) + ", found " + describe_json(found));
}

}  // namespace json_detail

Result<JsonValue> parse_strict_json(std::string_view text, int max_depth) {
  // nlohmann's lexer skips a leading byte-order mark without a word, so it has to be refused
  // before the parse.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return make_error("a byte-order mark opens the text");
  KeepEveryMember builder(max_depth);
  try {
    // Strict mode refuses anything but white space after the value. A callback that answers false
    // ends the parse and leaves its reason in builder.error().
    const bool ok = JsonValue::sax_parse(text.begin(), text.end(), &builder, JsonValue::input_format_t::json,
                                         /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return make_error(builder.error().empty() ? "not JSON" : builder.error());
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
  return builder.take_root();
}

// Integers are named by their value, so that a range error shows the number at fault; other values
// are named by kind only, which keeps their content out of error texts.
std::string describe_json(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::null: return "null";
    case JsonValue::value_t::boolean: return "a boolean";
    case JsonValue::value_t::number_integer: return "the integer " + std::to_string(value.get<std::int64_t>());
    case JsonValue::value_t::number_unsigned: return "the integer " + std::to_string(value.get<std::uint64_t>());
    case JsonValue::value_t::number_float: return "a number with a fraction or exponent";
    case JsonValue::value_t::string: return "a string";
    case JsonValue::value_t::array: return "an array";
    case JsonValue::value_t::object: return "an object";
    case JsonValue::value_t::binary:
    case JsonValue::value_t::discarded: break;
  }
  return "a value that is not JSON";
}

// A record of the wrong kind is noted here, not reported: each later next() answers null and
// finish() returns the error.
FieldReader::FieldReader(const JsonValue& record, RecordForm form) : record_(record) {
  if (record.is_object()) return;
  if (form == RecordForm::object_or_array && record.is_array()) {
    array_form_ = true;
  } else {
    error_ = json_detail::expected(form == RecordForm::object ? "an object" : "an object or an array", record);
  }
}

// Moves fields_ on at each call, even when nothing is found, because in array form that count is
// the position and the key serves only for messages. Calls must follow the declared field order,
// and an optional field must be asked for even if its value is not needed.
const JsonValue* FieldReader::next(std::string_view key, Presence presence) {
  const std::size_t index = fields_++;
  if (error_) return nullptr;
  const JsonValue* found = nullptr;
  if (array_form_) {
    if (index < record_.size()) found = &record_[index];
  } else {
    // The scan goes on after a hit because a repeat may stand anywhere: {"a":1,"a":2} is refused
    // when "a" is asked for. Keys that are not asked for pass without an error.
    for (const auto& [name, value] : record_.get_ref<const JsonValue::object_t&>()) {
      if (name != key) continue;
      if (found != nullptr) {
        error_ = make_error("duplicate field `" + std::string(key) + "`");
        return nullptr;
      }
      found = &value;
    }
  }
  if (found == nullptr && presence == Presence::required) {
    error_ = make_error("missing field `" + std::string(key) + "`");
  }
  // Null means an absent optional field or a standing error, and finish() tells which. A field
  // that holds JSON null is found and comes back as a pointer to that value.
  return found;
}

// Keeps the first error, so a later failure cannot replace the one that came before it.
void FieldReader::take(std::string_view key, Status status) {
  if (!status.ok() && !error_) error_ = json_detail::at(key, status.error());
}

Status FieldReader::finish() {
  if (error_) return *error_;
  // Compares with the number of next() calls so far, so all fields must have been asked for by
  // now. A shorter array passes here, since next() has already noted any required field it lacks.
  if (array_form_ && record_.size() > fields_) {
    return make_error("an array of " + std::to_string(record_.size()) + " values, expected at most " +
                      std::to_string(fields_));
  }
  return {};
}

Status read_value(const JsonValue& v, bool& out) {
  if (!v.is_boolean()) return json_detail::expected("true or false", v);
  out = v.get<bool>();
  return {};
}

Status read_value(const JsonValue& v, std::uint16_t& out) { return read_integer(v, out, "an unsigned 16-bit integer"); }
Status read_value(const JsonValue& v, std::uint32_t& out) { return read_integer(v, out, "an unsigned 32-bit integer"); }
Status read_value(const JsonValue& v, std::uint64_t& out) { return read_integer(v, out, "an unsigned 64-bit integer"); }
Status read_value(const JsonValue& v, std::int32_t& out) { return read_integer(v, out, "a 32-bit integer"); }
Status read_value(const JsonValue& v, std::int64_t& out) { return read_integer(v, out, "a 64-bit integer"); }

Status read_value(const JsonValue& v, float& out) {
  if (v.is_number_unsigned()) {
    out = static_cast<float>(v.get<std::uint64_t>());  // rounded once, not through a double
    return {};
  }
  double d = 0;
  // A value that is not a number leaves through the macro with out untouched. Otherwise the double
  // is clamped when narrowed: 1e300 becomes the largest finite float, not infinity.
  OMBREL_TRY(read_value(v, d));
  out = nearest_finite_float(d);
  return {};
}

// Integers beyond 2^53 may be rounded to a neighbouring double: 9007199254740993 reads as
// 9007199254740992.
Status read_value(const JsonValue& v, double& out) {
  if (v.is_number_unsigned()) {
    out = static_cast<double>(v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    out = static_cast<double>(v.get<std::int64_t>());
  } else if (v.is_number_float()) {
    out = v.get<double>();  // the parser has already refused numbers beyond the double range
  } else {
    return json_detail::expected("a number", v);
  }
  return {};
}

Status read_value(const JsonValue& v, std::string& out) {
  if (!v.is_string()) return json_detail::expected("a string", v);
  out = v.get_ref<const std::string&>();
  return {};
}

// Takes any value, null included, as a copy; repeated members inside it are copied along and not
// refused here.
Status read_value(const JsonValue& v, JsonValue& out) {
  out = v;
  return {};
}

}  // namespace ombrel
