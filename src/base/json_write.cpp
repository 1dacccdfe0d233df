/*
 * Writes JSON values as text in a chosen style: compact or pretty, floats in single or double
 * precision, non-finite numbers as null or clamped. One Writer template walks both the sorted and
 * the ordered JSON type and appends to a single string. Strings and floats go through helpers that
 * the public functions also use, so a value formatted alone matches the same value inside a
 * document.
 */
#include "base/json_write.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/text.h"

namespace ombrel {
namespace {

// Where plain notation stops: a value with more digits before the point than the first limit, or
// with its first significant digit further right than the second allows, takes an exponent.
template <class F>
struct Notation;
template <>
struct Notation<float> {
  static constexpr int max_digits_before_point = 13;  // 1e13 takes an exponent
  static constexpr int min_point = -6;  // 0.000001 is plain, 1e-7 is not
};
template <>
struct Notation<double> {
  // 1e15 has 16 digits before the point and stays plain; 1e16 takes an exponent.
  static constexpr int max_digits_before_point = 16;
  // 0.00001 has point -4 and stays plain; 1e-6 has point -5 and does not.
  static constexpr int min_point = -5;
};

// JSON has no spelling for NaN or infinity. append_float also relies on a finite value, since
// to_chars would give text without the exponent it looks for.
template <class F>
F clamp_finite(F value) {
  if (std::isnan(value)) return F(0);
  if (std::isinf(value)) return value > 0 ? std::numeric_limits<F>::max() : std::numeric_limits<F>::lowest();
  return value;
}

// A double beyond the float range becomes an infinity (the plain conversion would be undefined).
float narrow_to_float(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  if (d > kMax) return std::numeric_limits<float>::infinity();
  if (d < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// Shortest round-trip digits from to_chars, laid out in plain or exponent notation.
template <class F>
void append_float(std::string& out, F value) {
  value = clamp_finite(value);
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));  // "-d.ddde-XX"
  // The sign is set aside so that only digits are counted below. Negative zero keeps it and comes
  // out as -0.0.
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  // from_chars accepts a minus but not a plus, so a plus is stepped over.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);

  // The value is 0.DIGITS × 10^point: point digits stand before the decimal point.
  const int n = static_cast<int>(digits.size());
  // For 125 the text is 1.25e+02, which gives the digits 125, exp10 2 and point 3.
  const int point = exp10 + 1;
  constexpr int kMaxBefore = Notation<F>::max_digits_before_point;
  constexpr int kMinPoint = Notation<F>::min_point;
  // Whole numbers: 1200 has digits 12 and point 4, so two zeros are added. The closing .0 keeps
  // the number a float for a reader that tells floats from integers.
  if (point >= n && point <= kMaxBefore) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else if (point > 0 && point <= kMaxBefore) {
    // The point falls among the digits: 125 with point 2 becomes 12.5.
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > kMinPoint && point <= 0) {
    // 0.00125 has digits 125 and point -2, so two zeros follow the decimal point.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    // Exponents carry no plus sign and no padding: 1.5e20, 1e-7.
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exp10);
  }
}

template <class Json>
class Writer {
 public:
  // Keeps references to both arguments, so the string and the style must outlive the writer.
  Writer(std::string& out, const JsonStyle& style) : out_(out), style_(style) {}

