/*
 * Tests both directions of the exchange with a page. read_page_call turns a JSON message into a
 * command and its arguments or refuses it with kBadPageCall, and page_reply_json wraps an outcome
 * as JSON text. The nesting limit is tried from both sides, with drafts at kMaxJsonDepth and at
 * one level more.
 */
#include "platform/page_call.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::platform {
namespace {

// Builds balanced arrays: nested(2) is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(PageCall, reads_the_command_and_its_arguments) {
  struct Case { std::string message; std::string command; std::string args; };
  const Case cases[] = {
      {R"({"cmd":"get_state"})", "get_state", "{}"},
      {R"({"cmd":"get_state","args":null})", "get_state", "{}"},
      {R"({"args":{"kind":"pat"},"cmd":"record_interaction"})", "record_interaction", R"({"kind":"pat"})"},
      {R"({"cmd":"x","args":[1,2]})", "x", "[1,2]"},
      {R"({"cmd":"a","cmd":"b"})", "b", "{}"},  // a key given twice keeps its later value
      // Arguments may nest as deep as the strict reader allows any JSON.
      {R"({"cmd":"save_skin_draft","args":{"draft":)" + nested(kMaxJsonDepth) + "}}", "save_skin_draft",
       R"({"draft":)" + nested(kMaxJsonDepth) + "}"},
  };
  for (const auto& c : cases) {
    Result<PageCall> call = read_page_call(c.message);
    ASSERT_TRUE(call.ok()) << c.message << ": " << call.message();
    EXPECT_EQ(call->command, c.command);
    // Compared as dumped text, which shows that missing and null arguments both arrive as an empty
    // object.
    EXPECT_EQ(call->args.dump(), c.args);
  }
}

TEST(PageCall, refuses_what_is_not_a_call_however_deep_or_broken) {
  const std::string cases[] = {
      "", "null", "not json", "[]", R"("cmd")", R"({"args":{}})", R"({"cmd":7})", R"({"cmd":null})", R"({"cmd":"x"} trailing)", "{\"cmd\":\"caf\xE9\"}",
      R"({"cmd":"save_skin_draft","args":{"draft":)" + nested(kMaxJsonDepth + 1) + "}}",
      R"({"cmd":"save_skin_draft","args":{"draft":)" + nested(200'000) + "}}",
      nested(200'000),
  };
  for (const auto& message : cases) {
    Result<PageCall> call = read_page_call(message);
    // The deepest message is 400,000 brackets long, so a failure prints only its first 80
    // characters.
    ASSERT_FALSE(call.ok()) << message.substr(0, 80);
    EXPECT_EQ(call.message(), kBadPageCall);
  }
}

TEST(PageCall, answers_settle_as_ok_value_or_error) {
  // The payload is JSON text already and goes in as it is: an object stays an object, and the
  // error string brings its own quotes.
  EXPECT_EQ(page_reply_json({ReplyMessage::Outcome::resolved, R"({"a":1})"}), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(page_reply_json({ReplyMessage::Outcome::rejected, R"("no")"}), R"({"ok":false,"error":"no"})");
}

}  // namespace
}  // namespace ombrel::platform
