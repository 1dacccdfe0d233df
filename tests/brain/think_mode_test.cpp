/*
 * Checks that switching the think setting reaches the settings file, the status listeners and the
 * event sink. Tests change the setting, run the queued tasks, and then compare what was saved with
 * what was announced.
 */
#include "brain/think_mode.h"

#include <gtest/gtest.h>

#include "brain/brain_app_fixture.h"

namespace ombrel::brain {
namespace {

class ThinkMode : public testing::BrainAppFixture {};

TEST_F(ThinkMode, set_think_saves_a_change_only_but_always_refreshes_and_announces) {
  make_app();
  // A byte the writer would not write: a rewrite with the same settings shows.
  const std::string before = file("brain.json") + "\n";
  put("brain.json", before);
  // Setting the present value leaves the file untouched but still yields one status and one event,
  // so listeners may hear of a value they already have.
  set_think(false, *app, events, *brain);  // already false
  run_tasks();
  EXPECT_EQ(file("brain.json"), before);
  EXPECT_EQ(statuses.size(), 1u);
  set_think(true, *app, events, *brain);
  run_tasks();
  EXPECT_NE(file("brain.json").find("\"think\": true"), std::string::npos);
  EXPECT_TRUE(get_think(*brain));
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_TRUE(statuses[1].think);
  ASSERT_EQ(events.events.size(), 2u);
  EXPECT_EQ(events.events[0].name, "think-changed");
  EXPECT_EQ(events.events[0].payload, "false");
  EXPECT_EQ(events.events[1].payload, "true");
}

// Each toggle builds on the one before, without tasks run in between. Three of them end on true,
// and none is merged with another: three events and three statuses arrive.
TEST_F(ThinkMode, the_menu_toggle_inverts_and_saves_each_time) {
  make_app();
  toggle_think(*app, events, *brain);
  toggle_think(*app, events, *brain);
  toggle_think(*app, events, *brain);
  run_tasks();
  EXPECT_TRUE(get_think(*brain));
  EXPECT_NE(file("brain.json").find("\"think\": true"), std::string::npos);
  ASSERT_EQ(events.events.size(), 3u);
  EXPECT_EQ(events.events[0].payload, "true");
  EXPECT_EQ(events.events[1].payload, "false");
  EXPECT_EQ(events.events[2].payload, "true");
  EXPECT_EQ(statuses.size(), 3u);
}

}  // namespace
}  // namespace ombrel::brain
