// The pet's story (dated entries, each written once) and its ten achievements.
//
// Every function here works on the locked contents of AppState: the caller holds state.mutex for
// the whole call. Changes are saved through save_pet_state before returning. Never blocks beyond
// the file write.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "pet/persisted.h"

namespace ombrel::pet {

// The story keeps at most this many entries; the oldest go first.
inline constexpr std::size_t kMaxMilestones = 200;
// Acorns paid for the first writing of a rewarded story entry.
inline constexpr std::uint32_t kMilestoneAcorns = 15;

struct Achievement {
  std::string_view id;
  std::string_view label;
  bool (*holds)(const Persisted& pet, std::uint64_t now);
};

inline constexpr std::uint64_t kSecondsPerDay = 86'400;

// The achievements in checking order, which is also the order of labels in an answer and of the
// rows of the growth page.
inline constexpr std::array<Achievement, 10> ACHIEVEMENTS{{
    {"named", "🏷️ 有了名字", [](const Persisted& p, std::uint64_t) { return p.named; }},
    {"bond50", "❤️ 亲密度 50", [](const Persisted& p, std::uint64_t) { return p.bond >= 50.0f; }},
    {"bond200", "💕 亲密度 200", [](const Persisted& p, std::uint64_t) { return p.bond >= 200.0f; }},
    {"streak7", "🔥 连续陪伴 7 天", [](const Persisted& p, std::uint64_t) { return p.streak_days >= 7; }},
    {"streak30", "🔥 连续陪伴 30 天", [](const Persisted& p, std::uint64_t) { return p.streak_days >= 30; }},
    {"lv10", "🌱 长到 Lv10", [](const Persisted& p, std::uint64_t) { return p.level >= 10; }},
    {"lv30", "🌟 长到 Lv30", [](const Persisted& p, std::uint64_t) { return p.level >= 30; }},
    {"agent10", "🤝 陪你干活 10 次", [](const Persisted& p, std::uint64_t) { return p.agent_tasks_seen >= 10; }},
    {"agent50", "🤝 陪你干活 50 次", [](const Persisted& p, std::uint64_t) { return p.agent_tasks_seen >= 50; }},
    // A clock before 1970 reads 0 and never counts as thirty days together.
    {"days30", "📅 相识满 30 天",
     [](const Persisted& p, std::uint64_t now) { return now != 0 && now >= p.born_at && now - p.born_at >= 30 * kSecondsPerDay; }},
}};

// Appends {now, kind, text} and pays kMilestoneAcorns, unless an entry of this kind is stored.
void record_milestone(AppState& state, const Clock& clock, std::string_view kind, std::string_view text)
    OMBREL_REQUIRES(state.mutex);

// As record_milestone, without the acorns.
void note_milestone(AppState& state, const Clock& clock, std::string_view kind, std::string_view text)
    OMBREL_REQUIRES(state.mutex);

// Writes every threshold entry (stages, streaks, agent work, days together) that is due and not
// yet stored, in a fixed order.
void check_timeline_milestones(AppState& state, const Clock& clock) OMBREL_REQUIRES(state.mutex);

// Unlocks every achievement whose condition holds, in table order, each with its story entry;
// answers the labels of those unlocked by this call.
std::vector<std::string> check_achievements(AppState& state, const Clock& clock) OMBREL_REQUIRES(state.mutex);

// Whole days since born_at, 0 when the clock reads earlier.
std::uint64_t days_since_birth(const Persisted& pet, const Clock& clock);

}  // namespace ombrel::pet
