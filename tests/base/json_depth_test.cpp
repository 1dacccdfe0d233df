#include "base/json_depth.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// depth arrays, one inside the other, built in memory (no text, no recursion).
nlohmann::json nested_arrays(int depth) {
  nlohmann::json value = nlohmann::json::array();
  for (int i = 1; i < depth; ++i) value = nlohmann::json::array({std::move(value)});
  return value;
}

TEST(JsonDepth, counts_open_containers) {
  struct Case { nlohmann::json value; int depth; };
  const Case cases[] = {
      {nullptr, 0}, {"text", 0}, {nlohmann::json::array(), 1}, {nlohmann::json::object(), 1},
      {nlohmann::json::parse(R"([1,{"a":[2]},3])"), 3}, {nlohmann::json::parse(R"({"a":{},"b":[[[]]]})"), 4},
      {nested_arrays(128), 128},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(json_deeper_than(c.value, c.depth)) << c.value;
    if (c.depth > 0) {
      EXPECT_TRUE(json_deeper_than(c.value, c.depth - 1)) << c.value;
    }
  }
}

TEST(JsonDepth, measures_any_depth_without_recursion) {
  // Deep enough that even 24 bytes a level would overrun an 8 MiB stack, and cheap enough to build
  // under the sanitizers on a loaded machine.
  EXPECT_TRUE(json_deeper_than(nested_arrays(400'000), 128));
}

}  // namespace
}  // namespace ombrel
