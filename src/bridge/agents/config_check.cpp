/*
 * Decides whether an edited configuration text holds exactly the old values plus one intended
 * change. Each format is parsed into the same kind of tree: objects, arrays, nulls, and strings
 * that carry a scalar's kind in front of its text. The intended change is applied to the old tree,
 * and the result must equal the tree read from the new text. Text that cannot be read gives no
 * tree, and the edit is then refused. Since values are compared rather than bytes, a different
 * layout alone does not fail an edit.
 */
#include "bridge/agents/config_check.h"

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <exception>
#include <sstream>
#include <toml++/toml.h>

#include "base/strict_json.h"

namespace ombrel::bridge {
namespace {

// Nesting the readers follow; deeper YAML rejects (toml++ and the JSON reader stop earlier).
constexpr int kMaxDepth = 256;
// Nodes read per byte of YAML text at most: aliases may repeat a node, but not without bound.
constexpr std::size_t kYamlNodesPerByte = 2;
// Keeps short texts from running out: 100 bytes allow 100 * 2 + 1024 = 1224 nodes.
constexpr std::size_t kYamlNodesSpare = 1024;

// ---- TOML ----

std::string shortest(double d) {
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // different values never print alike. Comparing text also lets a nan match itself, which
  // comparing doubles would not.
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
  return std::string(buffer, end);
}

template <class T>
std::string printed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

ConfigValues toml_values(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    ConfigValues out = ConfigValues::object();
    for (const auto& [key, value] : *table) out[std::string(key.str())] = toml_values(value);
    return out;
  }
  if (const auto* array = node.as_array()) {
    ConfigValues out = ConfigValues::array();
    for (const auto& element : *array) out.push_back(toml_values(element));
    return out;
  }
  // The prefix keeps kinds apart that print alike: the string "1" becomes "s:1", the integer 1
  // "i:1" and the float 1.0 "f:1". An edit that changes only the type is therefore noticed.
  if (const auto* s = node.as_string()) return "s:" + s->get();
  if (const auto* i = node.as_integer()) return "i:" + std::to_string(i->get());
  if (const auto* f = node.as_floating_point()) return "f:" + shortest(f->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "b:true" : "b:false";
  if (const auto* d = node.as_date()) return "t:" + printed(d->get());
  if (const auto* t = node.as_time()) return "t:" + printed(t->get());
  if (const auto* dt = node.as_date_time()) return "t:" + printed(dt->get());
  return "?:";
}

std::optional<ConfigValues> parse_toml(std::string_view text) {
  try {
    // A syntax error arrives as an exception and ends as no value, like a failure in the other
    // formats.
    return toml_values(toml::parse(text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// ---- YAML ----

class YamlReader {
 public:
  explicit YamlReader(std::size_t budget) : budget_(budget) {}

  // Copies a node and everything below it into `out`. The budget is shared by the whole walk and
  // paid for each visit, so a node repeated through aliases costs again each time; the depth
  // counts from 0 at the root. One false anywhere rejects the whole document, and `out` may then
  // be half filled.
  bool read(const YAML::Node& node, ConfigValues& out, int depth) {
    if (budget_ == 0 || depth > kMaxDepth) return false;
    --budget_;
    switch (node.Type()) {
      case YAML::NodeType::Null: out = nullptr; return true;
      // yaml-cpp tags a plain scalar "?" and a quoted one "!", so true and "true" stay different
      // values: "?:true" and "!:true".
      case YAML::NodeType::Scalar: out = node.Tag() + ":" + node.Scalar(); return true;
      case YAML::NodeType::Sequence:
        out = ConfigValues::array();
        for (const auto& element : node) {
          ConfigValues value;
          if (!read(element, value, depth + 1)) return false;
          out.push_back(std::move(value));
        }
        return true;
      case YAML::NodeType::Map:
        out = ConfigValues::object();
        for (const auto& member : node) {
          // Keys by their text alone: "pet" and pet are one key to a YAML reader's eyes.
          std::string key;
          if (member.first.IsScalar())
            key = member.first.Scalar();
          else if (!member.first.IsNull())
            return false;  // a mapping or sequence as key: not a configuration we can vouch for
          ConfigValues value;
          // A key given twice rejects, as there is no telling which value a reader would take. A
          // null key is read as the empty text and clashes with a written empty key.
          if (out.contains(key) || !read(member.second, value, depth + 1)) return false;
          out[key] = std::move(value);
        }
        return true;
      default: return false;
    }
  }

 private:
  std::size_t budget_;
};

std::optional<ConfigValues> parse_yaml(std::string_view text) {
  try {
    const std::vector<YAML::Node> documents = YAML::LoadAll(std::string(text));
    if (documents.size() > 1) return std::nullopt;
    ConfigValues out = ConfigValues::object();
    // An empty or null document counts as an empty object, so an entry added to a blank file can
    // be compared like any other edit.
    if (documents.empty() || documents.front().IsNull()) return out;
    YamlReader reader(text.size() * kYamlNodesPerByte + kYamlNodesSpare);
    if (!reader.read(documents.front(), out, 0)) return std::nullopt;
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// ---- JSON ----

// The exact decimal a JSON number token stands for: "n:" digits without leading or trailing
// zeros, "e", the exponent; zero is "n:0" whatever its sign. Nothing for an absurd exponent.
std::optional<std::string> exact_decimal(std::string_view token) {
  // Equal numbers get equal text however they are written. "1.50" collects the digits 150 with
  // exponent -2, loses the last zero and gives "n:15e-1", the same as "15e-1"; "100" gives
  // "n:1e2".
  bool negative = false;
  if (!token.empty() && token.front() == '-') {
    negative = true;
    token.remove_prefix(1);
  }
  std::string digits;
  long long exponent = 0;
  std::size_t at = 0;
  for (; at < token.size() && token[at] >= '0' && token[at] <= '9'; ++at) digits += token[at];
  if (at < token.size() && token[at] == '.') {
    for (++at; at < token.size() && token[at] >= '0' && token[at] <= '9'; ++at) {
      digits += token[at];
      --exponent;
    }
  }
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    std::string_view rest = token.substr(at + 1);
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    // Twelve characters leave the exponent far inside the range of long long, so adding the digit
    // shifts to it cannot overflow.
    if (rest.size() > 12) return std::nullopt;
    long long written = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), written);
    if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    exponent += written;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "n:0";
  // Leading zeros go without touching the exponent: "0.05" has the digits 005 and exponent -2, and
  // gives "n:5e-2".
  digits.erase(0, first);
  // Stops at the first nonzero digit at the latest, so `digits` never becomes empty.
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  return std::string(negative ? "n:-" : "n:") + digits + "e" + std::to_string(exponent);
}

// Builds the values of a text the strict reader has accepted (so depth and grammar are checked).
class JsonValuesBuilder {
 public:
  using number_integer_t = JsonValue::number_integer_t;
  using number_unsigned_t = JsonValue::number_unsigned_t;
  using number_float_t = JsonValue::number_float_t;
  using string_t = JsonValue::string_t;
  using binary_t = JsonValue::binary_t;

  bool null() { return put(nullptr); }
  bool boolean(bool b) { return put(b ? "b:true" : "b:false"); }
  bool number_integer(number_integer_t n) { return number(std::to_string(n)); }
  bool number_unsigned(number_unsigned_t n) { return number(std::to_string(n)); }
  // Uses the token rather than the double, which would round: 0.1 and 0.10000000000000000001 stay
  // different, and integers too large for 64 bits, which arrive here, keep all their digits.
  bool number_float(number_float_t, const string_t& token) { return number(token); }
  bool string(string_t& s) { return put("s:" + s); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(ConfigValues::object()); }
  bool key(string_t& k) {
    // Used by the next value. A nested object may overwrite it, because its own place under the
    // parent was taken when it was opened.
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(ConfigValues::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  ConfigValues take_root() { return std::move(root_); }

 private:
  bool number(std::string_view token) {
    auto exact = exact_decimal(token);
    return exact && put(std::move(*exact));
  }
  // Puts a value where the parse stands: as the root when nothing is open, at the end of the
  // innermost open array, or under the last key of the innermost open object. The returned address
  // is what open() pushes, so later values land inside the stored container and not in a copy.
  ConfigValues* place(ConfigValues&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    ConfigValues& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // A repeated key keeps its later value, as the JSON writer's sorted form does.
    ConfigValues& member = parent[key_];
    member = std::move(value);
    return &member;
  }
  bool put(ConfigValues&& value) { return place(std::move(value)) != nullptr; }
  bool open(ConfigValues&& container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  ConfigValues root_;
  // The containers not closed yet, outermost first, pointing into root_. A parent gets no new
  // member while a child is open, so its storage does not move and these pointers stay valid.
  std::vector<ConfigValues*> open_;
  std::string key_;
};

std::optional<ConfigValues> parse_json(std::string_view text) {
  if (!parse_strict_json(text).ok()) return std::nullopt;
  JsonValuesBuilder builder;
  try {
    // False also when the builder refuses a value, such as a number with an exponent too long for
    // exact_decimal.
    if (!JsonValue::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return builder.take_root();
}

// ---- comparing ----

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Builds a copy with the replacement made in object keys as well as in string values; nulls pass
// through unchanged.
ConfigValues replaced(const ConfigValues& values, std::string_view from, std::string_view to) {
  if (values.is_object()) {
    ConfigValues out = ConfigValues::object();
    for (const auto& [key, value] : values.items()) out[replace_all(key, from, to)] = replaced(value, from, to);
    return out;
  }
  if (values.is_array()) {
    ConfigValues out = ConfigValues::array();
    for (const auto& element : values) out.push_back(replaced(element, from, to));
    return out;
  }
  if (values.is_string()) return replace_all(values.get_ref<const std::string&>(), from, to);
  return values;
}

}  // namespace

// Goes on behind each match and never looks at inserted text again: "aa" with "a" replaced by "ab"
// gives "abab". `from` must not be empty, as an empty match would not move `at` and the loop would
// not end; edit_is_sound checks this before replacing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(from, at);
    if (next == std::string_view::npos) return out.append(text.substr(at));
    out.append(text.substr(at, next - at)).append(to);
    at = next + from.size();
  }
}

std::optional<ConfigValues> config_values(ConfigFormat format, std::string_view text) {
  switch (format) {
    case ConfigFormat::json: return parse_json(text);
    case ConfigFormat::toml: return parse_toml(text);
    case ConfigFormat::yaml: return parse_yaml(text);
  }
  return std::nullopt;
}

bool mentions(const ConfigValues& values, std::string_view part) {
  if (values.is_object()) {
    for (const auto& [key, value] : values.items())
      if (holds(key, part) || mentions(value, part)) return true;
    return false;
  }
  if (values.is_array()) {
    for (const auto& element : values)
      if (mentions(element, part)) return true;
    return false;
  }
  return values.is_string() && holds(values.get_ref<const std::string&>(), part);
}

// Follows the keys down from the root; an empty path gives the root itself. Null when a key is
// missing or a step is not an object. The pointer leads into `values` and lasts no longer than it.
const ConfigValues* member_at(const ConfigValues& values, const std::vector<std::string>& path) {
  const ConfigValues* at = &values;
  for (const auto& key : path) {
    if (!at->is_object()) return nullptr;
    const auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// The replacement comes first and the entry second, so the entry goes in exactly as given. It has
// to be in the tagged form the readers produce, or the comparison at the end fails.
bool edit_is_sound(ConfigFormat format, const ConfigValues& before, std::string_view after_text,
                   const ConfigChange& change) {
  const std::optional<ConfigValues> after = config_values(format, after_text);
  if (!after) return false;
  ConfigValues expected = change.from.empty() ? before : replaced(before, change.from, change.to);
  if (change.entry) {
    ConfigValues* table = &expected;
    for (const auto& key : change.where) {
      if (!table->is_object()) return false;
      // Indexing creates a missing member as null, and a null, whether new or written in the file,
      // becomes an object. With the path a, b and the name x, an empty object grows into {"a":
      // {"b": {"x": entry}}}.
      ConfigValues& next = (*table)[key];
      if (next.is_null()) next = ConfigValues::object();
      table = &next;
    }
    // The loop tests each table before stepping into it, so the last one reached still needs its
    // own test.
    if (!table->is_object()) return false;
    (*table)[change.name] = *change.entry;
  }
  // Equality works both ways: a value lost, changed or added beyond the intended change makes the
  // edit unsound.
  return *after == expected;
}

}  // namespace ombrel::bridge
