/*
 * Parses text with parse_strict_json, which keeps repeated keys, and then sorts it in one of two
 * ways. sorted_json lets the later value of a repeated key win, while sorted_json_without_repeats
 * turns a repeat into an error that names the key.
 */
#include "base/json_sort.h"

#include <gtest/gtest.h>

#include "base/json_write.h"

namespace ombrel {
namespace {

TEST(JsonSort, keys_come_out_in_byte_order_and_a_repeat_keeps_its_later_value) {
  // "Z" (0x5A) comes before "z" (0x7A), and "é" starts with 0xC3, so it comes last. The second b
  // wins with 2, and the largest unsigned 64-bit integer keeps all its digits.
  const auto parsed = parse_strict_json(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"Z":null},"b":2,"é":1.5,"c":-3,"d":18446744073709551615})");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(write_json(sorted_json(*parsed)),
            R"({"a":{"Z":null,"z":[{"x":2,"y":1}]},"b":2,"c":-3,"d":18446744073709551615,"é":1.5})");
}

TEST(JsonSort, without_repeats_refuses_a_key_given_twice_at_any_depth) {
  struct Case {
    const char* text;
    const char* error;  // empty: accepted, written as the plain sort writes it
  };
  // Only a repeat within one object counts: x may occur in several sibling objects, as in the last
  // case.
  const Case cases[] = {
      {R"({"method":"ping","method":"tools/list"})", "the key `method` is given twice"},
      {R"({"params":{"arguments":{"text":"a","text":"b"}}})", "the key `text` is given twice"},
      {R"([1,{"x":[{"":1,"":2}]}])", "the key `` is given twice"},
      {R"({"a":{"x":1},"b":{"x":1},"c":[{"x":1},{"x":2}]})", ""},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_strict_json(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    const auto sorted = sorted_json_without_repeats(*parsed);
    if (*c.error == '\0') {
      ASSERT_TRUE(sorted.ok()) << c.text << ": " << sorted.message();
      EXPECT_EQ(write_json(*sorted), write_json(sorted_json(*parsed))) << c.text;
    } else {
      ASSERT_FALSE(sorted.ok()) << c.text;
      EXPECT_EQ(sorted.message(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace ombrel
