/*
 * Runs shell scripts in place of real command-line agents and checks what goes into them and what
 * comes back as a reply or a failure text. A script records its arguments, folder and input under
 * a temporary home before it acts, so a test can read the records after run_agent_brain returns,
 * or see from their absence that nothing ran. Further tests cover agents that stop early or never
 * end. The last part needs no process: it compares the prompt text built from pet state, memories
 * and history.
 */
#include "brain/agent_brain.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/fake_program.h"
#include "base/temp_folder.h"
#include "brain/brain_state.h"
#include "system/process_runner.h"

namespace ombrel::brain {
namespace {

using namespace std::chrono_literals;
using ombrel::testing::TempFolder;
using ombrel::testing::write_fake_program;

// For tests that are not about time: long enough that a slow machine does not turn an expected
// reply into a timeout.
constexpr auto kLongDeadline = 60s;

// The quotes, line feeds and trailing blanks are there to be compared exactly; trimming or shell
// quoting on the way to the agent would show up in the records.
const std::string kPrompt = "你现在只充当“Pibbo”桌面宠物的聊天大脑。\n用户：say \"hi\"  \n  ";

// A file that was never written reads as "<missing>", which keeps it apart from an empty one. The
// hermes case relies on this: its input must be recorded and empty.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary home of one run. data() only names a path and does not create it, so a test may
// put a plain file there instead.
struct AgentHome {
  TempFolder home;
  std::filesystem::path data() const { return home.path() / "data"; }
  std::filesystem::path record(const char* what) const { return home.path() / "record" / what; }

