/*
 * Checks base64_encode against fixed pairs of bytes and text, then checks the length and line
 * breaks of a long result.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel {
namespace {

struct Base64Case {
  std::string bytes;
  std::string text;
};

TEST(Base64, encodes_the_rfc_vectors_and_every_padding_length) {
  const Base64Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The two characters that differ between alphabets, and bytes with the high bit set.
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
      {std::string("\xff", 1), "/w=="},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.bytes), c.text) << c.text;
}

// 1000 bytes are 333 groups of three and one byte over; the padded last group makes 334 groups of
// four characters, 1336 in all.
TEST(Base64, long_input_has_no_line_breaks) {
  const std::string text = base64_encode(std::string(1000, 'x'));
  EXPECT_EQ(text.size(), 1336u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace ombrel
