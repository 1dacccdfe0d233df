// JSON text out of nlohmann values, byte for byte the same on every run.
//
// Key order comes from the value's type: build records (files, anything with a declared field
// order) as nlohmann::ordered_json, whose objects keep insertion order; build objects assembled at
// run time (event payloads, tool results) as nlohmann::json, whose objects come out in ascending
// byte order of their keys (std::string compares bytes as unsigned).
//
// Text forms:
// - compact: no white space at all; pretty: two-space indentation, "key": value, one element per
//   line, an empty array or object as [] or {}; neither ends with a line feed.
// - Strings: quotation mark and reverse solidus escaped, \b \f \n \r \t, \u00xx (lower-case hex)
//   for the other characters below 0x20; everything else, solidus and non-ASCII included, goes out
//   as its UTF-8 bytes. Bytes that are not UTF-8 go out as U+FFFD (see utf8_lossy), so the text
//   is always valid UTF-8. Object keys take the same form.
// - Integers in decimal. Floating-point numbers as the shortest text that reads back to the same
//   value (the same float for JsonFloats::f32, the same double for f64), always with a digit
//   after the point (0.8, 1.0, 212.5, -0.0); exponent notation, without "+" or leading zeros,
//   only for magnitudes below 1e-6 or from 1e13 up for f32 (1e-7, 1.5e14), below 1e-5 or from
//   1e16 up for f64.
// - Non-finite numbers: JSON has no text for them. By default (JsonNonFinite::clamp) infinities
//   are written as the largest finite value of their sign and NaN as 0.0, so every file we write
//   reads back; messages whose readers expect null ask for JsonNonFinite::null.
// - Binary values (never built by this program) are written as null.
//
// Pure functions; callable from any thread. Nesting depth is bounded only by the stack: write
// values the program built, not values of unbounded depth from outside (the strict reader caps
// depth at kMaxJsonDepth).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrel {

enum class JsonLayout { compact, pretty };

// How the floating-point numbers of a value are written. A record whose fields are 32-bit floats
// stores them in the value as doubles; f32 narrows each back and writes its shortest float text.
enum class JsonFloats { f64, f32 };

enum class JsonNonFinite { clamp, null };

struct JsonStyle {
  JsonLayout layout = JsonLayout::compact;
  JsonFloats floats = JsonFloats::f64;
  JsonNonFinite non_finite = JsonNonFinite::clamp;
};

std::string write_json(const nlohmann::json& value, const JsonStyle& style = {});
std::string write_json(const nlohmann::ordered_json& value, const JsonStyle& style = {});

// Appends text as a JSON string, quotation marks included.
void append_json_string(std::string& out, std::string_view text);

// The number texts write_json uses; a non-finite argument is clamped as described above.
std::string format_f32(float value);
std::string format_f64(double value);

}  // namespace ombrel
