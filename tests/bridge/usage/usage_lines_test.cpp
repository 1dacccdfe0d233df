/*
 * Checks how many tokens line_tokens counts in one log line, for both the Codex and the Claude
 * rule. One table of lines with expected counts serves two tests: the first holds the scanner to
 * the written numbers, the second to the slow reference reader, which parses the whole line into a
 * tree. A further test shifts the deciding words byte by byte through the line, with and without
 * escapes in them.
 */
#include "bridge/usage/usage_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/strict_json.h"
#include "bridge/usage/usage_line_reference.h"

namespace ombrel::bridge {
namespace {

// Serves both as the largest count a single member can give and as the value at which a sum stops.
constexpr std::uint64_t kMax = UINT64_MAX;

// The total_token_usage of 99999 stands first as a decoy: a reader that picks the wrong
// total_tokens returns 99999. The argument is pasted in as raw JSON, so a case can pass a
// fraction, a quoted text or a number beyond 64 bits.
std::string codex_line(const std::string& total) {
  return R"({"timestamp":"2025-09-15T10:00:00Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":99999},"last_token_usage":{"input_tokens":1000,"total_tokens":)" +
         total + R"(}}}})";
}

// The words type and assistant also occur deeper in this line, in the text block and as the
// message's role, next to escaped quotes and multi-byte text. Only the top-level type may decide.
// The argument is pasted in as raw JSON and must be a complete value.
std::string claude_line(const std::string& usage) {
  return R"({"type":"assistant","uuid":"a1","message":{"role":"assistant","content":[{"type":"text","text":"好的 \"ok\"\n"}],"usage":)" +
         usage + "}}";
}

// Wraps inner in depth arrays, so nested(2, "1") gives [[1]].
std::string nested(int depth, const std::string& inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

struct LineCase {
  const char* what;
  UsageSource source;
  std::string line;
  std::uint64_t tokens;
};

// A member that is no unsigned integer adds 0 without spoiling the others: 10, 5.5 and 100 give
// 110. A single count beyond 64 bits is 0 too, yet a sum that runs over stops at kMax. Of a
// repeated member, the last one rules. In the nesting cases the line, message and usage objects
// already take three levels, so kMaxJsonDepth - 3 arrays just fit, and one more makes the whole
// line count 0.
const LineCase kCases[] = {
    // Codex
    {"a token count", UsageSource::codex, codex_line("1200"), 1200},
    {"null info", UsageSource::codex, R"({"type":"event_msg","payload":{"type":"token_count","info":null}})", 0},
    {"a fraction", UsageSource::codex, codex_line("1200.5"), 0},
    {"an exponent", UsageSource::codex, codex_line("1e3"), 0},
    {"a negative count", UsageSource::codex, codex_line("-5"), 0},
    {"a count as text", UsageSource::codex, codex_line("\"1200\""), 0},
    {"the largest count", UsageSource::codex, codex_line("18446744073709551615"), kMax},
    {"a count beyond 64 bits", UsageSource::codex, codex_line("18446744073709551616"), 0},
    {"another message", UsageSource::codex,
     R"({"type":"event_msg","payload":{"type":"agent_message","info":{"last_token_usage":{"total_tokens":5}}}})", 0},
    {"another line type", UsageSource::codex,
     R"({"type":"response_item","payload":{"type":"token_count","info":{"last_token_usage":{"total_tokens":5}}}})", 0},
    {"a payload that is no object", UsageSource::codex, R"({"type":"event_msg","payload":"token_count"})", 0},
    {"escaped words", UsageSource::codex,
     R"({"t\u0079pe":"event\u005fmsg","payload":{"type":"token_\u0063ount","info":{"last_token_usage":{"total_tokens":7}}}})", 7},
    {"a type given twice, the last counting", UsageSource::codex,
     R"({"type":"x","payload":{"type":"token_count","info":{"last_token_usage":{"total_tokens":8}}},"type":"event_msg"})", 8},
    {"a type given twice, the last not counting", UsageSource::codex,
     R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"total_tokens":8}}},"type":"x"})", 0},
    {"a payload given again without info", UsageSource::codex,
     R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"total_tokens":8}}},"payload":{"type":"token_count"}})", 0},
    {"white space around", UsageSource::codex, " \t" + codex_line("3") + " \r", 3},
    {"a Claude line", UsageSource::codex, claude_line(R"({"input_tokens":10})"), 0},
    // Claude Code
    {"input, output and cache reads", UsageSource::claude,
     claude_line(R"({"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":100})"), 115},
    {"a fraction among them", UsageSource::claude,
     claude_line(R"({"input_tokens":10,"output_tokens":5.5,"cache_read_input_tokens":100})"), 110},
    {"all four", UsageSource::claude,
     claude_line(R"({"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4})"), 10},
    {"a sum beyond 64 bits", UsageSource::claude,
     claude_line(R"({"input_tokens":18446744073709551615,"output_tokens":2})"), kMax},
    {"no usage", UsageSource::claude, R"({"type":"assistant","message":{"content":"hi"}})", 0},
    {"a user line", UsageSource::claude, R"({"type":"user","message":{"usage":{"input_tokens":10}}})", 0},
    {"a Codex line", UsageSource::claude, codex_line("1200"), 0},
    // Lines that are not one JSON value, or not UTF-8
    {"an empty line", UsageSource::codex, "", 0},
    {"a cut line", UsageSource::codex, codex_line("12").substr(0, 80), 0},
    {"text after the value", UsageSource::codex, codex_line("12") + " x", 0},
    {"a trailing comma", UsageSource::claude, R"({"type":"assistant","message":{"usage":{"input_tokens":10,}}})", 0},
    {"a byte that is not UTF-8", UsageSource::claude, claude_line(R"({"input_tokens":10,"note":"caf\xe9"})"), 0},
    {"an overlong form", UsageSource::claude, claude_line(R"({"input_tokens":10,"note":"\xc0\xaf"})"), 0},
    {"a lone surrogate escape", UsageSource::claude, claude_line(R"({"input_tokens":10,"note":"\ud800"})"), 0},
    {"a surrogate pair escape", UsageSource::claude, claude_line(R"({"input_tokens":10,"note":"\ud83d\ude00"})"), 10},
    {"a control character in a string", UsageSource::claude, claude_line("{\"input_tokens\":10,\"note\":\"a\tb\"}"), 0},
    {"an unknown escape", UsageSource::claude, claude_line(R"({"input_tokens":10,"note":"\q"})"), 0},
    {"a value beside the nesting limit", UsageSource::claude,
     claude_line(R"({"input_tokens":10,"deep":)" + nested(kMaxJsonDepth - 3, "1") + "}"), 10},
    {"a value beyond the nesting limit", UsageSource::claude,
     claude_line(R"({"input_tokens":10,"deep":)" + nested(kMaxJsonDepth - 2, "1") + "}"), 0},
    {"a top-level array", UsageSource::claude, "[" + claude_line(R"({"input_tokens":10})") + "]", 0},
};

