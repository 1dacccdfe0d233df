/*
 * Checks strict JSON reading in two layers. parse_strict_json turns text into a JsonValue or
 * refuses it, with a cap on nesting; FieldReader then maps an object or an array onto a struct
 * through read_value overloads. read_json_text and read_json_file run both layers. Tally and
 * Sample are the records used for this, with Tally nested in a map of Sample, and errors are
 * checked by their text.
 */
#include "base/strict_json.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/temp_folder.h"

namespace ombrel {
namespace {

// A record inside a record. The comparison operator is there for comparing whole maps of them
// below.
struct Tally {
  std::uint32_t count = 0;
  std::uint64_t total = 0;
  bool operator==(const Tally&) const = default;
};

// The order of the calls is also the order of the array form: [2,3] reads as count 2 and total 3,
// and a third value is an error.
Status read_value(const JsonValue& v, Tally& out) {
  return FieldReader(v).required("count", out.count).optional("total", out.total).finish();
}

// A record with one field of every kind the readers know.
struct Sample {
  std::uint32_t id = 0;
  float ratio = 0.5f;
  bool flag = false;
  std::string name = "none";
  std::vector<std::string> tags;
  std::map<std::string, Tally> tallies;
  // The one field here that takes null, which leaves it empty; id and ratio, for instance, refuse
  // null.
  std::optional<std::uint32_t> limit;
  std::int32_t offset = 0;
  // A default other than zero shows whether an absent field was really left untouched.
  std::uint16_t port = 9420;
  std::uint64_t big = 0;
};

// Ten calls, so the array form takes at most ten values, in this order. Moving a line changes what
// an array means, while objects are matched by name.
Status read_value(const JsonValue& v, Sample& out) {
  return FieldReader(v)
      .required("id", out.id)
      .optional("ratio", out.ratio)
      .optional("flag", out.flag)
      .optional("name", out.name)
      .optional("tags", out.tags)
      .optional("tallies", out.tallies)
      .optional("limit", out.limit)
      .optional("offset", out.offset)
      .optional("port", out.port)
      .optional("big", out.big)
      .finish();
}

TEST(StrictJson, takes_exactly_one_value_with_json_white_space_around_it) {
  // The value need not be a container: bare numbers, strings and null are accepted at the top
  // level.
  const char* accepted[] = {"{}", " \t\r\n{}\r\n ", "0", "\"x\"", "[1,2]", "null", "-0"};
  for (const char* text : accepted) EXPECT_TRUE(parse_strict_json(text).ok()) << text;

  const std::string rejected[] = {
      "",
      "   ",
      "\xEF\xBB\xBF{}",   // byte-order mark
      "{} x",             // trailing text
      "{}{}",
      "{}\f",             // form feed is not JSON white space
      "\v{}",
      "[1,]",
      "{\"a\":1,}",
      "// note\n{}",      // no comments
      "{\"a\":1 /* c */}",
      "nul",
      "NaN",
      "Infinity",
      "01",
      "+1",
      "'a'",
      "[\"\\ud800\"]",    // lone surrogate
      "[\"\xFF\"]",       // not UTF-8
      "[\"a\nb\"]",       // raw control character in a string
      "1e400",            // beyond the double range
      "{\"a\" 1}",
  };
  for (const auto& text : rejected) EXPECT_FALSE(parse_strict_json(text).ok()) << text;
}

TEST(StrictJson, nesting_is_capped) {
  // nested(2) gives "[[]]", so the argument is the number of arrays open at the deepest point.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_strict_json(nested(kMaxJsonDepth)).ok());
  EXPECT_FALSE(parse_strict_json(nested(kMaxJsonDepth + 1)).ok());
  EXPECT_FALSE(parse_strict_json(nested(100000)).ok());  // no stack overflow on the way
  // A message's envelope may be given levels of its own on top.
  EXPECT_TRUE(parse_strict_json(nested(kMaxJsonDepth + 2), kMaxJsonDepth + 2).ok());
  // The second argument replaces the default cap, and it is inclusive: two extra levels pass above
  // and three fail here.
  EXPECT_FALSE(parse_strict_json(nested(kMaxJsonDepth + 3), kMaxJsonDepth + 2).ok());
}

TEST(StrictJson, objects_keep_every_member_in_source_order) {
  auto v = parse_strict_json(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v.ok());
  // Objects are held as a sequence of pairs, not as a map, so the repeated b survives as a third
  // member. FieldReader could not report duplicate fields otherwise.
  const auto& object = v->get_ref<const JsonValue::object_t&>();
  ASSERT_EQ(object.size(), 3u);
  const auto members = object.begin();
  EXPECT_EQ(members[0].first, "b");
  EXPECT_EQ(members[1].first, "a");
  EXPECT_EQ(members[2].first, "b");
  EXPECT_EQ(members[2].second, 3);
}

TEST(StrictJson, field_readers_follow_the_record_rules) {
  struct Case {
    const char* text;
    // Only a part of the message: the check below searches for it, so a case can name just the
    // field or the end of the text.
    const char* error;  // nullptr: accepted
  };
  // Integers have to be written as integers: 1.0 and 1e2 are refused for id although they are
  // whole. Limits are tested on both sides, such as 4294967295 and 4294967296 for 32 bits. Unknown
  // fields are skipped, and a nested error is prefixed with the name or index at each level, as in
  // `tags`: `[1]`.
  const Case cases[] = {
      {R"({"id":1})", nullptr},
      {R"({"id":1,"unknown":{"deep":[1,{"x":null}]}})", nullptr},
      {R"({"flag":true})", "missing field `id`"},
      {R"({"id":1,"id":2})", "duplicate field `id`"},
      {R"({"id":1,"name":"a","name":"a"})", "duplicate field `name`"},
      {R"({"id":null})", "`id`: expected an unsigned 32-bit integer, found null"},
      {R"({"id":2.5})", "found a number with a fraction or exponent"},
      {R"({"id":1.0})", "found a number with a fraction or exponent"},
      {R"({"id":1e2})", "found a number with a fraction or exponent"},
      {R"({"id":-1})", "found the integer -1"},
      {R"({"id":-0})", "found the integer 0"},
      {R"({"id":"1"})", "found a string"},
      {R"({"id":4294967295})", nullptr},
      {R"({"id":4294967296})", "found the integer 4294967296"},
      {R"({"id":1,"port":65535})", nullptr},
      {R"({"id":1,"port":65536})", "`port`"},
      {R"({"id":1,"big":18446744073709551615})", nullptr},
      {R"({"id":1,"big":18446744073709551616})", "`big`"},
      {R"({"id":1,"offset":-2147483648})", nullptr},
      {R"({"id":1,"offset":-2147483649})", "`offset`"},
      {R"({"id":1,"offset":2147483648})", "`offset`"},
      {R"({"id":1,"ratio":3})", nullptr},
      {R"({"id":1,"ratio":1e-3})", nullptr},
      {R"({"id":1,"ratio":true})", "`ratio`: expected a number, found a boolean"},
      {R"({"id":1,"ratio":null})", "found null"},
      {R"({"id":1,"flag":0})", "`flag`: expected true or false"},
      {R"({"id":1,"name":5})", "`name`: expected a string"},
      {R"({"id":1,"tags":"a"})", "`tags`: expected an array"},
      {R"({"id":1,"tags":["a",1]})", "`tags`: `[1]`: expected a string"},
      {R"({"id":1,"tallies":[]})", "`tallies`: expected an object"},
      {R"({"id":1,"tallies":{"x":{"total":1}}})", "`tallies`: `x`: missing field `count`"},
      {R"({"id":1,"tallies":{"x":{"count":1,"count":1}}})", "`tallies`: `x`: duplicate field `count`"},
      {R"({"id":1,"tallies":{"x":[1,2,3]}})", "`tallies`: `x`: an array of 3 values, expected at most 2"},
      {R"({"id":1,"limit":null})", nullptr},
      {R"({"id":1,"limit":"x"})", "`limit`"},
      {R"([1])", nullptr},
      {R"([1,0.25,true,"n",["t"],{"x":[1]},null,-5,80,7])", nullptr},
      {R"([1,0.25,true,"n",["t"],{},null,-5,80,7,"extra"])", "an array of 11 values, expected at most 10"},
      {R"([])", "missing field `id`"},
      {R"(["1"])", "`id`: expected an unsigned 32-bit integer, found a string"},
      {R"("x")", "expected an object or an array, found a string"},
      {R"(null)", "found null"},
  };
  for (const auto& c : cases) {
    const Result<Sample> r = read_json_text<Sample>(c.text);
    if (c.error == nullptr) {
      // The streamed part is evaluated only when the expectation fails, so message() is not called
      // on a good result.
      EXPECT_TRUE(r.ok()) << c.text << ": " << r.message();
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_NE(r.message().find(c.error), std::string::npos) << c.text << " gave: " << r.message();
    }
  }
}

TEST(StrictJson, fields_read_their_values_and_absent_ones_keep_defaults) {
  // id comes after tallies, so the order of members in an object is free. Tally a uses the array
  // form and b the object form.
  const Result<Sample> r = read_json_text<Sample>(
      R"({"tallies":{"b":{"count":1},"a":[2,3],"b":{"count":9,"total":4}},"id":7,"ratio":0.1,"tags":["x","y"]})");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->id, 7u);
  EXPECT_EQ(r->ratio, 0.1f);
  EXPECT_EQ(r->name, "none");
  EXPECT_EQ(r->port, 9420);
  EXPECT_EQ(r->tags, (std::vector<std::string>{"x", "y"}));
  // A map key given twice keeps its later value.
  EXPECT_EQ(r->tallies, (std::map<std::string, Tally>{{"a", {2, 3}}, {"b", {9, 4}}}));
  EXPECT_FALSE(r->limit.has_value());

