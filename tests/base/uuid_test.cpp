/*
 * Checks how a 16-byte id is written as text and that random ids have the version 4 layout.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace ombrel {
namespace {

TEST(Uuid, writes_hex_in_standard_order_with_or_without_hyphens) {
  Uuid id;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  EXPECT_EQ(id.hex(), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  EXPECT_EQ(id.hex(HexCase::upper), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
  EXPECT_EQ(id.hyphenated(), "a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf");
}

TEST(Uuid, random_ids_carry_version_4_and_variant_10_and_differ) {
  std::set<std::string> seen;
  for (int i = 0; i < 256; ++i) {
    const Uuid id = random_uuid_v4();
    const std::string text = id.hyphenated();
    ASSERT_EQ(text.size(), 36u);
    // The third group starts at 8 + 1 + 4 + 1 = 14 and the fourth at 19, where 8, 9, a and b are
    // the hex digits whose top two bits are 10.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 256u);
}

}  // namespace
}  // namespace ombrel