  // depth is the number of containers open around v and only steers the indentation. Each nesting
  // level adds a recursive call, so stack use grows with the nesting.
  void write(const Json& v, int depth) {
    switch (v.type()) {
      case nlohmann::json::value_t::null:
      case nlohmann::json::value_t::discarded:
      case nlohmann::json::value_t::binary:
        out_ += "null";
        break;
      case nlohmann::json::value_t::boolean:
        out_ += v.template get<bool>() ? "true" : "false";
        break;
      case nlohmann::json::value_t::number_integer:
        append_integer(v.template get<std::int64_t>());
        break;
      case nlohmann::json::value_t::number_unsigned:
        append_integer(v.template get<std::uint64_t>());
        break;
      case nlohmann::json::value_t::number_float:
        write_float(v.template get<double>());
        break;
      case nlohmann::json::value_t::string:
        append_json_string(out_, v.template get_ref<const typename Json::string_t&>());
        break;
      case nlohmann::json::value_t::array:
        write_container(v.template get_ref<const typename Json::array_t&>(), '[', ']', depth,
                        [&](const Json& element) { write(element, depth + 1); });
        break;
      case nlohmann::json::value_t::object:
        write_container(v.template get_ref<const typename Json::object_t&>(), '{', '}', depth,
                        [&](const auto& member) {
                          append_json_string(out_, member.first);
                          out_ += style_.layout == JsonLayout::pretty ? ": " : ":";
                          write(member.second, depth + 1);
                        });
        break;
    }
  }

 private:
  template <class Int>
  void append_integer(Int n) {
    // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20
    // characters.
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, end);
  }

  void write_float(double d) {
    if (!std::isfinite(d) && style_.non_finite == JsonNonFinite::null) {
      out_ += "null";
    } else if (style_.floats == JsonFloats::f32) {
      const float f = narrow_to_float(d);
      // Tested again because narrowing can create an infinity: 1e300 is finite as a double but not
      // as a float. It becomes null or, when clamped, 3.4028235e38.
      if (!std::isfinite(f) && style_.non_finite == JsonNonFinite::null) {
        out_ += "null";
      } else {
        append_float(out_, f);
      }
    } else {
      append_float(out_, d);
    }
  }

  template <class Container, class Each>
  void write_container(const Container& c, char open, char close, int depth, Each each) {
    out_ += open;
    // Leaves before any line break, so an empty container is [] or {} in the pretty layout too.
    if (c.empty()) {
      out_ += close;
      return;
    }
    const bool pretty = style_.layout == JsonLayout::pretty;
    bool first = true;
    for (const auto& element : c) {
      if (!first) out_ += ',';
      first = false;
      if (pretty) newline(depth + 1);
      each(element);
    }
    // Puts the closing bracket back at the container's own indentation, one level less than its
    // elements.
    if (pretty) newline(depth);
    out_ += close;
  }

  void newline(int depth) {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  std::string& out_;
  const JsonStyle& style_;
};

void append_escaped_valid_utf8(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of multi-byte characters are 0x80 or above and pass through unescaped. The unsigned
    // cast matters, as a signed char would make them negative and so less than 0x20.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Only control characters without a short form get here, so the first two hex digits are
        // 00: byte 0x1F ends in 1f.
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, run, text.size() - run);
}

template <class Json>
std::string write_any(const Json& value, const JsonStyle& style) {
  std::string out;
  Writer<Json>(out, style).write(value, 0);
  return out;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  // The escaper copies bytes as they are and would carry broken UTF-8 into the output, so invalid
  // text goes through utf8_lossy first.
  if (is_valid_utf8(text)) {
    append_escaped_valid_utf8(out, text);
  } else {
    append_escaped_valid_utf8(out, utf8_lossy(text));
  }
  out += '"';
}

// Takes the shortest digits for a float: 0.1f gives 0.1, where its value widened to double would
// show 0.10000000149011612. NaN gives 0.0, as there is no style here to ask for null.
std::string format_f32(float value) {
  std::string out;
  append_float(out, value);
  return out;
}

std::string format_f64(double value) {
  std::string out;
  append_float(out, value);
  return out;
}

// Members come out in sorted key order here, and in insertion order from the ordered_json
// overload, because the writer follows the container's own order.
std::string write_json(const nlohmann::json& value, const JsonStyle& style) { return write_any(value, style); }

std::string write_json(const nlohmann::ordered_json& value, const JsonStyle& style) {
  return write_any(value, style);
}

}  // namespace ombrel
