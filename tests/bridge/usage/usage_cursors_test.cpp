/*
 * Fixes the format of the stored cursor state: its exact bytes, what the parser accepts, and what
 * reading a missing or rejected file gives. Text from cursor_state_file_text has to parse back to
 * an equal state, and a file from save_cursor_state has to be read back unchanged by
 * read_cursor_state.
 */
#include "bridge/usage/usage_cursors.h"

#include <gtest/gtest.h>

#include "base/kept_aside.h"
#include "base/temp_folder.h"

namespace ombrel::bridge {
namespace {

TEST(UsageCursors, the_file_has_its_exact_bytes) {
  EXPECT_EQ(cursor_state_file_text({}), "{\n  \"identities\": {},\n  \"offsets\": {}\n}");
  CursorState state;
  // The keys stand in the reverse of the order expected in the text, which is sorted. The second
  // offset is the largest 64-bit value, so a detour through a double or a signed type would show.
  state.offsets = {{"/h/.codex/sessions/b.jsonl", 0}, {"/h/.claude/projects/p/a.jsonl", 18446744073709551615u}};
  state.identities = {{"/h/.claude/projects/p/a.jsonl", {2049, 77}}};
  EXPECT_EQ(cursor_state_file_text(state),
            "{\n"
            "  \"identities\": {\n"
            "    \"/h/.claude/projects/p/a.jsonl\": {\n"
            "      \"device\": 2049,\n"
            "      \"inode\": 77\n"
            "    }\n"
            "  },\n"
            "  \"offsets\": {\n"
            "    \"/h/.claude/projects/p/a.jsonl\": 18446744073709551615,\n"
            "    \"/h/.codex/sessions/b.jsonl\": 0\n"
            "  }\n"
            "}");
  EXPECT_EQ(parse_cursor_state(cursor_state_file_text(state)).value(), state);
}

TEST(UsageCursors, offsets_are_required_once_and_other_members_are_ignored) {
  CursorState offsets_only;
  offsets_only.offsets = {{"a", 5}};
  // A case without a state has to be rejected. Unreadable identities cost only the identities,
  // while one bad offset, such as -5 or 5.0, rejects the whole text.
  struct Case {
    const char* text;
    std::optional<CursorState> state;
  } cases[] = {
      {R"({"offsets": {"a": 5}})", offsets_only},
      {R"({"version": 2, "offsets": {"a": 5}, "identities": "unreadable"})", offsets_only},
      {R"({"offsets": {"a": 5}, "identities": {"a": {"device": -1, "inode": 2}}})", offsets_only},
      {R"({"offsets": {"a": 1, "a": 5}})", offsets_only},  // a key given twice keeps its later value
      {"{}", std::nullopt},
      {R"({"offsets": {"a": 5}, "offsets": {"a": 5}})", std::nullopt},
      {R"({"offsets": {"a": -5}})", std::nullopt},
      {R"({"offsets": {"a": 5.0}})", std::nullopt},
      {R"({"offsets": [5]})", std::nullopt},
      {R"([{"offsets": {}}])", std::nullopt},
      {"{\"offsets\": {}} x", std::nullopt},
  };
  for (const Case& c : cases) {
    const Result<CursorState> parsed = parse_cursor_state(c.text);
    EXPECT_EQ(parsed.ok(), c.state.has_value()) << c.text;
    // After a mismatch reported above, one side may hold no value, so both are checked before they
    // are dereferenced.
    if (parsed.ok() && c.state) {
      EXPECT_EQ(*parsed, *c.state) << c.text;
    }
  }
  CursorState with_identity = offsets_only;
  with_identity.identities = {{"a", {1, 2}}};
  EXPECT_EQ(parse_cursor_state(R"({"offsets": {"a": 5}, "identities": {"a": {"device": 1, "inode": 2}}})").value(),
            with_identity);
}

TEST(UsageCursors, a_rejected_file_is_kept_aside_and_a_missing_one_reads_as_nothing) {
  testing::TempFolder folder;
  const auto file = folder.path() / kUsageCursorsFile;
  EXPECT_FALSE(read_cursor_state(file, 1'700'000'000).has_value());
  // Valid JSON, but without offsets it is rejected, as in the cases above.
  folder.write(kUsageCursorsFile, "{}");
  EXPECT_FALSE(read_cursor_state(file, 1'700'000'000).has_value());
  testing::expect_kept_aside_when_rejected(file, 1'700'000'000, "{}", true);

  // The path that held the rejected file can be saved to and read again.
  CursorState state;
  state.offsets["x"] = 3;
  ASSERT_TRUE(save_cursor_state(file, state).ok());
  EXPECT_EQ(read_cursor_state(file, 1'700'000'000), state);
}

}  // namespace
}  // namespace ombrel::bridge
