/*
 * Turns the reports of coding agents into changes of the pet's record. Token reports go into day,
 * lifetime and per-agent counters, and may raise the day's warning. Task reports feed experience
 * and bond through add_exp, and a finished task also tries the daily quest and adds a line to the
 * story. Both paths change state.data, save it, and build the view last, so that it shows the
 * result. The report_ functions wrap the same work in the pet lock.
 */
#include "pet/agent_work.h"

#include "base/local_time.h"
#include "base/mutex.h"
#include "base/text.h"
#include "pet/growth.h"
#include "pet/pet_file.h"
#include "pet/saturating.h"
#include "pet/story.h"

namespace ombrel::pet {
namespace {

// Both experience amounts pass through add_exp and share its daily cap of 80: 8 finished tasks or
// 40 updates fill it, after which add_exp adds only the bond.
constexpr std::uint32_t kUpdateExp = 2;
constexpr float kUpdateBond = 0.3f;
constexpr std::uint32_t kFinishedExp = 10;
constexpr float kFinishedBond = 2.0f;

// Cuts, in characters, of what the story tells of a finished task.
constexpr std::size_t kStoryAgentChars = 20;
constexpr std::size_t kStoryTitleChars = 48;
constexpr std::size_t kStoryTaskIdChars = 64;
constexpr std::string_view kUntitledTask = "一个任务";

// Has a side effect beyond the lookup: the agent becomes last_agent, and a name not met before
// gets a new entry. Callers test for an empty name first, so nameless reports leave both alone.
AgentStat& stat_of(Persisted& pet, std::string_view agent) {
  pet.last_agent = agent;
  return pet.agent_stats[std::string(agent)];
}

// The task's key in the story: only ASCII letters, digits, '-' and '_' of the source survive.
std::string story_task_id(std::string_view source, const Persisted& pet, std::uint32_t today) {
  std::string id;
  for (const char c : source) {
    if (id.size() == kStoryTaskIdChars) break;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (keep) id.push_back(c);
  }
  // A source with no surviving character, such as a title wholly in Chinese, would leave the key
  // empty. The day and the task counter stand in: day 20000 with 7 tasks seen gives "20000_7".
  if (id.empty()) id = std::to_string(today) + "_" + std::to_string(pet.agent_tasks_seen);
  return id;
}

}  // namespace

TokenUsageResult add_token_usage(AppState& state, const Clock& clock, std::string_view agent, std::uint64_t tokens,
                                 std::uint64_t warn_threshold, TokenCount count) {
  Persisted& pet = state.data;
  const std::uint32_t today = local_day_number(clock);
  // The day's counters must be reset before the new tokens are added, or today's first report
  // would be added to the old day's sum. Lifetime totals are not touched.
  if (pet.tokens_day != today) {
    pet.tokens_day = today;
    pet.tokens_today = 0;
    pet.estimated_tokens_today = 0;
    pet.token_warned_day = 0;
  }
  const bool estimated = count == TokenCount::estimated;
  pet.tokens_today = saturating_add(pet.tokens_today, tokens);
  pet.tokens_total = saturating_add(pet.tokens_total, tokens);
  // Estimated tokens are counted twice on purpose: they are already in the plain counters above,
  // and these counters tell how much of those sums is estimated.
  if (estimated) {
    pet.estimated_tokens_today = saturating_add(pet.estimated_tokens_today, tokens);
    pet.estimated_tokens_total = saturating_add(pet.estimated_tokens_total, tokens);
  }
  if (!agent.empty()) {
    AgentStat& stat = stat_of(pet, agent);
    stat.tokens = saturating_add(stat.tokens, tokens);
    if (estimated) stat.estimated_tokens = saturating_add(stat.estimated_tokens, tokens);
  }
  // With a threshold of 1000 and 900 tokens so far, a report of 200 reaches 1100 and crosses. The
  // day is then marked and saved just below, so later reports today answer false, even under
  // another threshold.
  const bool crossed = warn_threshold > 0 && pet.tokens_today >= warn_threshold && pet.token_warned_day != today;
  if (crossed) pet.token_warned_day = today;
  save_pet_state(state);
  // Tests the day's sum, not this report, so it holds again for each later report of the same day.
  if (pet.tokens_today >= kTokenBattleTokens) {
    record_milestone(state, clock, "token_battle", "⚡ 有天 agent 火力全开，我们一起扛过了一场 token 大战。");
  }
  return TokenUsageResult{build_pet_view(pet, clock), crossed};
}

PetView record_agent_task(AppState& state, const Clock& clock, std::string_view agent, AgentTaskState task,
                          const std::optional<std::string>& task_id, const std::optional<std::string>& title) {
  Persisted& pet = state.data;
  const bool finished = task == AgentTaskState::finished;
  if (!agent.empty()) {
    AgentStat& stat = stat_of(pet, agent);
    if (finished) stat.tasks = saturating_add(stat.tasks, 1u);
  }
  bool quest_completed = false;
  if (!finished) {
    add_exp(state, clock, kUpdateExp, kUpdateBond);
  } else {
    // Counted before story_task_id runs, so a fallback key includes this task: the first one ever
    // ends in "_1".
    pet.agent_tasks_seen = saturating_add(pet.agent_tasks_seen, 1u);
    add_exp(state, clock, kFinishedExp, kFinishedBond);
    quest_completed = complete_daily_quest(state, clock, "agent");
    const std::string short_name(cut_code_points(agent, kStoryAgentChars));
    const std::string told(cut_code_points(title ? trim_white_space(*title) : kUntitledTask, kStoryTitleChars));
    // The task id is preferred as source; without one the told title serves. An id that is present
    // but empty does not fall back to the title: it yields the day and counter key.
    const std::string id = story_task_id(task_id ? std::string_view(*task_id) : std::string_view(told), pet,
                                         local_day_number(clock));
    note_milestone(state, clock, "work_" + short_name + "_" + id, "🤝 我和 " + short_name + " 陪你完成了「" + told + "」。");
  }
  check_timeline_milestones(state, clock);
  std::vector<std::string> unlocked = check_achievements(state, clock);
  PetView view = build_pet_view(pet, clock);
  // These two fields describe this call alone, so they are set on the finished view and not kept
  // in the record.
  view.new_achievements = std::move(unlocked);
  view.daily_quest_completed = quest_completed;
  return view;
}

TokenUsageResult report_token_usage(AppState& state, const Clock& clock, std::string_view agent, std::uint64_t tokens,
                                    std::uint64_t warn_threshold, TokenCount count) {
  MutexLock lock(state.mutex);
  return add_token_usage(state, clock, agent, tokens, warn_threshold, count);
}

PetView report_agent_task(AppState& state, const Clock& clock, std::string_view agent, AgentTaskState task,
                          const std::optional<std::string>& task_id, const std::optional<std::string>& title) {
  MutexLock lock(state.mutex);
  return record_agent_task(state, clock, agent, task, task_id, title);
}

}  // namespace ombrel::pet
