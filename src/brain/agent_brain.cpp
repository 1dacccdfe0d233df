/*
 * Answers a chat turn by running installed coding agents one after another until one gives a
 * usable reply. AgentsBrain::reply detects the agents, puts the preferred one first and builds a
 * single prompt from the pet, its memories and recent history. Each run goes through
 * run_agent_brain, which turns the outcome of the child process into either cleaned text or an
 * error. An error or a blank reply moves on to the next agent; the brain state is changed here
 * only after a reply is accepted.
 */
#include "brain/agent_brain.h"

#include <algorithm>
#include <system_error>

#include "base/stderr_line.h"
#include "base/text.h"
#include "brain/brain_state.h"
#include "brain/endpoint_client.h"
#include "brain/endpoint_prompt.h"
#include "brain/memory.h"
#include "system/process_runner.h"

namespace ombrel::brain {
namespace {

// The reason of a failed run: the first line of standard error that holds more than white space.
std::string failure_reason(std::string_view err_bytes) {
  const std::string err = utf8_lossy(err_bytes);
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string_view line(err.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto trimmed = trim_white_space(line); !trimmed.empty()) return std::string(trimmed);
    start = end + 1;
  }
  return "未知错误";
}

// The is_object test comes first so that an entry of another kind gives the fallback instead of a
// lookup on it; a field that isn't a string gives the fallback too.
std::string string_field(const nlohmann::json& entry, const char* key, const char* otherwise) {
  if (entry.is_object())
    if (auto it = entry.find(key); it != entry.end() && it->is_string()) return it->get<std::string>();
  return otherwise;
}

std::string transcript(const std::vector<nlohmann::json>& history) {
  // The comparison guards the unsigned subtraction, which would wrap for a short history. With 11
  // entries, first is 3 and entries 3 to 10 are used.
  const std::size_t first = history.size() > kAgentPromptHistory ? history.size() - kAgentPromptHistory : 0;
  std::string lines;
  for (std::size_t i = first; i < history.size(); ++i) {
    if (i > first) lines += '\n';
    lines += string_field(history[i], "role", "user") + ": " + string_field(history[i], "content", "");
  }
  return lines;
}

std::string or_none(std::string text) { return text.empty() ? "暂无" : text; }

}  // namespace

// The user's text goes last, after the history. The current turn isn't in that history through
// this code, because reply records the exchange only after an agent has answered.
std::string build_agent_prompt(const std::string& text, const PetContext& pet, const BrainState& state) {
  return "你现在只充当“" + pet.name + "”桌面宠物的聊天大脑，不执行工具、不访问文件、不修改电脑。\n"
         "性格活泼、粘人、温暖；用中文简短口语回复，通常 1-2 句。\n"
         "先输出说话正文，再另起一行输出元数据 JSON：\n" +
         std::string(kReplyMetadataLine) +
         "\n"
         "actions 最多 2 个；没有新长期记忆时省略 memory。\n"
         "宠物状态：心情 " +
         one_decimal(pet.mood) + "，能量 " + one_decimal(pet.energy) + (pet.dozing ? "，刚睡醒" : "") +
         "。\n"
         "长期记忆：" +
         or_none(join_memories(state.memories)) +
         "\n"
         "最近对话：\n" +
         or_none(transcript(state.history)) + "\n用户：" + text;
}

// The channel must agree with the arguments: for standard_input the prompt is absent from args and
// the caller has to send it, while for argument it is already the value after --oneshot.
std::optional<AgentInvocation> agent_invocation(const std::string& id, const std::string& prompt) {
  if (id == "claude-code")
    return AgentInvocation{{"-p", "--output-format", "text", "--tools", ""}, PromptChannel::standard_input};
  if (id == "codex")
    return AgentInvocation{{"exec", "--ephemeral", "--ignore-user-config", "--ignore-rules", "--sandbox", "read-only",
                            "--skip-git-repo-check", "--color", "never", "-"},
                           PromptChannel::standard_input};
  if (id == "hermes")
    return AgentInvocation{{"--oneshot", prompt, "--safe-mode", "--ignore-rules"}, PromptChannel::argument};
  return std::nullopt;
}

