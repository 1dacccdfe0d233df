// Persisted: everything the pet remembers, in the order of its file petstate.json.
//
// Default member values are the values a field takes when the file lacks it; the fresh pet is
// made by make_fresh_pet (pet_file.h). AppState wraps the record with its lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace ombrel::pet {

struct AgentStat {
  std::uint32_t tasks = 0;
  std::uint64_t tokens = 0;            // exact and estimated together
  std::uint64_t estimated_tokens = 0;  // the estimated share of tokens

  bool operator==(const AgentStat&) const = default;
};

struct Milestone {
  std::uint64_t ts = 0;
  std::string kind;  // unique within the story
  std::string text;

  bool operator==(const Milestone&) const = default;
};

struct Persisted {
  float mood = 0.8f;
  float energy = 0.8f;
  std::uint64_t last_interaction = 0;
  std::uint64_t updated = 0;
  std::uint32_t exp = 0;
  std::uint32_t level = 1;
  std::string name = "Pibbo";
  bool named = false;
  std::uint64_t born_at = 0;
  std::string resident_id;
  std::string personality = "温柔好奇";
  std::string owner_name;
  std::string owner_call;
  std::string owner_birthday;
  float bond = 0.0f;
  std::uint64_t companion_secs = 0;
  std::uint64_t companion_award_secs = 0;
  std::uint32_t last_seen_day = 0;
  std::uint32_t streak_days = 0;
  std::uint32_t daily_passive_exp = 0;
  std::uint32_t daily_passive_day = 0;
  std::uint32_t agent_tasks_seen = 0;
  std::vector<std::string> achievements;
  std::uint64_t tokens_today = 0;
  std::uint32_t tokens_day = 0;
  std::uint64_t tokens_total = 0;
  std::uint64_t estimated_tokens_today = 0;
  std::uint64_t estimated_tokens_total = 0;
  std::uint32_t token_warned_day = 0;
  std::map<std::string, AgentStat> agent_stats;  // std::string orders by UTF-8 bytes
  std::string last_agent;
  std::vector<Milestone> milestones;  // oldest first
  std::uint32_t acorns = 0;
  std::vector<std::string> owned_outfits;
  std::string equipped;
  std::uint32_t daily_quest_day = 0;
  std::string daily_quest_kind;
  std::uint32_t daily_quest_progress = 0;
  bool daily_quest_done = false;

  bool operator==(const Persisted&) const = default;
};

// The pet's managed state. Every access to data and pokes holds mutex; state_file is fixed at
// start-up. Operations of the pet core never lock it themselves (the tick thread excepted):
// callers hold the lock for the whole operation and publish only after releasing it.
struct AppState {
  Mutex mutex;
  Persisted data OMBREL_GUARDED_BY(mutex);
  std::string state_file;  // full path of petstate.json
  // Unix seconds of the pokes of the last minute; memory only.
  std::vector<std::uint64_t> pokes OMBREL_GUARDED_BY(mutex);
};

}  // namespace ombrel::pet
