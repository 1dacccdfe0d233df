/*
 * Runs the pet's tool calls against an in-memory fixture and pins down, byte for byte, the answers
 * and events that come back. Most tests go through one path: a tool name and JSON arguments are
 * passed to the dispatcher, its outcome is flattened to text, and the test then reads the recorded
 * events, the persisted pet or the brain's memories. The fixture's state lasts for a whole test,
 * so loops clear the events or compare differences instead of totals. Task tests also depend on
 * call order, because a "started" report leaves a timestamp that a later report for the same agent
 * and task consumes. The closing tests check the bounded store of starts and the published tool
 * list without making tool calls.
 */
#include "bridge/mcp/mcp_tools.h"

#include <gtest/gtest.h>

#include "base/local_time.h"
#include "bridge/mcp/mcp_fixture.h"

namespace ombrel::bridge {
namespace {

using nlohmann::json;

class McpToolsTest : public testing::McpFixture {
 protected:
  // Flattens the outcome to one string, so success and failure compare alike: "ok" or the tool's
  // text, or "error -32602: " plus a message. No agent is passed, and the tests below find this
  // work credited to "Codex".
  std::string run(const std::string& tool, const json& args) { return testing::outcome_text(call(tool, args)); }
  // Keeps only the payloads sent as "pbp-command". Other events such as "pet-state" are left out,
  // so tests that care about them look at events.names() or events.events.
  std::vector<std::string> pbp() const { return payloads("pbp-command"); }
};

// One row of the table below: a call, the exact text it must answer and the exact commands it must
// send. An empty command list means that nothing may be sent, which holds for refused calls and
// also for accepted ones that have nothing to show.
struct ToolCase {
  const char* name;
  const char* tool;
  json args;
  std::string answer;
  std::vector<std::string> commands;  // the "pbp-command" payloads sent
};

const std::string k600(600, 'a');
const std::string k500(500, 'a');
// Each of these characters takes three bytes in UTF-8, so the text is 150 characters but 450 bytes
// long. A limit counted in bytes would cut it at a different place than one counted in characters.
const std::string kChinese150 = [] {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "字";
  return text;
}();
// 300 bytes at three bytes each make exactly 100 characters. This must stay below kChinese150 and
// above kToolCases, since namespace-scope objects with dynamic initialization in one source file
// are initialized in the order they are defined.
const std::string kChinese100 = kChinese150.substr(0, 300);

// Payload keys are in sorted order because the commands are compared as serialized text. The rows
// separate two treatments of bad input. A missing or wrongly typed required field, or an unknown
// emotion, action or status, is an error. Optional fields are forgiven: pet_say turns the emotion
// "Happy" into null, an unknown level becomes "info", and a string intensity falls back to 0.7.
// Numbers out of range are clamped, so intensity 3 is sent as 1.0 and -2 as 0.0.
const std::vector<ToolCase> kToolCases = {
    {"say", "pet_say", {{"text", "hi"}, {"emotion", "happy"}}, "ok", {R"({"emotion":"happy","text":"hi","type":"say"})"}},
    {"say_cut_to_500", "pet_say", {{"text", k600}}, "ok", {R"({"emotion":null,"text":")" + k500 + R"(","type":"say"})"}},
    {"say_empty_text", "pet_say", {{"text", ""}}, "ok", {R"({"emotion":null,"text":"","type":"say"})"}},
    {"say_emotion_in_other_case", "pet_say", {{"text", "hi"}, {"emotion", "Happy"}}, "ok",
     {R"({"emotion":null,"text":"hi","type":"say"})"}},
    {"say_without_text", "pet_say", {{"text", 5}}, "error -32602: 缺少 text", {}},
    {"say_arguments_not_an_object", "pet_say", json::array({"hi"}), "error -32602: 缺少 text", {}},
    {"emote", "pet_emote", {{"emotion", "sad"}, {"intensity", 0.25}}, "ok",
     {R"({"emotion":"sad","intensity":0.25,"type":"emote"})"}},
    {"emote_clamped_high", "pet_emote", {{"emotion", "sad"}, {"intensity", 3}}, "ok",
     {R"({"emotion":"sad","intensity":1.0,"type":"emote"})"}},
    {"emote_clamped_low", "pet_emote", {{"emotion", "sad"}, {"intensity", -2}}, "ok",
     {R"({"emotion":"sad","intensity":0.0,"type":"emote"})"}},
    {"emote_string_intensity", "pet_emote", {{"emotion", "sad"}, {"intensity", "0.5"}}, "ok",
     {R"({"emotion":"sad","intensity":0.7,"type":"emote"})"}},
    {"emote_default_intensity", "pet_emote", {{"emotion", "alert"}}, "ok",
     {R"({"emotion":"alert","intensity":0.7,"type":"emote"})"}},
    {"emote_bad_emotion", "pet_emote", {{"emotion", "angry"}}, "error -32602: emotion 必须是 idle|happy|sad|excited|thinking|sleepy|alert", {}},
    {"act", "pet_act", {{"action", "look_around"}}, "ok", {R"({"action":"look_around","type":"act"})"}},
    {"act_bad_action", "pet_act", {{"action", "fly"}}, "error -32602: action 必须是 wave|jump|celebrate|look_around|sleep|wake", {}},
    {"notify", "pet_notify", {{"title", "构建好了"}, {"body", "全部通过"}, {"level", "success"}}, "ok",
     {R"({"body":"全部通过","level":"success","title":"构建好了","type":"notify"})"}},
    {"notify_unknown_level_no_body", "pet_notify", {{"title", "t"}, {"level", "warning"}}, "ok",
     {R"({"body":null,"level":"info","title":"t","type":"notify"})"}},
    {"notify_cuts_title_in_characters", "pet_notify", {{"title", kChinese150}}, "ok",
     {R"({"body":null,"level":"info","title":")" + kChinese100 + R"(","type":"notify"})"}},
    {"notify_without_title", "pet_notify", {{"body", "b"}}, "error -32602: 缺少 title", {}},
    {"progress", "pet_task_progress", {{"task_id", "t1"}, {"status", "progress"}, {"progress", 0.5}, {"detail", "d"}},
     "ok", {R"({"detail":"d","progress":0.5,"status":"progress","task_id":"t1","title":null,"type":"task_progress"})"}},
    {"progress_as_string", "pet_task_progress", {{"task_id", "t1"}, {"status", "progress"}, {"progress", "0.5"}}, "ok",
     {R"({"detail":null,"progress":null,"status":"progress","task_id":"t1","title":null,"type":"task_progress"})"}},
    {"progress_clamped", "pet_task_progress", {{"task_id", "t1"}, {"status", "started"}, {"progress", 2}, {"title", "x"}},
     "ok", {R"({"detail":null,"progress":1.0,"status":"started","task_id":"t1","title":"x","type":"task_progress"})"}},
    {"progress_without_task_id", "pet_task_progress", {{"status", "done"}}, "error -32602: 缺少 task_id", {}},
    {"progress_bad_status", "pet_task_progress", {{"task_id", "t1"}, {"status", "Done"}},
     "error -32602: status 必须是 started|progress|done|failed", {}},
    {"usage_not_a_count", "pet_usage", {{"tokens", "abc"}}, "ok", {}},
    {"memory_without_content", "pet_memory_store", {{"text", "x"}}, "error -32602: 缺少 content", {}},
    {"unknown_tool", "pet_dance", json::object(), "error -32602: 未知工具：pet_dance", {}},
    {"empty_tool_name", "", json::object(), "error -32602: 未知工具：", {}},
};

TEST_F(McpToolsTest, each_tool_checks_its_arguments_and_sends_its_command) {
  for (const ToolCase& c : kToolCases) {
    SCOPED_TRACE(c.name);
    // All rows share one fixture, so events left from the previous row would otherwise be counted
    // for this one.
    events.events.clear();
    // Taken by value, so it still holds the old state when the failed call is checked below.
    const pet::Persisted before = pet();
    EXPECT_EQ(run(c.tool, c.args), c.answer);
    EXPECT_EQ(pbp(), c.commands);
    // A failed call has no effect at all.
    if (c.answer.starts_with("error")) {
      EXPECT_TRUE(events.events.empty());
      EXPECT_EQ(pet(), before);
    }
  }
}

TEST_F(McpToolsTest, params_that_are_not_an_object_name_no_tool) {
  EXPECT_EQ(testing::outcome_text(call_tool(mcp.tools, json(nullptr), "Codex")), "error -32602: 未知工具：");
  // A name that is not a string is treated like a missing one, which is why the message ends with
  // nothing after the colon.
  EXPECT_EQ(testing::outcome_text(call_tool(mcp.tools, {{"name", 3}}, "Codex")), "error -32602: 未知工具：");
}

// The notification marks the agent as the last one active and emits "pet-state" after its command,
// but it does not raise the count of finished tasks.
TEST_F(McpToolsTest, a_notification_counts_as_agent_work_under_way) {
  EXPECT_EQ(run("pet_notify", {{"title", "t"}}), "ok");
  EXPECT_EQ(pet().last_agent, "Codex");
  EXPECT_EQ(pet().agent_tasks_seen, 0u);
  EXPECT_EQ(events.names(), (std::vector<std::string>{"pbp-command", "pet-state"}));
}

TEST_F(McpToolsTest, a_finished_task_counts_on_the_pet_and_a_failed_one_does_not) {
  EXPECT_EQ(run("pet_task_progress", {{"task_id", "t1"}, {"status", "done"}, {"title", "修好登录"}, {"tokens", 10}}), "ok");
  EXPECT_EQ(pet().agent_tasks_seen, 1u);
  EXPECT_EQ(pet().agent_stats.at("Codex").tasks, 1u);
  EXPECT_EQ(run("pet_task_progress", {{"task_id", "t2"}, {"status", "failed"}, {"tokens", 5000}}), "ok");
  EXPECT_EQ(pet().agent_tasks_seen, 1u);
  // Tokens of a failed task still count as spent: 10 + 5000 = 5010, although the task counter
  // stayed at 1.
  EXPECT_EQ(pet().tokens_today, 5010u);
  EXPECT_EQ(pbp().back(), R"({"emotion":"idle","local":true,"text":"这活花了 5.0k token～","type":"say"})");
}

// The expected figures fit 1,000 tokens plus 1,200 per minute, with 150 seconds taken as 3
// minutes: 1,000 + 3 * 1,200 = 4,600. An unknown start and a zero duration both give the
// one-minute figure of 2,200. Two hours would come to 145,000 and is held at 100,000.
TEST_F(McpToolsTest, a_task_without_a_count_is_estimated_from_its_start) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> started_secs_ago;  // none: no "started" report
    std::uint64_t tokens;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"150_seconds", 150, 4600, "4.6k"},
      {"no_start", std::nullopt, 2200, "2.2k"},
      {"two_hours", 7200, 100000, "100.0k"},
      {"same_second", 0, 2200, "2.2k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.events.clear();
    // The case name doubles as the task id, so no case can pick up a start recorded by another.
    const std::string task = c.name;
    // The daily estimate keeps growing from case to case, so only the difference belongs to this
    // one.
    const std::uint64_t before = pet().estimated_tokens_today;
    // Tests whether a value is present, not whether it is nonzero: "same_second" holds 0 and still
    // sends its "started" report.
    if (c.started_secs_ago) {
      EXPECT_EQ(run("pet_task_progress", {{"task_id", task}, {"status", "started"}}), "ok");
      clock.advance(*c.started_secs_ago);
    }
    EXPECT_EQ(run("pet_task_progress", {{"task_id", task}, {"status", "done"}}), "ok");
    EXPECT_EQ(pet().estimated_tokens_today - before, c.tokens);
    EXPECT_EQ(pbp().back(), std::string(R"({"emotion":"idle","local":true,"text":"这活没拿到精确用量，先记作约 )") +
                                c.shown + R"( token～","type":"say"})");
  }
}