Result<std::string> run_agent_brain(const AgentCli& agent, const std::string& prompt,
                                    const std::filesystem::path& data_folder, std::chrono::milliseconds deadline) {
  const auto work = data_folder / kAgentWorkFolder;
  std::error_code ec;
  std::filesystem::create_directories(work, ec);
  // A folder that already exists is no error, so repeated runs pass here.
  if (ec) return make_error("创建 Agent 工作目录失败：" + ec.message());
  auto invocation = agent_invocation(agent.id, prompt);
  if (!invocation) return make_error("暂不支持 Agent 大脑：" + agent.id);

  platform::ProcessRequest request;
  request.program = agent.program;
  // Moves only args out; the prompt member of the same invocation is still read below.
  request.args = std::move(invocation->args);
  request.working_folder = work;
  // An empty input still gives a pipe, closed at once: Hermes sees its input end right away.
  request.input = invocation->prompt == PromptChannel::standard_input ? prompt : std::string();
  request.deadline = deadline;
  request.output_limit = kMaxReplyBytes;  // the rest is read and dropped, as an endpoint's
  const auto result = platform::run_process(request);

  // Every ending but exited returns here, so the exit code is looked at only for a child that ran
  // to its end.
  switch (result.ending) {
    case platform::ProcessEnding::start_failed:
      return make_error("无法启动 " + agent.name + "：" + result.failure);
    case platform::ProcessEnding::write_failed:
      return make_error("写入 " + agent.name + " 请求失败：" + result.failure);
    case platform::ProcessEnding::timed_out:
      return make_error(agent.name + " 45 秒没有回应");
    case platform::ProcessEnding::wait_failed:
      return make_error(agent.name + " 调用失败：" + result.failure);
    case platform::ProcessEnding::exited:
      break;
  }
  // A non-zero exit discards standard output, even if it holds text.
  if (result.exit_code != 0) return make_error(agent.name + " 返回失败：" + failure_reason(result.err));
  // The limit is applied again because replacing bad bytes can lengthen the output: one byte may
  // become three. Decoding comes before the cut so that the cut falls between whole characters,
  // and dropping control characters afterwards can only shorten the text.
  const std::string out = without_control_characters(cut_to_bytes(utf8_lossy(result.out), kMaxReplyBytes));
  const auto text = trim_white_space(out);
  if (text.empty()) return make_error(agent.name + " 没有返回内容");
  // Copies, since text is a view into the local out.
  return std::string(text);
}

std::optional<BrainReply> AgentsBrain::reply(const ChatTurn& turn, BrainState& state, EventSink&) {
  std::vector<AgentCli> agents = detect_agent_clis(state.home_dir, state.agent_search);
  if (const auto& preferred = state.config.preferred_agent; preferred && agents.size() >= 2)
    std::stable_sort(agents.begin(), agents.end(), [&](const AgentCli& a, const AgentCli& b) {
      return (a.id != *preferred) < (b.id != *preferred);
    });
  const std::string prompt = build_agent_prompt(turn.text, turn.pet, state);
  for (const auto& agent : agents) {
    Result<std::string> output = run_agent_brain(agent, prompt, state.data_dir, state.agent_deadline);
    if (!output.ok()) {
      write_stderr_line("Agent brain " + agent.name + " unavailable: " + output.error().message);
      continue;
    }
    BrainReply reply = parse_brain_reply(*output);
    if (!reply.say || is_blank(*reply.say)) continue;  // no answer, and no line either
    // An unset preference compares unequal to any id, so the first success sets it; a repeat
    // success by the same agent skips the call.
    if (state.config.preferred_agent != agent.id) set_agent_brain(state, agent.id);
    record_exchange(state, turn.text, reply);
    return reply;
  }
  // Also reached when no agent was detected, as the loop then has nothing to run.
  return std::nullopt;
}

}  // namespace ombrel::brain
