/*
 * Pins down the exact text the JSON writer produces and checks that it reads back. The number
 * formatters and the string escaper are tested alone first, then write_json with its options for
 * layout, float width and non-finite values. Several tests close the loop by feeding the text to
 * strtof, strtod or parse_strict_json and comparing with the start value.
 */
#include "base/json_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "base/strict_json.h"

namespace ombrel {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JsonWrite, floats_take_the_shortest_text_that_reads_back) {
  struct Case { float value; const char* text; };
  // Both edges of the plain notation are covered: 1e12 is written out with ".0" but 1e13 takes an
  // exponent, and 0.000001 stays decimal but 1e-7 does not. The smallest subnormal is about
  // 1.4e-45, yet "1e-45" is enough to read it back.
  const Case cases[] = {
      {0.8f, "0.8"},        {1.0f, "1.0"},          {0.0f, "0.0"},
      {-0.0f, "-0.0"},      {212.5f, "212.5"},      {3.0f, "3.0"},
      {0.1f, "0.1"},        {-2.5f, "-2.5"},        {0.7f, "0.7"},
      {1e-7f, "1e-7"},      {0.000001f, "0.000001"}, {1.2345678e-5f, "0.000012345678"},
      {1.5e14f, "1.5e14"},  {1e13f, "1e13"},        {1e12f, "1000000000000.0"},
      {16777216.0f, "16777216.0"}, {123456.79f, "123456.79"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::min(), "1.1754944e-38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
}

TEST(JsonWrite, doubles_take_the_shortest_text_that_reads_back) {
  struct Case { double value; const char* text; };
  // The switch to exponents sits elsewhere than for floats: 1e15 is still written out and 1e16 is
  // not, while 0.00001 stays decimal and 1e-6 does not. A widened 0.8f shows the digits that tell
  // it from the double 0.8.
  const Case cases[] = {
      {0.1, "0.1"},
      {static_cast<double>(0.8f), "0.800000011920929"},
      {static_cast<double>(0.7f), "0.699999988079071"},
      {1.0, "1.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {-1.5e300, "-1.5e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f64(c.value), c.text) << c.text;
}

TEST(JsonWrite, every_float_text_reads_back_to_the_same_bits) {
  // The fixed seed gives the same bit patterns on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) {
    const std::uint32_t bits = rng();
    float f;
    // Random bits rather than random values reach subnormals, both signs and the whole exponent
    // range.
    std::memcpy(&f, &bits, sizeof f);
    // Infinities and NaN have no JSON number to read back; their clamping has its own test below.
    if (!std::isfinite(f)) continue;
    const std::string text = format_f32(f);
    const float back = std::strtof(text.c_str(), nullptr);
    // Comparing bytes tells -0.0 from 0.0, which == would not.
    ASSERT_EQ(std::memcmp(&back, &f, sizeof f), 0) << text;
    // Without a point or an exponent, a JSON reader would take the number for an integer.
    ASSERT_TRUE(text.find('.') != std::string::npos || text.find('e') != std::string::npos) << text;
  }
  for (int i = 0; i < 100000; ++i) {
    // Two 32-bit draws fill the 64 bits of a double.
    const std::uint64_t bits = (static_cast<std::uint64_t>(rng()) << 32) | rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    const std::string text = format_f64(d);
    const double back = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
  }
}

TEST(JsonWrite, strings_carry_only_the_escapes_json_requires) {
  // The text is a std::string so that the case with a NUL byte keeps its full length of three.
  struct Case { std::string text; std::string json; };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x1b", R"("\u001b")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"温柔🥜", "\"温柔🥜\""},
      {"a\xFF", "\"a\uFFFD\""},  // bytes that are not UTF-8 never reach the file
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json) << c.json;
  }
}

