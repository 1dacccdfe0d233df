#include "platform/page_call.h"

#include <gtest/gtest.h>

namespace ombrel::platform {
namespace {

TEST(PageCall, reads_the_command_and_its_arguments) {
  struct Case {
    const char* message;
    const char* command;
    const char* args;
  };
  const Case cases[] = {
      {R"({"cmd":"get_state"})", "get_state", "{}"},
      {R"({"cmd":"get_state","args":null})", "get_state", "{}"},
      {R"({"args":{"kind":"pat"},"cmd":"record_interaction"})", "record_interaction", R"({"kind":"pat"})"},
      {R"({"cmd":"x","args":[1,2]})", "x", "[1,2]"},
  };
  for (const Case& c : cases) {
    Result<PageCall> call = read_page_call(c.message);
    ASSERT_TRUE(call.ok()) << c.message;
    EXPECT_EQ(call->command, c.command);
    EXPECT_EQ(call->args.dump(), c.args) << c.message;
  }
}

TEST(PageCall, refuses_what_is_no_call) {
  for (const char* message : {"", "not json", "[]", R"("cmd")", R"({"args":{}})", R"({"cmd":7})",
                              R"({"cmd":null})", R"({"cmd":"a"} trailing)"}) {
    Result<PageCall> call = read_page_call(message);
    ASSERT_FALSE(call.ok()) << message;
    EXPECT_EQ(call.message(), kNotACallError);
  }
}

TEST(PageCall, answers_settle_as_ok_value_or_error) {
  EXPECT_EQ(page_reply_json({ReplyMessage::Outcome::resolved, R"({"a":1})"}), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(page_reply_json({ReplyMessage::Outcome::rejected, R"("no")"}), R"({"ok":false,"error":"no"})");
}

}  // namespace
}  // namespace ombrel::platform