  // An agent in .local/bin that records its arguments, folder and input, then runs `act`.
  AgentCli agent(const std::string& id, const std::string& name, const std::string& act, bool reads_input = true) {
    // The script's redirections need this folder to exist already; the shell does not create it
    // for them.
    home.make_folder("record");
    const std::string rec = (home.path() / "record").string();
    // Brackets around each argument make an empty one visible as [] and show where one ends and
    // the next starts.
    std::string body = "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + rec + "/args'\npwd > '" + rec + "/cwd'\n";
    // cat reads to the end of input, so the script goes on to `act` only after the writing end has
    // been closed.
    if (reads_input) body += "cat > '" + rec + "/stdin'\n";
    // Recording comes before `act`, so an `act` that exits with an error or hangs still leaves its
    // records.
    const auto program = write_fake_program(home, ".local/bin/" + id, body + act);
    return {id, name, program.string()};
  }
};

// One run: the shell text the agent executes after recording, and the exact text expected from it.
struct ReplyCase {
  const char* name;
  const char* id;
  const char* display_name;
  std::string act;
  std::string expected;  // the reply, or the failure text
  bool ok;
};

class ReplyTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTable, turns_what_the_agent_says_into_a_reply_or_a_failure_text) {
  const auto& c = GetParam();
  AgentHome h;
  const auto agent = h.agent(c.id, c.display_name, c.act);
  const auto reply = run_agent_brain(agent, kPrompt, h.data(), kLongDeadline);
  // The streamed text picks value() or message() by ok(), since just one of them fits the outcome;
  // the line below does the same.
  ASSERT_EQ(reply.ok(), c.ok) << (reply.ok() ? reply.value() : reply.message());
  EXPECT_EQ(reply.ok() ? reply.value() : reply.message(), c.expected);
}

// The reason for a failure is the first non-blank line of the error stream, trimmed: blank lines
// are passed over and "second" is dropped. The blank output ends in an ideographic space, so ASCII
// trimming would not find it empty. Six million bytes on the error stream are more than a pipe
// holds, and the agent would block before its answer if nobody read them. The octal bytes 342 202
// are a cut three-byte sequence and become one U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Agent, ReplyTable,
    ::testing::Values(
        ReplyCase{"answer_trimmed", "codex", "Codex", "printf '\\n  你好呀！\\n{\"emotion\":\"happy\"}\\n\\n'",
                  "你好呀！\n{\"emotion\":\"happy\"}", true},
        ReplyCase{"blank_output", "claude-code", "Claude Code", "printf ' \\n\\t\\n　'", "Claude Code 没有返回内容", false},
        ReplyCase{"reason_after_blank_lines", "codex", "Codex",
                  "printf '\\n   \\r\\n  登录已过期  \\r\\nsecond\\n' >&2; exit 2", "Codex 返回失败：登录已过期", false},
        ReplyCase{"no_reason", "codex", "Codex", "exit 1", "Codex 返回失败：未知错误", false},
        ReplyCase{"megabytes_on_error_stream", "hermes", "Hermes",
                  "head -c 6000000 /dev/zero | tr '\\0' e >&2; echo 好的", "好的", true},
        ReplyCase{"invalid_utf8", "codex", "Codex", "printf 'a\\377b\\342\\202'", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", true},
        ReplyCase{"invalid_utf8_reason", "codex", "Codex", "printf '\\377 bad\\n' >&2; exit 3",
                  "Codex 返回失败：\xEF\xBF\xBD bad", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// What one agent must receive: `args` in the bracketed form the script writes, and `input` as the
// exact bytes on standard input.
struct InvocationCase {
  const char* id;
  std::string args;
  std::string input;
};

// Two agents get the prompt on standard input; hermes gets it as an argument, with an empty input.
TEST(Agent, each_agent_gets_exactly_its_arguments_folder_and_input) {
  const std::vector<InvocationCase> cases = {
      {"claude-code", "[-p][--output-format][text][--tools][]", kPrompt},
      {"codex",
       "[exec][--ephemeral][--ignore-user-config][--ignore-rules][--sandbox][read-only][--skip-git-repo-check]"
       "[--color][never][-]",
       kPrompt},
      {"hermes", "[--oneshot][" + kPrompt + "][--safe-mode][--ignore-rules]", ""},
  };
  for (const auto& c : cases) {
    // A fresh home for each agent, so no record can be left over from the one before.
    AgentHome h;
    const auto agent = h.agent(c.id, c.id, "echo ok");
    ASSERT_EQ(run_agent_brain(agent, kPrompt, h.data(), kLongDeadline).value_or("failed"), "ok") << c.id;
    EXPECT_EQ(read_text(h.record("args")), c.args) << c.id;
    EXPECT_EQ(read_text(h.record("stdin")), c.input) << c.id;
    // The line feed comes from pwd. The work folder lies under data(), which this test never
    // creates, so the run itself has to make it.
    EXPECT_EQ(read_text(h.record("cwd")), (h.data() / "agent-work").string() + "\n") << c.id;
  }
}

TEST(Agent, fails_before_starting_anything_it_cannot_run_safely) {
  AgentHome h;
  // This program exists and would leave a record if started. It is also the hermes agent because
  // that one takes the prompt as an argument, where a NUL byte or too great a length prevents the
  // start.
  const auto hermes = h.agent("hermes", "Hermes", "echo ran");
  // The first row pairs a runnable program with an unsupported id, so the refusal must come from
  // the id, and its text shows the id rather than the display name. The next two rows miss the
  // program by path and by bare name. The length passed with "a\0b" keeps the bytes after the NUL.
  const struct {
    AgentCli agent;
    std::string prompt;
    std::string prefix;
  } cases[] = {
      {{"openclaw", "OpenClaw", hermes.program}, kPrompt, "暂不支持 Agent 大脑：openclaw"},
      {{"codex", "Codex", (h.home.path() / "missing").string()}, kPrompt, "无法启动 Codex："},
      {{"codex", "Codex", "no-such-agent-program-anywhere"}, kPrompt, "无法启动 Codex："},
      {hermes, std::string("a\0b", 3), "无法启动 Hermes："},
      {hermes, std::string(platform::kArgumentLimit, 'x'), "无法启动 Hermes："},
  };
  for (const auto& c : cases) {
    const auto reply = run_agent_brain(c.agent, c.prompt, h.data(), kLongDeadline);
    ASSERT_FALSE(reply.ok()) << c.prefix;
    // rfind with position 0 can match only at the start, so this tests for a prefix. The system's
    // own reason after it is left open.
    EXPECT_EQ(reply.message().rfind(c.prefix, 0), 0u) << reply.message();
    // A start failure carries the reason after the name.
    if (c.prefix.ends_with("：")) {
      EXPECT_GT(reply.message().size(), c.prefix.size()) << reply.message();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(h.record("args")));
}

TEST(Agent, a_data_folder_that_cannot_hold_the_work_folder_is_reported) {
  AgentHome h;
  const auto agent = h.agent("codex", "Codex", "echo ran");
  // With a plain file at data(), no folder can be made beneath it.
  h.home.write("data", "a file, not a folder");
  const auto reply = run_agent_brain(agent, kPrompt, h.data(), kLongDeadline);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.message().rfind("创建 Agent 工作目录失败：", 0), 0u) << reply.message();
  EXPECT_FALSE(std::filesystem::exists(h.record("args")));
}

// Four million bytes do not fit into a pipe, so the writing is still going on when the agent exits
// and then fails. That failure counts even though the agent printed an answer.
TEST(Agent, an_agent_that_exits_without_reading_a_long_prompt_is_a_write_failure) {
  AgentHome h;
  const auto agent = h.agent("codex", "Codex", "echo early", /*reads_input=*/false);
  const auto reply = run_agent_brain(agent, std::string(4'000'000, 'x'), h.data(), kLongDeadline);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.message().rfind("写入 Codex 请求失败：", 0), 0u) << reply.message();
}

TEST(Agent, an_agent_that_never_ends_is_killed_with_its_grandchild) {
  AgentHome h;
  const auto pids = h.home.path() / "pids";
  // The script notes its own process id, then that of the sleeping child it starts, and waits so
  // that both are alive at the deadline.
  const auto agent =
      h.agent("codex", "Codex", "echo $$ > '" + pids.string() + "'\nsleep 1000 &\necho $! >> '" + pids.string() + "'\nwait");
  // Two seconds must be enough for the script to write both ids, which are counted below.
  const auto reply = run_agent_brain(agent, kPrompt, h.data(), 2s);
  ASSERT_FALSE(reply.ok());
  // The text names 45 seconds although this run was given 2; it does not follow the deadline
  // passed in.
  EXPECT_EQ(reply.message(), "Codex 45 秒没有回应");
  const auto ids = ombrel::testing::read_process_ids(pids);
  EXPECT_EQ(ids.size(), 2u);
  // Ending only the shell would leave the background sleep running, so both ids have to disappear.
  EXPECT_TRUE(ombrel::testing::processes_end(ids));
}

// Ended at the deadline it was given: not before, and long before the agent would have answered.
// Outside tests the deadline is the 45 seconds the text names.
TEST(Agent, a_hung_agent_is_ended_at_its_deadline) {
  const BrainState fresh;
  EXPECT_EQ(fresh.agent_deadline, 45s);
  constexpr auto kDeadline = 1500ms;
  AgentHome h;
  const auto agent = h.agent("codex", "Codex", "sleep 20\necho too late");
  const auto started = std::chrono::steady_clock::now();
  const auto reply = run_agent_brain(agent, kPrompt, h.data(), kDeadline);
  const auto took = std::chrono::steady_clock::now() - started;
  // Left alone, the agent would print its line after 20 seconds and the reply would be ok. value()
  // is evaluated only if this assertion fails, which is when there is a value.
  ASSERT_FALSE(reply.ok()) << "the agent ran to its end: " << reply.value();
  EXPECT_EQ(reply.message(), "Codex 45 秒没有回应");
  EXPECT_GE(took, kDeadline);
}

// The five fixed lines every agent prompt starts with, for the pet "Pibbo".
constexpr const char* kPromptHead =
    "你现在只充当“Pibbo”桌面宠物的聊天大脑，不执行工具、不访问文件、不修改电脑。\n"
    "性格活泼、粘人、温暖；用中文简短口语回复，通常 1-2 句。\n"
    "先输出说话正文，再另起一行输出元数据 JSON：\n"
    R"({"emotion":"idle|happy|sad|excited|thinking|sleepy|alert","actions":["wave|jump|celebrate|look_around|sleep|wake"],"memory":["值得长期记住的用户信息"]})"
    "\n"
    "actions 最多 2 个；没有新长期记忆时省略 memory。\n";

// Entries m1 to m<count>, oldest first; odd numbers are the user's, even ones the assistant's.
std::vector<nlohmann::json> numbered_history(int count) {
  std::vector<nlohmann::json> history;
  for (int i = 1; i <= count; ++i)
    history.push_back({{"content", "m" + std::to_string(i)}, {"role", i % 2 ? "user" : "assistant"}});
  return history;
}

TEST(AgentPrompt, fills_state_memories_history_and_text) {
  // Numbers carry one decimal: 0.35f is stored slightly below 0.35 and so prints as 0.3. Of ten
  // history entries the last eight remain, m3 to m10. In odd entries a missing or non-string role
  // becomes "user", and missing or non-string content becomes empty, but the entry keeps its line.
  const struct {
    const char* name;
    float mood, energy;
    bool dozing;
    std::vector<std::string> memories;
    std::vector<nlohmann::json> history;
    std::string text;
    std::string tail;  // everything after the fixed head
  } cases[] = {
      {"empty", 0.8f, 1.0f, false, {}, {}, "你好",
       "宠物状态：心情 0.8，能量 1.0。\n长期记忆：暂无\n最近对话：\n暂无\n用户：你好"},
      {"dozing_with_memories", 0.0f, 0.35f, true, {"用户叫小明", "喜欢猫"}, {}, "早",
       "宠物状态：心情 0.0，能量 0.3，刚睡醒。\n长期记忆：用户叫小明；喜欢猫\n最近对话：\n暂无\n用户：早"},
      {"last_eight_entries_oldest_first", 0.5f, 0.5f, false, {}, numbered_history(10), "嗯",
       "宠物状态：心情 0.5，能量 0.5。\n长期记忆：暂无\n最近对话：\n"
       "user: m3\nassistant: m4\nuser: m5\nassistant: m6\nuser: m7\nassistant: m8\nuser: m9\nassistant: m10\n用户：嗯"},
      {"odd_entries", 0.5f, 0.5f, false, {},
       {nlohmann::json(7), {{"content", "没有角色"}}, {{"role", 3}, {"content", "x"}}, {{"role", "assistant"}},
        {{"role", "assistant"}, {"content", nlohmann::json::array()}}, {{"role", "system"}, {"content", "a\nb"}}},
       "hi",
       "宠物状态：心情 0.5，能量 0.5。\n长期记忆：暂无\n最近对话：\n"
       "user: \nuser: 没有角色\nuser: x\nassistant: \nassistant: \nsystem: a\nb\n用户：hi"},
      // The user's text goes in unchanged, blanks, quotes and line feeds included.
      {"text_unchanged", 0.5f, 0.5f, false, {}, {}, " \"引号\"\n第二行 ",
       "宠物状态：心情 0.5，能量 0.5。\n长期记忆：暂无\n最近对话：\n暂无\n用户： \"引号\"\n第二行 "},
  };
  for (const auto& c : cases) {
    BrainState state;
    // Only the content of a memory shows up in the expected prompt, not the other two values.
    for (const auto& content : c.memories) state.memories.push_back({content, 1, "general"});
    state.history = c.history;
    // A copy to compare with afterwards: building the prompt must not shorten or repair the stored
    // history.
    const auto before = state.history;
    EXPECT_EQ(build_agent_prompt(c.text, {"Pibbo", c.mood, c.energy, c.dozing}, state), kPromptHead + c.tail)
        << c.name;
    EXPECT_EQ(state.history, before) << c.name;
  }
}

}  // namespace
}  // namespace ombrel::brain