TEST(JsonWrite, records_keep_field_order_and_run_time_objects_sort_by_bytes) {
  // ordered_json keeps the order of insertion, so a record is written in the order its fields were
  // set.
  ordered_json record;
  record["zeta"] = 1;
  record["alpha"] = 2;
  EXPECT_EQ(write_json(record), R"({"zeta":1,"alpha":2})");

  // The plain json type holds its members sorted by key, so "Beta" (0x42) comes before "alph"
  // (0x61) whatever the order of insertion.
  json runtime;
  runtime["zeta"] = 1;
  runtime["alpha"] = 2;
  runtime["Beta"] = 3;
  runtime["\xC3\xA9"] = 4;  // é sorts after every ASCII key
  runtime["alph"] = 5;      // a name before its own extensions
  EXPECT_EQ(write_json(runtime), "{\"Beta\":3,\"alph\":5,\"alpha\":2,\"zeta\":1,\"\xC3\xA9\":4}");
}

TEST(JsonWrite, compact_and_pretty_layouts) {
  const ordered_json value = ordered_json::parse(
      R"({"enabled":true,"port":9420,"token":"","list":[1,-2,{"a":null}],"empty":[],"none":{}})");
  EXPECT_EQ(write_json(value),
            R"({"enabled":true,"port":9420,"token":"","list":[1,-2,{"a":null}],"empty":[],"none":{}})");
  // Pretty layout indents two spaces a level, keeps empty containers on one line and adds no
  // newline at the end.
  EXPECT_EQ(write_json(value, {.layout = JsonLayout::pretty}),
            "{\n"
            "  \"enabled\": true,\n"
            "  \"port\": 9420,\n"
            "  \"token\": \"\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    -2,\n"
            "    {\n"
            "      \"a\": null\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"none\": {}\n"
            "}");
  EXPECT_EQ(write_json(json::array(), {.layout = JsonLayout::pretty}), "[]");
  EXPECT_EQ(write_json(json(7), {.layout = JsonLayout::pretty}), "7");
}

TEST(JsonWrite, float_width_decides_the_number_text) {
  ordered_json value;
  value["mood"] = 0.8f;  // stored as the double 0.800000011920929
  value["scale"] = 1.0f;
  // With f32 the stored double is narrowed back to a float before it is formatted, which brings
  // back the short "0.8".
  EXPECT_EQ(write_json(value, {.floats = JsonFloats::f32}), R"({"mood":0.8,"scale":1.0})");
  EXPECT_EQ(write_json(value), R"({"mood":0.800000011920929,"scale":1.0})");
}

TEST(JsonWrite, non_finite_numbers_are_clamped_unless_null_is_asked_for) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 1e300 is finite as a double but beyond the float range, so whether it counts as non-finite
  // depends on the chosen width.
  const ordered_json value = ordered_json::array({inf, -inf, nan, 1e300});
  EXPECT_EQ(write_json(value, {.floats = JsonFloats::f32}), "[3.4028235e38,-3.4028235e38,0.0,3.4028235e38]");
  EXPECT_EQ(write_json(value), "[1.7976931348623157e308,-1.7976931348623157e308,0.0,1e300]");
  // The check comes after narrowing to float: 1e300 turns into null here, but stays a number at
  // double width below.
  EXPECT_EQ(write_json(value, {.floats = JsonFloats::f32, .non_finite = JsonNonFinite::null}),
            "[null,null,null,null]");
  EXPECT_EQ(write_json(value, {.non_finite = JsonNonFinite::null}), "[null,null,null,1e300]");
  EXPECT_EQ(format_f32(std::numeric_limits<float>::quiet_NaN()), "0.0");
  // What the clamping writer produces, the strict reader takes.
  EXPECT_TRUE(parse_strict_json(write_json(value)).ok());
}

TEST(JsonWrite, what_is_written_reads_back_equal) {
  // Holds the largest unsigned and the smallest signed 64-bit integer, which a detour through
  // double could not tell from their neighbours.
  const ordered_json value = ordered_json::parse(
      R"({"s":"温柔\n\"x\"","n":[0,18446744073709551615,-9223372036854775808,0.5,1e-7],"o":{"k":[[]]}})");
  for (const auto layout : {JsonLayout::compact, JsonLayout::pretty}) {
    auto back = parse_strict_json(write_json(value, {.layout = layout}));
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, value);
  }
}

}  // namespace
}  // namespace ombrel
