/*
 * Pins down how UTF-8 text is counted, cut, trimmed, decoded and compared, including byte runs
 * that are not valid UTF-8. Each test stands alone and runs a table of inputs or a few direct
 * calls. Limits are code points in one cutting function and bytes in the other, so the two tables
 * are not interchangeable.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel {
namespace {

TEST(Text, counts_code_points_not_bytes) {
  struct Case { std::string text; std::size_t count; };
  // The literal "\x80" "b" is split because a hex escape takes every hex digit after it, and b is
  // one.
  const Case cases[] = {
      {"", 0}, {"abc", 3}, {"温柔好奇", 4}, {"🥜a", 2}, {"é", 1},
      // Ill-formed sequences count as U+FFFD would: a truncated prefix once, stray bytes each.
      {"\xE4\xB8", 1}, {"\xFF\xFE", 2}, {"a\x80" "b", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(count_code_points(c.text), c.count) << c.text;
}

TEST(Text, cuts_whole_code_points) {
  struct Case { std::string text; std::size_t max; std::string cut; };
  const Case cases[] = {
      {"温柔好奇", 2, "温柔"}, {"温柔好奇", 4, "温柔好奇"}, {"温柔好奇", 9, "温柔好奇"},
      {"a🥜b", 2, "a🥜"}, {"abc", 0, ""}, {"", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_code_points(c.text, c.max), c.cut) << c.text << " " << c.max;
}

TEST(Text, trims_every_unicode_white_space_and_nothing_else) {
  struct Case { std::string text; std::string trimmed; };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a", "a"},
      {"\u3000温柔\u3000", "温柔"},                       // ideographic space
      {"\u00A0\u2028\u2029\u202F\u205F\u1680\u0085x\u2000\u200A", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},                  // zero-width space is not White_Space
      {"\uFEFFx", "\uFEFFx"},                              // nor is the byte-order mark
      {"   ", ""},
      {"", ""},
      {"a\xE4\xB8 ", "a\xE4\xB8"},                          // a broken tail stops the trim
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
  EXPECT_EQ(trim_white_space_start(" a "), "a ");
  EXPECT_EQ(trim_white_space_end(" a "), " a");
  EXPECT_TRUE(is_blank("\u3000 \t"));
  EXPECT_FALSE(is_blank(" x "));
}

TEST(Text, lossy_decoding_replaces_each_maximal_ill_formed_subpart) {
  const std::string r = "\uFFFD";
  struct Case { std::string bytes; std::string text; };
  // A subpart ends before the first byte that cannot continue it. After E0 only A0 to BF may
  // follow, so E0 80 AF gives three marks; F1 80 80 E1 80 C2 splits into F1 80 80, E1 80 and C2,
  // also three.
  const Case cases[] = {
      {"plain 温柔 🥜", "plain 温柔 🥜"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE4\xB8", r},                                 // truncated three-byte sequence: one
      {"\xE4\xB8" "a", r + "a"},
      {"\xF0\x9F\xA5", r},                             // truncated four-byte sequence: one
      {"\xC0\xAF", r + r},                             // overlong: C0 is never valid
      {"\xE0\x80\xAF", r + r + r},                     // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},                     // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},             // above U+10FFFF
      {"\x80\x80", r + r},                             // stray continuation bytes
      {"\xF1\x80\x80\xE1\x80\xC2", r + r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.text) << c.bytes;
    // Decoding leaves well-formed input unchanged and alters ill-formed input, so the same row
    // also tells whether its bytes are valid.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text) << c.bytes;
  }
}

TEST(Text, cut_to_bytes_never_splits_a_code_point) {
  struct Case { std::string_view text; std::size_t max; std::string_view cut; };
  // U+732B takes three bytes, so "a" and it need 4 and a limit of 3 falls back to "a". A four-byte
  // first character under a limit of 3 leaves nothing.
  const Case cases[] = {
      {"abc", 5, "abc"}, {"abc", 2, "ab"}, {"a\u732b", 3, "a"}, {"a\u732b", 4, "a\u732b"},
      {"\xF0\x9F\x90\xB6x", 3, ""}, {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_to_bytes(c.text, c.max), c.cut) << c.text << " " << c.max;
}

TEST(Text, ascii_case_is_ignored_and_nothing_else) {
  EXPECT_TRUE(equal_ignoring_ascii_case("Mcp-Session-Id", "mcp-session-id"));
  EXPECT_TRUE(equal_ignoring_ascii_case("", ""));
  EXPECT_FALSE(equal_ignoring_ascii_case("localhost", "localhos"));
  // 84 and A4 differ only in bit 0x20, as the two cases of an ASCII letter do, and so do 5B and 7B
  // below. A comparison that merely masked that bit would call both pairs equal.
  EXPECT_FALSE(equal_ignoring_ascii_case("\xC3\x84", "\xC3\xA4"));  // Ä is not ä here
  EXPECT_FALSE(equal_ignoring_ascii_case("[", "{"));                  // 0x5B vs 0x7B
}

}  // namespace
}  // namespace ombrel
