/*
 * Checks the JSON each kind of pbp command turns into, then that emitting one produces a single
 * "pbp-command" event with that JSON as its payload. The shapes are compared as exact text, so a
 * renamed key, a changed order or a dropped null shows up.
 */
#include "shell/pbp_emit.h"

#include <gtest/gtest.h>

#include "base/pbp_command.h"
#include "shell/shell_fixture.h"

namespace ombrel::shell {
namespace {

TEST(PbpCommandShapes, keys_come_out_in_byte_order_with_their_nulls) {
  struct Case {
    PbpCommand command;
    const char* json;
  };
  // An own remark carries "local":true, while a relayed one has no such key at all. Other absent
  // values stay as explicit nulls, so a reader finds the key either way. Infinity has no JSON form
  // and also becomes null.
  const Case cases[] = {
      {PbpCommand::say("好吃", "happy", Origin::own_remark),
       R"({"emotion":"happy","local":true,"text":"好吃","type":"say"})"},
      {PbpCommand::say("hi", std::nullopt, Origin::relayed), R"({"emotion":null,"text":"hi","type":"say"})"},
      {PbpCommand::emote("excited", 0.5), R"({"emotion":"excited","intensity":0.5,"type":"emote"})"},
      {PbpCommand::act("hug_leaf"), R"({"action":"hug_leaf","type":"act"})"},
      {PbpCommand::notify("Build", std::nullopt, "info"), R"({"body":null,"level":"info","title":"Build","type":"notify"})"},
      {PbpCommand::task_progress("t1", "Tests", "running", 0.25, std::nullopt),
       R"({"detail":null,"progress":0.25,"status":"running","task_id":"t1","title":"Tests","type":"task_progress"})"},
      {PbpCommand::task_progress("t2", std::nullopt, "done", std::nullopt, "ok"),
       R"({"detail":"ok","progress":null,"status":"done","task_id":"t2","title":null,"type":"task_progress"})"},
      {PbpCommand::emote("sad", std::numeric_limits<double>::infinity()),
       R"({"emotion":"sad","intensity":null,"type":"emote"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_json(c.command.json()), c.json);
}

class PbpEmit : public testing::ShellFixture {};

TEST_F(PbpEmit, goes_to_every_window_as_one_event) {
  make_app();
  ASSERT_TRUE(app->start().ok());
  ASSERT_TRUE(emit_pbp_command(*app, PbpCommand::act("wave")).ok());
  // Asserted before events[0] is read, as indexing an empty list is undefined.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"pbp-command", R"({"action":"wave","type":"act"})"}));
}

}  // namespace
}  // namespace ombrel::shell
