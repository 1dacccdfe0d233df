#include "base/json_sort.h"

#include <gtest/gtest.h>

#include "base/json_write.h"

namespace ombrel {
namespace {

TEST(JsonSort, keys_come_out_in_byte_order_and_a_repeat_keeps_its_later_value) {
  const auto parsed = parse_strict_json(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"Z":null},"b":2,"é":1.5,"c":-3,"d":18446744073709551615})");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(write_json(sorted_json(*parsed)),
            R"({"a":{"Z":null,"z":[{"x":2,"y":1}]},"b":2,"c":-3,"d":18446744073709551615,"é":1.5})");
}

}  // namespace
}  // namespace ombrel
