/*
 * Turns an agent's tool call into pet events, task and usage records or a stored memory, and
 * answers with text or an error. Each row of kTools ties a name to its schema, handler and waiting
 * rule, and listing, waiting, checking and calling all read that table. call_tool finds the row
 * and passes the arguments and agent name to its handler, which reaches the rest of the program
 * through ToolServices. Calls are independent except for task starts: the time stored by one call
 * is taken by the later call that ends the task.
 */
#include "bridge/mcp/mcp_tools.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "base/json_write.h"
#include "base/pbp_command.h"
#include "base/text.h"
#include "bridge/json_member.h"
#include "bridge/usage/usage_report.h"
#include "brain/memory.h"
#include "pet/agent_work.h"
#include "pet/pet_commands.h"
#include "pet/pet_view.h"

namespace ombrel::bridge {

namespace {

using nlohmann::json;

// These arrays decide what is accepted, by exact and case-sensitive match. The schemas and error
// texts spell the same words out separately, so a new word has to be added in both places.
constexpr std::array<std::string_view, 7> kEmotions = {"idle", "happy", "sad", "excited", "thinking", "sleepy", "alert"};
constexpr std::array<std::string_view, 6> kActions = {"wave", "jump", "celebrate", "look_around", "sleep", "wake"};
constexpr std::array<std::string_view, 4> kLevels = {"info", "success", "warn", "error"};
constexpr std::array<std::string_view, 4> kStatuses = {"started", "progress", "done", "failed"};

// Cuts, in characters.
constexpr std::size_t kSayChars = 500;
constexpr std::size_t kTitleChars = 100;
constexpr std::size_t kBodyChars = 200;
// Task ids, titles and details, far more than the pet window shows
// (web/js/pet/chat/agent_commands.js) and little enough to keep for hundreds of tasks.
constexpr std::size_t kTaskIdChars = kTitleChars;
constexpr std::size_t kTaskDetailChars = kBodyChars;

// Also quoted in the description in emote_schema, which must change with it.
constexpr double kDefaultIntensity = 0.7;

constexpr const char* kBusyText = "宠物正在忙，请稍后重试";

// The words of kEmotions and kActions joined for people to read; nothing is checked against these
// strings.
constexpr const char* kEmotionList = "idle|happy|sad|excited|thinking|sleepy|alert";
constexpr const char* kActionList = "wave|jump|celebrate|look_around|sleep|wake";

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Arguments are read by key from an object; anything else counts as absent.
std::optional<std::string> string_arg(const json& args, const char* key) {
  const std::string* value = json_string_member(args, key);
  if (value == nullptr) return std::nullopt;
  return *value;
}

// A number sent as a string, such as "0.5", counts as absent and is not parsed.
std::optional<double> number_arg(const json& args, const char* key) {
  const json* value = json_member(args, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::string cut(const std::string& text, std::size_t chars) { return std::string(cut_code_points(text, chars)); }

RpcError invalid(std::string message) { return RpcError{kInvalidParams, std::move(message)}; }

// Without a description the key is left out altogether, rather than written as null.
json property(const char* type, const char* description = nullptr) {
  json p = {{"type", type}};
  if (description != nullptr) p["description"] = description;
  return p;
}

json tool_input_schema(json properties, json required) {
  return {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

json descriptor(std::string_view name, std::string_view description, json schema) {
  return {{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

// Records the task in the pet's state first, then emits the view that the record returned, so the
// event shows the state with this report in it.
void publish_agent_task(const ToolServices& services, std::string_view agent, pet::AgentTaskState task,
                        const std::optional<std::string>& task_id, const std::optional<std::string>& title) {
  const pet::PetView view = pet::report_agent_task(*services.pet, *services.clock, agent, task, task_id, title);
  pet::emit_pet_state(*services.events, view);
}

RpcOutcome pet_say(const ToolServices& services, const json& args) {
  auto text = string_arg(args, "text");
  if (!text) return invalid("缺少 text");
  std::optional<std::string> emotion = string_arg(args, "emotion");
  // An unknown emotion is dropped and the text still spoken, because the emotion only decorates it
  // here; pet_emote, where it is the whole request, refuses instead.
  if (emotion && !one_of(kEmotions, *emotion)) emotion.reset();
  emit_pbp_command(*services.events, PbpCommand::say(cut(*text, kSayChars), std::move(emotion), Origin::relayed));
  return tool_text_result("ok");
}

RpcOutcome pet_emote(const ToolServices& services, const json& args) {
  auto emotion = string_arg(args, "emotion");
  if (!emotion || !one_of(kEmotions, *emotion)) {
    return invalid(std::string("emotion 必须是 ") + kEmotionList);
  }
  // The default is filled in before the clamp: absent gives 0.7, 1.7 gives 1.0 and -2 gives 0.0.
  const double intensity = std::clamp(number_arg(args, "intensity").value_or(kDefaultIntensity), 0.0, 1.0);
  emit_pbp_command(*services.events, PbpCommand::emote(std::move(*emotion), intensity));
  return tool_text_result("ok");
}

RpcOutcome pet_act(const ToolServices& services, const json& args) {
  auto action = string_arg(args, "action");
  if (!action || !one_of(kActions, *action)) return invalid(std::string("action 必须是 ") + kActionList);
  emit_pbp_command(*services.events, PbpCommand::act(std::move(*action)));
  return tool_text_result("ok");
}

RpcOutcome pet_notify(const ToolServices& services, const json& args, std::string_view agent) {
  auto title = string_arg(args, "title");
  if (!title) return invalid("缺少 title");
  std::string level = string_arg(args, "level").value_or("info");
  // An unknown level falls back to info, the same as an absent one, so a notice with a title is
  // not lost over its level.
  if (!one_of(kLevels, level)) level = "info";
  std::optional<std::string> body = string_arg(args, "body");
  if (body) body = cut(*body, kBodyChars);
  emit_pbp_command(*services.events, PbpCommand::notify(cut(*title, kTitleChars), std::move(body), std::move(level)));
  // A notice also counts as a sign that the agent is at work; it names no task, so both the id and
  // the title stay empty.
  publish_agent_task(services, agent, pet::AgentTaskState::under_way, std::nullopt, std::nullopt);
  return tool_text_result("ok");
}

// Handles one report in a fixed order: check, cut, emit the event, update the start times, publish
// the pet's state, then record usage. Only a missing task_id and a missing or unknown status
// refuse the call; the optional fields are cut, clamped or left out.
RpcOutcome pet_task_progress(const ToolServices& services, const json& args, std::string_view agent) {
  auto task_id = string_arg(args, "task_id");
  if (!task_id) return invalid("缺少 task_id");
  auto status = string_arg(args, "status");
  if (!status || !one_of(kStatuses, *status)) return invalid("status 必须是 started|progress|done|failed");
  // Cut before anything keeps them: the task-start key, the event and the pet's record agree.
  *task_id = cut(*task_id, kTaskIdChars);
  std::optional<std::string> title = string_arg(args, "title");
  if (title) title = cut(*title, kTitleChars);
  std::optional<std::string> detail = string_arg(args, "detail");
  if (detail) detail = cut(*detail, kTaskDetailChars);
  std::optional<double> progress = number_arg(args, "progress");
  if (progress) progress = std::clamp(*progress, 0.0, 1.0);
  // task_id and title are passed as copies because they are needed again below; detail has its
  // last use here and can be moved.
  emit_pbp_command(*services.events, PbpCommand::task_progress(*task_id, title, *status, progress, std::move(detail)));

  const bool finished = *status == "done" || *status == "failed";
  // The agent name is part of the key, so two agents that both use the task id 7 keep separate
  // start times.
  const std::string key = std::string(agent) + ":" + *task_id;
  std::optional<std::uint64_t> start;
  // A progress report leaves the stored start alone. Both endings take it out, so the entry does
  // not linger and a second ending finds none.
  if (*status == "started") {
    services.task_starts->store(key, services.clock->now());
  } else if (finished) {
    start = services.task_starts->take(key);
  }

  publish_agent_task(services, agent,
                     *status == "done" ? pet::AgentTaskState::finished : pet::AgentTaskState::under_way, task_id,
                     title);

  // A count sent by the agent wins over the estimate. For example, tokens sent with progress are
  // recorded without an announcement, and tokens sent with done are recorded and announced.
  // Without a count, only an ending records anything, so a running task is not estimated again at
  // each report.
  if (const auto count = token_count_from_args(args)) {
    report_agent_usage(services, agent, *count, pet::TokenCount::reported, finished ? Announce::yes : Announce::no);
  } else if (finished) {
    // The clock is read once, so the fallback start and the end of the estimate are measured from
    // the same instant. The fallback serves a task whose start was never reported or has been
    // pushed out of TaskStarts.
    const std::uint64_t now = services.clock->now();
    report_agent_usage(services, agent, estimate_task_tokens(task_start_or_default(start, now), now),
                       pet::TokenCount::estimated, Announce::yes);
  }
  return tool_text_result("ok");
}

RpcOutcome pet_usage(const ToolServices& services, const json& args, std::string_view agent) {
  // Recorded without an announcement, since this tool may be called periodically. With no usable
  // count, nothing is recorded and the answer is still ok.
  if (const auto count = token_count_from_args(args)) {
    report_agent_usage(services, agent, *count, pet::TokenCount::reported, Announce::no);
  }
  return tool_text_result("ok");
}

// Looks at the arguments alone, so it can run before any waiting; the handler calls it as well,
// and both give the same refusal.
std::optional<RpcError> memory_store_check(const json& args) {
  if (json_string_member(args, "content") == nullptr) return invalid("缺少 content");
  return std::nullopt;
}

RpcOutcome pet_memory_store(const ToolServices& services, const json& args) {
  if (auto refused = memory_store_check(args)) return std::move(*refused);
  // Has to come before remember, which takes the brain lock: a call turned away here returns at
  // once instead of joining those that wait.
  if (services.brain_busy) return invalid(kBusyText);
  // The check above found content to be a string, so string_arg has a value to dereference.
  brain::remember(*services.brain, {*string_arg(args, "content")});
  // Also when add_memories skipped the text (blank, overlong or known): the agent needs no more.
  return tool_text_result("已记住");
}

RpcOutcome pet_state(const ToolServices& services) {
  const pet::PetView view = pet::command::get_state(*services.pet, *services.clock);
  // The view travels as JSON text inside the text result. JSON has no NaN or infinity, so such
  // numbers are written as null.
  return tool_text_result(write_json(pet::pet_view_value(view), JsonStyle{.non_finite = JsonNonFinite::null}));
}

// A missing or non-string name becomes an empty one, which matches no row and ends in the
// unknown-tool answer.
std::string tool_name(const json& params) {
  const std::string* name = json_string_member(params, "name");
  return name != nullptr ? *name : std::string();
}

// The call's "arguments", null when absent.
const json& tool_arguments(const json& params) {
  // Static because the function returns a reference, which must stay valid after it returns.
  static const json kAbsent;
  const json* found = json_member(params, "arguments");
  return found != nullptr ? *found : kAbsent;
}

}  // namespace

// json::array is spelled out so that content is a list even with its single item; plain nested
// braces could be read as an object.
json tool_text_result(std::string_view text) {
  return {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", false}};
}

namespace {

json say_schema() {
  const std::string emotions = kEmotionList;
  // The joined description is a temporary that lives to the end of this statement, and property
  // copies it into the JSON before then.
  return tool_input_schema({{"text", property("string", "要说的话，≤500 字")},
                            {"emotion", property("string", ("可选情绪：" + emotions).c_str())}},
                           json::array({"text"}));
}

json emote_schema() {
  const std::string emotions = kEmotionList;
  return tool_input_schema({{"emotion", property("string", ("情绪：" + emotions).c_str())},
                            {"intensity", property("number", "强度 0-1，默认 0.7")}},
                           json::array({"emotion"}));
}

json act_schema() {
  return tool_input_schema({{"action", property("string", (std::string("动作：") + kActionList).c_str())}},
                           json::array({"action"}));
}

json notify_schema() {
  return tool_input_schema({{"title", property("string")},
                            {"body", property("string")},
                            {"level", property("string", "info|success|warn|error，默认 info")}},
                           json::array({"title"}));
}

json task_progress_schema() {
  // tokens is written by hand because property takes a single type name, and this field accepts a
  // number or a string.
  return tool_input_schema({{"task_id", property("string")},
                            {"title", property("string", "任务名（展示用）")},
                            {"status", property("string", "started|progress|done|failed")},
                            {"progress", property("number", "0-1")},
                            {"detail", property("string")},
                            {"tokens", {{"type", json::array({"number", "string"})},
                                        {"description", "本任务消耗的 token 数；done/failed 时应提供"}}}},
                           json::array({"task_id", "status"}));
}

json usage_schema() {
  return tool_input_schema({{"tokens", property("number", "本次消耗的 token 数")}}, json::array({"tokens"}));
}

json memory_store_schema() { return tool_input_schema({{"content", property("string")}}, json::array({"content"})); }

// The explicit empty object and array matter: a default json value would be written as null, which
// is not a valid schema part.
json no_arguments_schema() { return tool_input_schema(json::object(), json::array()); }

// The tools, in the order tools/list gives them.
constexpr McpTool kTools[] = {
    {"pet_say", "让桌面宠物说一句话（气泡显示），可附带情绪。", say_schema,
     [](const ToolServices& s, const json& args, std::string_view) { return pet_say(s, args); }, Waits::no},
    {"pet_emote", "切换宠物情绪表情。", emote_schema,
     [](const ToolServices& s, const json& args, std::string_view) { return pet_emote(s, args); }, Waits::no},
    {"pet_act", "让宠物做一个动作。", act_schema,
     [](const ToolServices& s, const json& args, std::string_view) { return pet_act(s, args); }, Waits::no},
    {"pet_notify", "通过宠物向用户发通知（气泡展示，按级别配表情）。", notify_schema, pet_notify, Waits::no},
    {"pet_task_progress",
     "汇报任务进度：进行中显示忙碌，结束时庆祝或安慰。done/failed 时应带本任务总 tokens；未带时宠物会按时长记录为估算值。",
     task_progress_schema, pet_task_progress, Waits::no},
    {"pet_usage", "上报 token 消耗（累计进今日用量；超过用户设定阈值时宠物会温柔提醒）。可周期性调用。", usage_schema,
     pet_usage, Waits::no},
    // The brain lock, which a chat reply holds for its whole length.
    {"pet_memory_store", "往宠物的长期记忆里写一条信息（≤500 字）。", memory_store_schema,
     [](const ToolServices& s, const json& args, std::string_view) { return pet_memory_store(s, args); },
     Waits::for_brain, memory_store_check},
    {"pet_state", "读取宠物当前状态（心情、能量、情绪、是否瞌睡）。", no_arguments_schema,
     [](const ToolServices& s, const json&, std::string_view) { return pet_state(s); }, Waits::no},
};

}  // namespace

std::span<const McpTool> tool_table() { return kTools; }

// A linear search over a handful of rows. The pointer leads into the constant table, so it stays
// valid for the whole run and callers need not free it.
const McpTool* find_tool(std::string_view name) {
  for (const McpTool& tool : kTools)
    if (tool.name == name) return &tool;
  return nullptr;
}

json list_tools() {
  json tools = json::array();
  for (const McpTool& tool : kTools) tools.push_back(descriptor(tool.name, tool.description, tool.schema()));
  return tools;
}

// An unknown tool counts as not waiting, so its refusal does not have to queue behind calls that
// need the brain lock.
bool tool_may_wait(const json& params) {
  const McpTool* tool = find_tool(tool_name(params));
  return tool != nullptr && tool->waits == Waits::for_brain;
}

// Nothing found does not mean that the call will succeed: an unknown name also passes here and is
// refused by call_tool.
std::optional<RpcError> check_tool_call(const json& params) {
  const McpTool* tool = find_tool(tool_name(params));
  if (tool == nullptr || tool->check == nullptr) return std::nullopt;
  return tool->check(tool_arguments(params));
}

// Does not run the row's check itself, so a handler must make its own argument checks, as
// pet_memory_store does.
RpcOutcome call_tool(const ToolServices& services, const json& params, std::string_view agent) {
  const std::string name = tool_name(params);
  if (const McpTool* tool = find_tool(name)) return tool->handler(services, tool_arguments(params), agent);
  return invalid("未知工具：" + name);
}

}  // namespace ombrel::bridge