TEST(UsageLines, each_line_counts_by_its_source_rule) {
  for (const LineCase& c : kCases) EXPECT_EQ(line_tokens(c.source, c.line), c.tokens) << c.what;
}

TEST(UsageLines, the_scanner_agrees_with_the_strict_reader) {
  // A change to a line rule has to be made in the scanner and in the reference alike, or this
  // fails; the test above would still pass if only the reference were wrong.
  for (const LineCase& c : kCases) EXPECT_EQ(line_tokens(c.source, c.line), testing::reference_line_tokens(c.source, c.line)) << c.what;
}

TEST(UsageLines, the_rule_word_is_found_wherever_it_lies) {
  // Padding moves the word and the escapes across every position of a 16-byte block and into
  // the short tail that is searched byte by byte.
  for (std::size_t pad = 0; pad < 40; ++pad) {
    const std::string p = "\"pad\":\"" + std::string(pad, 'x') + "\",";
    const std::string codex = "{" + p + R"("type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"total_tokens":9}}}})";
    const std::string escaped = "{" + p + R"("type":"event_msg","payload":{"type":"token\u005fcount","info":{"last_token_usage":{"total_tokens":9}}}})";
    // The counts come before the type, so the line can't be judged by its first members.
    const std::string claude = "{" + p + R"("message":{"usage":{"input_tokens":9}},"type":"assistant"})";
    const std::string claude_escaped = "{" + p + R"("message":{"usage":{"input_tokens":9}},"type":"assist\u0061nt"})";
    EXPECT_EQ(line_tokens(UsageSource::codex, codex), 9u) << pad;
    EXPECT_EQ(line_tokens(UsageSource::codex, escaped), 9u) << pad;
    EXPECT_EQ(line_tokens(UsageSource::claude, claude), 9u) << pad;
    EXPECT_EQ(line_tokens(UsageSource::claude, claude_escaped), 9u) << pad;
  }
}

TEST(UsageLines, source_names_are_the_booking_names) {
  // The scan tests look up booked tokens under these exact strings.
  EXPECT_EQ(usage_source_name(UsageSource::codex), "Codex");
  EXPECT_EQ(usage_source_name(UsageSource::claude), "Claude");
}

}  // namespace
}  // namespace ombrel::bridge
