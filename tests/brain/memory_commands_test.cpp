/*
 * Checks how a stored memory is chosen for a context, and how the pet's level decides whether that
 * choice is handed out. The picker is tested first with explicit numbers. The two commands then
 * run on a loaded brain state whose level, memories and nanosecond source are set before each
 * call, so recall and count describe the same list.
 */
#include "brain/memory_commands.h"

#include <gtest/gtest.h>

#include "brain_fixture.h"
#include "pet/persisted.h"

namespace ombrel::brain {
namespace {

std::vector<MemoryItem> items(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<MemoryItem> out;
  for (const auto& [content, category] : list) out.push_back({content, 1, category});
  return out;
}

// The candidates keep their list order and n is taken modulo their count. At night they are h, p,
// e and q, so n = 4 wraps round to h. In the morning they are p and q, so the odd 999'999'999
// gives q. Contexts match by case: "Morning" is unknown and leaves all seven open, as idle does.
TEST(PickMemory, the_context_narrows_the_candidates_and_n_picks_among_them) {
  const auto memories = items({{"g", "general"}, {"h", "habit"}, {"p", "project"}, {"e", "emotion"},
                               {"q", "promise"}, {"none", ""}, {"pref", "preference"}});
  const struct {
    const char* context;
    std::uint32_t n;
    const char* content;
  } cases[] = {
      {"morning", 0, "p"}, {"morning", 1, "q"}, {"morning", 999'999'999, "q"},
      {"night", 0, "h"}, {"night", 2, "e"}, {"night", 3, "q"}, {"night", 4, "h"},
      {"agent", 7, "p"},
      {"idle", 0, "g"}, {"idle", 5, "none"}, {"idle", 13, "pref"},
      {"", 1, "h"}, {"Morning", 2, "p"},
  };
  for (const auto& c : cases) {
    const MemoryItem* got = pick_memory(memories, c.context, c.n);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->content, c.content) << c.context << " " << c.n;
  }
  // No memory in the context's categories: every memory is a candidate.
  const auto off_context = items({{"g", "general"}, {"h", "habit"}});
  EXPECT_EQ(pick_memory(off_context, "morning", 3)->content, "h");
  const auto one_in_night = items({{"g", "general"}, {"e", "emotion"}, {"pref", "preference"}});
  for (std::uint32_t n : {0u, 1u, 2u, 100u}) EXPECT_EQ(pick_memory(one_in_night, "night", n)->content, "e");
  // An empty list has no valid index, so callers must be ready for a null pointer.
  EXPECT_EQ(pick_memory({}, "night", 0), nullptr);
}

class MemoryCommands : public testing::BrainFixture {
 protected:
  MemoryCommands() : brain(load()) {
    pet.state_file = (folder.path() / "petstate.json").string();
    pet.data.last_interaction = clock.now();
    // Read through this at the time of the call, so a test can change nanos after construction.
    brain.state.subsecond_nanos = [this] { return nanos; };
  }
  pet::AppState pet;
  SharedBrainState brain;
  std::uint32_t nanos = 0;
};

// Level 6 itself already unlocks. Below it the recall is null even when a memory fits, yet the
// count stays truthful.
TEST_F(MemoryCommands, the_level_gates_the_recall_and_the_info_tells_the_count_whatever_the_level) {
  const struct {
    std::uint32_t level;
    std::vector<MemoryItem> memories;
    std::optional<std::string> recall;  // the answer's text; none: not checked
    std::string info;
  } cases[] = {
      {5, items({{"p", "project"}}), "null", R"({"count":1,"unlocked":false,"unlock_level":6})"},
      {3, items({{"a", "general"}, {"b", "habit"}, {"c", "x"}, {"d", ""}}), "null",
       R"({"count":4,"unlocked":false,"unlock_level":6})"},
      {6, {}, "null", R"({"count":0,"unlocked":true,"unlock_level":6})"},
      {6, items({{"g", "general"}, {"p", "project"}}), R"({"category":"project","content":"p"})",
       R"({"count":2,"unlocked":true,"unlock_level":6})"},
      {40, items({{"无类", ""}}), R"({"category":"","content":"无类"})",
       R"({"count":1,"unlocked":true,"unlock_level":6})"},
  };
  for (const auto& c : cases) {
    pet.data.level = c.level;
    brain.state.memories = c.memories;
    // With g and p stored, only p suits the morning, and 100 % 1 = 0 selects it.
    nanos = 100;
    EXPECT_EQ(reply_json(recall_memory("morning", pet, brain, clock)), c.recall) << c.level;
    EXPECT_EQ(reply_json(get_memory_info(pet, brain, clock)), c.info) << c.level;
  }
}

}  // namespace
}  // namespace ombrel::brain
