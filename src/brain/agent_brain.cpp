#include "brain/agent_brain.h"

#include <system_error>

#include "base/text.h"
#include "platform/process_runner.h"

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

}  // namespace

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
  if (ec) return make_error("创建 Agent 工作目录失败：" + ec.message());
  auto invocation = agent_invocation(agent.id, prompt);
  if (!invocation) return make_error("暂不支持 Agent 大脑：" + agent.id);

  platform::ProcessRequest request;
  request.program = agent.program;
  request.args = std::move(invocation->args);
  request.working_folder = work;
  // An empty input still gives a pipe, closed at once: Hermes sees its input end right away.
  request.input = invocation->prompt == PromptChannel::standard_input ? prompt : std::string();
  request.deadline = deadline;
  const auto result = platform::run_process(request);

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
  if (result.exit_code != 0) return make_error(agent.name + " 返回失败：" + failure_reason(result.err));
  const std::string out = utf8_lossy(result.out);
  const auto text = trim_white_space(out);
  if (text.empty()) return make_error(agent.name + " 没有返回内容");
  return std::string(text);
}

}  // namespace ombrel::brain