TEST_F(McpToolsTest, a_start_belongs_to_one_agent_and_is_taken_once) {
  run("pet_task_progress", {{"task_id", "t"}, {"status", "started"}});
  clock.advance(600);
  // Another agent's task of the same id has no recorded start.
  call("pet_task_progress", {{"task_id", "t"}, {"status", "done"}}, "Claude Code");
  EXPECT_EQ(pet().agent_stats.at("Claude Code").estimated_tokens, 2'200u);
  // The other agent's finish did not use up this start, so the full 600 seconds count: 1,000 + 10
  // * 1,200 = 13,000.
  run("pet_task_progress", {{"task_id", "t"}, {"status", "done"}});
  EXPECT_EQ(pet().agent_stats.at("Codex").estimated_tokens, 13'000u);
  // The start is gone after the first finish, so this report adds only the 2,200 fallback: 13,000
  // + 2,200 = 15,200. It also shows that failed tasks are estimated too.
  run("pet_task_progress", {{"task_id", "t"}, {"status", "failed"}});
  EXPECT_EQ(pet().agent_stats.at("Codex").estimated_tokens, 15'200u);
}

TEST_F(McpToolsTest, started_and_progress_reports_without_a_count_report_nothing) {
  run("pet_task_progress", {{"task_id", "t"}, {"status", "started"}});
  run("pet_task_progress", {{"task_id", "t"}, {"status", "progress"}});
  EXPECT_EQ(pet().tokens_total, 0u);
  run("pet_task_progress", {{"task_id", "t"}, {"status", "progress"}, {"tokens", 300}});
  EXPECT_EQ(pet().tokens_total, 300u);
  EXPECT_EQ(pbp().size(), 3u);  // no remark for a report under way
}

// Zero is a valid count: the call still updates the last agent and emits "pet-state", but sends no
// command.
TEST_F(McpToolsTest, usage_of_zero_tokens_is_still_reported) {
  EXPECT_EQ(run("pet_usage", {{"tokens", 0}}), "ok");
  EXPECT_EQ(events.names(), std::vector<std::string>{"pet-state"});
  EXPECT_EQ(pet().last_agent, "Codex");
}

TEST_F(McpToolsTest, the_daily_warning_follows_the_task_remark_once_a_day) {
  token_warn = 500'000;
  // Dates the preset total to the clock's current day, so that the 499,000 below stands as today's
  // usage.
  pet().tokens_day = local_day_number(clock);
  pet().tokens_today = 499'000;
  run("pet_task_progress", {{"task_id", "t1"}, {"status", "done"}, {"tokens", 2000}});
  // The order matters: the progress command, then the remark on the task, then the warning. The
  // warning quotes the new total, 499,000 + 2,000 = 501,000, which has passed the threshold of
  // 500,000.
  EXPECT_EQ(pbp(), (std::vector<std::string>{
                       R"({"detail":null,"progress":null,"status":"done","task_id":"t1","title":null,"type":"task_progress"})",
                       R"({"emotion":"idle","local":true,"text":"这活花了 2.0k token～","type":"say"})",
                       R"({"emotion":"alert","local":true,"text":"今天已经用掉 501.0k token 咯，注意悠着点儿～","type":"say"})"}));
  events.events.clear();
  run("pet_task_progress", {{"task_id", "t2"}, {"status", "done"}, {"tokens", 2000}});
  EXPECT_EQ(pbp().back(), R"({"emotion":"idle","local":true,"text":"这活花了 2.0k token～","type":"say"})");
  // The total is now 503,000, still over the threshold, yet only the command and the remark are
  // sent.
  EXPECT_EQ(pbp().size(), 2u);
}

TEST_F(McpToolsTest, no_warning_when_the_threshold_is_zero) {
  token_warn = 0;
  run("pet_usage", {{"tokens", 10'000'000}});
  EXPECT_TRUE(pbp().empty());
}

TEST_F(McpToolsTest, memory_store_answers_the_same_whether_or_not_it_kept_the_text) {
  EXPECT_EQ(run("pet_memory_store", {{"content", "主人的生日是五月"}}), "已记住");
  // This text is too long to be kept and the next one repeats the first, so one memory remains
  // after three identical answers. A caller cannot tell from the answer whether its text was
  // stored.
  EXPECT_EQ(run("pet_memory_store", {{"content", std::string(600, 'm')}}), "已记住");
  EXPECT_EQ(run("pet_memory_store", {{"content", "主人的生日是五月"}}), "已记住");
  ASSERT_EQ(brain.state.memories.size(), 1u);
  EXPECT_EQ(brain.state.memories[0].content, "主人的生日是五月");
}

TEST_F(McpToolsTest, pet_state_answers_the_view_with_keys_in_byte_order) {
  const std::string text = run("pet_state", json(nullptr));
  const json view = json::parse(text);
  EXPECT_EQ(text, view.dump());  // compact, and nlohmann's own order is byte order
  EXPECT_EQ(view["name"], "Pibbo");
  EXPECT_TRUE(text.starts_with(R"({"acorns":)")) << text;
  EXPECT_TRUE(events.events.empty());
}

// The id and title are cut to 100 characters and the detail to 200.
TEST_F(McpToolsTest, task_ids_titles_and_details_are_cut_before_they_are_sent_or_kept) {
  const std::string huge(1'000'000, 'x');
  EXPECT_EQ(run("pet_task_progress", {{"task_id", huge}, {"status", "started"}, {"title", huge}, {"detail", huge}}), "ok");
  const std::string id(100, 'x');
  EXPECT_EQ(pbp(), std::vector<std::string>{R"({"detail":")" + std::string(200, 'x') + R"(","progress":null,"status":"started","task_id":")" +
                                             id + R"(","title":")" + id + R"(","type":"task_progress"})"});
  // The start is kept under the cut id, so the finish with the same long id finds it.
  EXPECT_EQ(task_starts.size(), 1u);
  // Starts are keyed by agent, a colon and the cut id, which is what keeps equal ids from
  // different agents apart.
  EXPECT_TRUE(task_starts.take("Codex:" + id));
}

// With a bound of 3, the loop leaves 2, 3 and 4. Storing 2 again replaces its time and moves it
// behind 4, so adding 5 pushes out 3. Without that move, 2 would have been dropped instead. Each
// take also removes its entry, which brings the size down to 0.
TEST(TaskStarts, keeps_the_newest_starts_past_its_bound) {
  TaskStarts starts(3);
  for (int i = 0; i < 5; ++i) starts.store("a:" + std::to_string(i), 100 + i);
  starts.store("a:2", 200);  // started again: now the newest
  starts.store("a:5", 105);
  EXPECT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts.take("a:3"), std::nullopt);
  EXPECT_EQ(starts.take("a:2"), 200u);
  EXPECT_EQ(starts.take("a:4"), 104u);
  EXPECT_EQ(starts.take("a:5"), 105u);
  EXPECT_EQ(starts.size(), 0u);
  EXPECT_EQ(TaskStarts().size(), 0u);
}

TEST_F(McpToolsTest, a_memory_store_answers_at_once_while_the_pet_is_busy) {
  mcp.tools.brain_busy = true;
  std::unique_lock brain_lock(brain.mutex);  // a call that waited would never end
  EXPECT_EQ(testing::outcome_text(call_tool(mcp.tools, {{"name", "pet_memory_store"}, {"arguments", {{"content", "x"}}}}, "Codex")),
            "error -32602: 宠物正在忙，请稍后重试");
  // Arguments are checked before the busy state, so a malformed call gets its lasting error and
  // not an invitation to retry.
  EXPECT_EQ(testing::outcome_text(call_tool(mcp.tools, {{"name", "pet_memory_store"}, {"arguments", json::object()}}, "Codex")),
            "error -32602: 缺少 content");
  EXPECT_EQ(run("pet_say", {{"text", "hi"}}), "ok");  // only calls that wait are turned away
}

// The check takes the whole params object and looks at its name. An unknown tool, or a bare string
// in place of the object, counts as one that does not wait.
TEST(McpToolList, only_the_memory_store_may_wait_for_the_brain) {
  ASSERT_EQ(tool_table().size(), 8u);
  for (const McpTool& tool : tool_table())
    EXPECT_EQ(tool_may_wait(json{{"name", tool.name}}), tool.name == "pet_memory_store") << tool.name;
  EXPECT_FALSE(tool_may_wait(json{{"name", "pet_unknown"}}));
  EXPECT_FALSE(tool_may_wait(json("pet_memory_store")));
}

// Clients see these schemas as they are, so the order of the tools and the exact text are both
// fixed here. The indexes below follow the order of the name list.
TEST(McpToolList, lists_the_eight_tools_in_order_with_their_schemas) {
  const json tools = list_tools();
  std::vector<std::string> names;
  for (const json& tool : tools) names.push_back(tool["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"pet_say", "pet_emote", "pet_act", "pet_notify", "pet_task_progress",
                                             "pet_usage", "pet_memory_store", "pet_state"}));
  // A tool without arguments still lists empty "properties" and "required" members instead of
  // leaving them out.
  EXPECT_EQ(tools[7]["inputSchema"].dump(), R"({"properties":{},"required":[],"type":"object"})");
  EXPECT_EQ(tools[0].dump(),
            R"({"description":"让桌面宠物说一句话（气泡显示），可附带情绪。","inputSchema":{"properties":{"emotion":{"description":"可选情绪：idle|happy|sad|excited|thinking|sleepy|alert","type":"string"},"text":{"description":"要说的话，≤500 字","type":"string"}},"required":["text"],"type":"object"},"name":"pet_say"})");
  EXPECT_EQ(tools[3]["inputSchema"]["properties"]["title"].dump(), R"({"type":"string"})");
  EXPECT_EQ(tools[4]["inputSchema"]["required"].dump(), R"(["task_id","status"])");
  // A progress report may give its tokens as a number or a string, while the pet_usage schema
  // below declares a number only.
  EXPECT_EQ(tools[4]["inputSchema"]["properties"]["tokens"]["type"].dump(), R"(["number","string"])");
  EXPECT_EQ(tools[5]["inputSchema"].dump(),
            R"({"properties":{"tokens":{"description":"本次消耗的 token 数","type":"number"}},"required":["tokens"],"type":"object"})");
}

}  // namespace
}  // namespace ombrel::bridge