  // Seven values fill the fields from id to limit; offset and those after it keep their defaults.
  // The integer 2 is accepted for the float ratio.
  const Result<Sample> arr = read_json_text<Sample>(R"([3,2,true,"n",[],{},5])");
  ASSERT_TRUE(arr.ok()) << arr.message();
  EXPECT_EQ(arr->ratio, 2.0f);
  EXPECT_EQ(arr->limit, 5u);
  EXPECT_EQ(arr->offset, 0);
}

TEST(StrictJson, floats_round_to_nearest_and_saturate_beyond_the_float_range) {
  struct Case { const char* text; float value; };
  // The second value of each array lands in ratio. 16777217 is 2^24 + 1, halfway between the
  // floats 16777216 and 16777218, and the tie goes to the even one. 1e39 is beyond the float range
  // and gives the largest float instead of infinity.
  const Case cases[] = {
      {"[0,0.8]", 0.8f},
      {"[0,16777217]", 16777216.0f},
      {"[0,1e39]", std::numeric_limits<float>::max()},
      {"[0,-1e39]", std::numeric_limits<float>::lowest()},
      {"[0,1e-50]", 0.0f},
      {"[0,-5]", -5.0f},
  };
  for (const auto& c : cases) {
    const Result<Sample> r = read_json_text<Sample>(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r->ratio, c.value) << c.text;
  }
}

TEST(StrictJson, object_form_only_refuses_arrays) {
  // In the default form this array would be read as id 1, so the refusal comes from
  // RecordForm::object alone.
  JsonValue v = JsonValue::array({1});
  std::uint32_t id = 0;
  const Status s = FieldReader(v, RecordForm::object).required("id", id).finish();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "expected an object, found an array");
}

TEST(StrictJson, custom_field_readers_and_files) {
  testing::TempFolder dir;
  dir.write("t.json", R"({"count":"3"})");
  const auto parse_text_count = [](const JsonValue& v, std::uint32_t& out) -> Status {
    std::string s;
    // The qualified name is needed: the read_value overloads in this unnamed namespace hide the
    // outer ones from plain lookup.
    OMBREL_TRY(ombrel::read_value(v, s));
    out = static_cast<std::uint32_t>(std::stoul(s));
    return {};
  };
  // Asking for a JsonValue gives the parsed tree itself, with no record rules applied yet.
  auto file = read_json_file<JsonValue>(dir.path() / "t.json");
  ASSERT_TRUE(file.ok());
  std::uint32_t count = 0;
  // required_with looks up the field and leaves the conversion to the callback, which writes count
  // through its reference; the text "3" becomes the number 3.
  EXPECT_TRUE(FieldReader(*file)
                  .required_with("count", [&](const JsonValue& v) { return parse_text_count(v, count); })
                  .finish()
                  .ok());
  EXPECT_EQ(count, 3u);
  // A missing file is an error, not a record full of defaults.
  EXPECT_FALSE(read_json_file<Tally>(dir.path() / "missing.json").ok());
}

}  // namespace
}  // namespace ombrel
