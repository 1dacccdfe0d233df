/*
 * Checks where windows are put and how the pet's place is remembered. A place saved in winpos.json
 * is parsed, tested against the monitors and used; if any of that fails, the pet goes to a default
 * corner. Restoring also registers the saver that writes later moves back, so tests of saving must
 * restore first. The remaining tests drive the window commands through the dispatcher, using
 * simulated desktops and switched-on faults to reach the error paths.
 */
#include "shell/placement.h"

#include <gtest/gtest.h>

#include "base/kept_aside.h"
#include "shell/shell_fixture.h"

namespace ombrel::shell {
namespace {

using namespace std::chrono_literals;
using platform::PhysicalPosition;
using platform::headless::Desktop;
using platform::headless::Fault;
using platform::headless::parse_desktop;
using testing::error;
using testing::ok;

// One monitor of 1920 x 1080 at the origin; the numbers below build on it and on a pet window of
// 360 x 250.
const std::vector<platform::Monitor> kFullHd = platform::headless::default_desktop().monitors;

TEST(PositionOnAMonitor, the_middle_band_must_overlap_a_monitor) {
  struct Case {
    std::int32_t x, y;
    bool usable;
  };
  // The limits fit a band from x+120 to x+240 and y+45 to y+170. At x = -240 its right end is at 0
  // and still counts; at x = 1800 its left end is at 1920, just past the last column. Likewise y =
  // 1034 puts its top at 1079 and 1035 at 1080. The INT32 extremes must not wrap round onto the
  // monitor when offsets are added.
  const Case cases[] = {
      {100, 200, true},   {-230, 200, true}, {-240, 200, true}, {-241, 200, false},
      {1799, 200, true},  {1800, 200, false}, {100, 1034, true}, {100, 1035, false},
      {100, -170, true},  {100, -171, false},
      {INT32_MIN, INT32_MIN, false}, {INT32_MAX, INT32_MAX, false},
  };
  for (const auto& c : cases) EXPECT_EQ(position_on_a_monitor(kFullHd, c.x, c.y), c.usable) << c.x << "," << c.y;
  EXPECT_FALSE(position_on_a_monitor({}, 100, 200));
  auto two = parse_desktop("0,0,1920,1080,1;-1920,0,1920,1080,1")->monitors;
  // The place lies on the second monitor, left of the origin; the first one alone would not accept
  // it.
  EXPECT_TRUE(position_on_a_monitor(two, -1210, 64));
}

TEST(WinposFile, reads_two_integers_and_nothing_else) {
  EXPECT_EQ(parse_winpos("[1520,780]"), (PhysicalPosition{1520, 780}));
  EXPECT_EQ(parse_winpos(" [ -1210 , 64 ]\n"), (PhysicalPosition{-1210, 64}));
  EXPECT_EQ(parse_winpos("[-2147483648,2147483647]"), (PhysicalPosition{INT32_MIN, INT32_MAX}));
  // Whole numbers written as 1.0 or 1e3 are refused as well, since only integer notation counts,
  // and 3000000000 is above the int32 maximum of 2147483647.
  for (const char* bad : {"[1.5,2]", "[1.0,2]", "[1e3,2]", "[\"1\",2]", "[1,2,3]", "[1]", "[]",
                          "[3000000000,1]", "{\"x\":1,\"y\":2}", "[1,2]x", "", "null", "[1,2],"})
    EXPECT_EQ(parse_winpos(bad), std::nullopt) << bad;
  EXPECT_EQ(winpos_text({1520, 780}), "[1520,780]");
  EXPECT_EQ(winpos_text({-1210, 64}), "[-1210,64]");
}

class Placement : public testing::ShellFixture {
 protected:
  void start(Desktop desktop = platform::headless::default_desktop()) {
    make_app({}, std::move(desktop));
    ASSERT_TRUE(app->start().ok());
  }
  PhysicalPosition pet_position() { return app->window_state("pet")->position; }
  void write_winpos(const std::string& text) { ASSERT_TRUE(replace_file_atomically(app_dir() / "winpos.json", text).ok()); }
  // The time passed in also names a rejected file that is kept aside, so tests look for it under
  // the same clock reading. Running until idle lets the move settle before a position is read.
  void restore() {
    restore_pet_position(*app, app_dir(), clock.now());
    app->run_until_idle();
  }
};

TEST_F(Placement, a_saved_position_on_a_monitor_is_restored) {
  start();
  // These are the outermost usable places from the band test, compared as text with what was
  // saved.
  for (const char* saved : {"[100,200]", "[-230,200]", "[1799,200]", "[100,1034]", "[100,-170]"}) {
    write_winpos(saved);
    restore();
    EXPECT_EQ(winpos_text(pet_position()), saved);
  }
}

TEST_F(Placement, an_unusable_saved_position_falls_back_to_the_default_corner) {
  start();
  for (const char* saved : {"[-241,200]", "[1800,200]", "[100,1035]", "[100,-171]", "[1.5,2]",
                            "[1,2,3]", "[3000000000,1]", "{\"x\":1}", "[1,2]a", ""}) {
    // Moves the pet away from the corner, so a case cannot pass on the place the previous one left
    // behind.
    ASSERT_TRUE(app->window("pet")->set_position({5, 5}).ok());
    write_winpos(saved);
    restore();
    // 1920 - 360 - 48 = 1512 and 1080 - 250 - 96 = 734. The bottom margin is 96 here, while
    // bring_pet_back uses 72.
    EXPECT_EQ(pet_position(), (PhysicalPosition{1512, 734})) << saved;
  }
}

TEST_F(Placement, a_rejected_file_is_kept_aside_and_an_unusable_place_is_not) {
  start();
  const auto winpos = app_dir() / "winpos.json";
  struct Case {
    const char* text;
    bool rejected;  // else read, off every monitor, and kept for the next start
  };
  // The last text parses well and merely lies off the monitor, which may be back at the next
  // start, so that file stays in place.
  for (const Case& c : {Case{"[1,2,3]", true}, Case{"[1.5,2]", true}, Case{"", true}, Case{"[1800,200]", false}}) {
    write_winpos(c.text);
    restore();
    EXPECT_EQ(pet_position(), (PhysicalPosition{1512, 734})) << c.text;
    testing::expect_kept_aside_when_rejected(winpos, clock.now(), c.text, c.rejected);
    // Cleared so that the next case starts with nothing kept aside.
    std::filesystem::remove(testing::kept_aside_path(winpos, clock.now()));
  }
}

TEST_F(Placement, without_a_file_or_monitor_list_the_default_corner_is_used) {
  start();
  restore();
  EXPECT_EQ(pet_position(), (PhysicalPosition{1512, 734}));
  write_winpos("[100,200]");
  // The saved place would fit, but without the monitor list it cannot be checked, so it is not
  // used.
  app->set_fault_for_testing(Fault::monitor_list, true);
  restore();
  EXPECT_EQ(pet_position(), (PhysicalPosition{1512, 734}));
}

TEST_F(Placement, the_default_corner_takes_the_configured_size_of_a_window_not_yet_sized) {
  struct Case {
    platform::LogicalSize reported;  // what the window says of itself when it is placed
    // A reported size below the configured one is not trusted; a larger one counts: 1920 - 400 -
    // 48 = 1472 and 1080 - 300 - 96 = 684.
    PhysicalPosition corner;
  } const cases[] = {
      {{1, 1}, {1512, 734}},       // realized at a pixel: the configured 360 x 250
      {{200, 100}, {1512, 734}},
      {{400, 300}, {1472, 684}},   // framed: the larger outer size
  };
  for (const auto& c : cases) {
    start();
    ASSERT_TRUE(app->window("pet")->set_size(c.reported).ok());
    app->run_until_idle();
    restore();
    EXPECT_EQ(pet_position(), c.corner) << c.reported.width << "x" << c.reported.height;
  }
}

TEST_F(Placement, the_default_corner_is_measured_from_the_desktop_origin) {
  start(*parse_desktop("0,0,1920,1080,1;1920,0,1920,1080,1"));
  // The window's own monitor is now the right-hand one, yet the corner must not become 1920 +
  // 1512.
  ASSERT_TRUE(app->window("pet")->set_position({2500, 300}).ok());  // on the secondary monitor
  restore();
  EXPECT_EQ(pet_position(), (PhysicalPosition{1512, 734}));
}

TEST_F(Placement, the_default_corner_is_measured_from_the_primary_monitor_wherever_it_lies) {
  struct Case {
    const char* desktop;  // the first monitor is the primary one, where the window opens
    // Each corner is the primary monitor's origin plus (1512, 734); the other monitor has no
    // influence, wherever it lies.
    PhysicalPosition corner;
  } const cases[] = {
      {"0,1080,1920,1080,1;0,0,1280,1024,1", {1512, 1080 + 734}},  // below a smaller one at the origin
      {"1920,0,1920,1080,1;0,0,1920,1080,1", {1920 + 1512, 734}},
      {"-1920,-200,1920,1080,1;0,0,1920,1080,1", {-1920 + 1512, -200 + 734}},
      {"0,0,1920,1080,1;0,1080,1280,1024,1", {1512, 734}},
  };
  for (const auto& c : cases) {
    const Desktop desktop = *parse_desktop(c.desktop);
    start(desktop);
    std::filesystem::remove(app_dir() / "winpos.json");  // no earlier case's place
    restore();
    EXPECT_EQ(pet_position(), c.corner) << c.desktop;
    const platform::Monitor& primary = desktop.monitors.front();
    // The corner itself must pass the usability test, or a place saved there would be refused at
    // the next start.
    EXPECT_TRUE(position_on_a_monitor({primary}, pet_position().x, pet_position().y)) << c.desktop;
  }
  // Without a primary monitor the corner is measured from the desktop's origin.
  start(*parse_desktop("0,1080,1920,1080,1;0,0,1280,1024,1"));
  // The origin falls back to (0, 0), but the size is still that of the 1920 x 1080 monitor the
  // window opened on; the 1280 x 1024 one would give (872, 678).
  app->set_fault_for_testing(Fault::primary_monitor, true);
  restore();
  EXPECT_EQ(pet_position(), (PhysicalPosition{1512, 734}));
}

TEST_F(Placement, without_a_current_monitor_the_window_stays) {
  start();
  ASSERT_TRUE(app->window("pet")->set_position({7, 9}).ok());
  // With no monitor to measure there is no corner to compute, so the window is left alone rather
  // than moved to a guess.
  app->set_fault_for_testing(Fault::current_monitor, true);
  restore();
  EXPECT_EQ(pet_position(), (PhysicalPosition{7, 9}));
}

TEST_F(Placement, without_a_pet_window_nothing_is_placed) {
  make_app({}, platform::headless::default_desktop(), /*with_pet_window=*/false);
  ASSERT_TRUE(app->start().ok());
  restore();
  EXPECT_FALSE(app->window("pet"));
}

TEST_F(Placement, moves_are_written_at_most_every_250_ms_and_the_last_one_always) {
  start();
  restore();  // registers the saver; its last write counts from now
  auto pet = app->window("pet");
  // Runs the app after each move so that the saver hears of it. An ASSERT in here leaves the
  // lambda, not the test.
  auto move = [&](PhysicalPosition to) {
    ASSERT_TRUE(pet->set_position(to).ok());
    app->run_until_idle();
  };
  std::filesystem::remove(app_dir() / "winpos.json");
  // 300 ms is past the 250 ms interval, so the next move is written at once.
  ticks.advance(300ms);
  move({10, 10});
  EXPECT_EQ(file("winpos.json"), "[10,10]");
  ticks.advance(100ms);
  move({20, 20});  // 100 ms after the write: held back
  EXPECT_EQ(file("winpos.json"), "[10,10]");
  ticks.advance(149ms);
  move({30, 30});  // 249 ms: still held back
  EXPECT_EQ(file("winpos.json"), "[10,10]");
  ticks.advance(1ms);
  app->run_until_idle();  // 250 ms: the held position is written by the timer
  // {30, 30} took the place of the held {20, 20}, which never reaches the file.
  EXPECT_EQ(file("winpos.json"), "[30,30]");
  ticks.advance(250ms);
  move({40, 40});  // 250 ms after that write: at once
  EXPECT_EQ(file("winpos.json"), "[40,40]");
  // Nothing is held any more, so the passing of time alone changes nothing.
  ticks.advance(10s);
  app->run_until_idle();
  EXPECT_EQ(file("winpos.json"), "[40,40]");
}

TEST_F(Placement, toggle_pet_hides_and_shows_and_hides_when_visibility_is_unknown) {
  start();
  EXPECT_EQ(call("toggle_pet"), ok("null"));
  EXPECT_FALSE(app->window_state("pet")->visible);
  EXPECT_EQ(call("toggle_pet"), ok("null"));
  EXPECT_TRUE(app->window_state("pet")->visible);
  // A window whose visibility cannot be read is treated as visible, so toggling hides it, and a
  // second call hides it again instead of showing it.
  app->set_fault_for_testing(Fault::visibility_query, true);
  EXPECT_EQ(call("toggle_pet"), ok("null"));
  EXPECT_FALSE(app->window_state("pet")->visible);
  EXPECT_EQ(call("toggle_pet"), ok("null"));
  EXPECT_FALSE(app->window_state("pet")->visible);
}

TEST_F(Placement, bring_pet_back_moves_shows_focuses_and_announces) {
  start(*parse_desktop("0,0,2560,1440,1.5"));  // the window is 540 x 375 there
  ASSERT_TRUE(app->window("pet")->hide().ok());
  EXPECT_EQ(call("bring_pet_back"), ok("null"));
  auto pet = *app->window_state("pet");
  // The window grows with the scale of 1.5 but the margins do not: 2560 - 540 - 48 = 1972 and 1440
  // - 375 - 72 = 993.
  EXPECT_EQ(pet.position, (PhysicalPosition{1972, 993}));
  EXPECT_TRUE(pet.visible);
  EXPECT_TRUE(pet.focused);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"bring-pet-back", "null"}));
}

TEST_F(Placement, bring_pet_back_with_a_window_wider_than_the_monitor) {
  start(*parse_desktop("100,50,300,200,1"));
  EXPECT_EQ(call("bring_pet_back"), ok("null"));
  // The space left beside the window, 300 - 360 and 200 - 250, counts as 0 before the margins come
  // off. Plain subtraction would give x = 100 - 60 - 48 = -8 instead of 52.
  EXPECT_EQ(pet_position(), (PhysicalPosition{100 - 48, 50 - 72}));
}

TEST_F(Placement, bring_pet_back_failures) {
  start();
  app->set_fault_for_testing(Fault::primary_monitor, true);
  EXPECT_EQ(call("bring_pet_back"), error("the primary monitor cannot be read"));
  // Each fault is switched off before the next is set, so every message belongs to a single
  // failure.
  app->set_fault_for_testing(Fault::primary_monitor, false);
  app->set_fault_for_testing(Fault::outer_size, true);
  EXPECT_EQ(call("bring_pet_back"), error("the window size cannot be read"));
  app->set_fault_for_testing(Fault::outer_size, false);
  app->set_fault_for_testing(Fault::move, true);
  EXPECT_EQ(call("bring_pet_back"), error("the window cannot be moved"));
  app->set_fault_for_testing(Fault::move, false);
  // The announcement comes last, so a failed step must not send it.
  EXPECT_TRUE(events.empty());
  // Having no monitor at all is told apart from a monitor that cannot be read.
  app->set_desktop_for_testing({});
  EXPECT_EQ(call("bring_pet_back"), error("没有可用显示器"));

  make_app({}, platform::headless::default_desktop(), /*with_pet_window=*/false);
  ASSERT_TRUE(app->start().ok());
  // A command needs a window to call from, and here there is no pet, so a settings window is
  // created to make the call.
  platform::WindowOptions settings;
  settings.label = "settings";
  ASSERT_TRUE(app->create_window(settings).ok());
  EXPECT_EQ(call("bring_pet_back", nlohmann::json::object(), "settings"), error("找不到宠物窗口"));
}

TEST_F(Placement, the_settings_window_is_built_once_and_brought_forward_after) {
  start();
  EXPECT_EQ(call("open_settings_window"), ok("null"));
  auto settings = *app->window_state("settings");
  EXPECT_EQ(settings.size, (platform::PhysicalSize{480, 700}));
  // (1920 - 480) / 2 = 720 and (1080 - 700) / 2 = 190.
  EXPECT_EQ(settings.position, (PhysicalPosition{720, 190}));  // centred
  EXPECT_EQ(settings.options.title, "Pibbo的小屋");
  EXPECT_EQ(settings.options.page, "settings.html");
  EXPECT_FALSE(settings.options.decorations);
  EXPECT_FALSE(settings.options.resizable);
  EXPECT_TRUE(settings.options.transparent);
  EXPECT_EQ(settings.stacking, platform::Stacking::always_on_top);

  // Moved, hidden and without focus: the next call has to show and focus this very window, and a
  // rebuilt one would betray itself by being centred again.
  ASSERT_TRUE(app->window("settings")->set_position({5, 6}).ok());
  ASSERT_TRUE(app->window("settings")->hide().ok());
  ASSERT_TRUE(app->window("pet")->focus().ok());
  EXPECT_EQ(call("open_settings_window"), ok("null"));
  // Read again because settings is a copy of the earlier state.
  settings = *app->window_state("settings");
  EXPECT_EQ(settings.position, (PhysicalPosition{5, 6}));  // shown where it is
  EXPECT_TRUE(settings.visible);
  EXPECT_TRUE(settings.focused);

  // A closed window is gone for good, so the next call builds a new one, centred as at first.
  ASSERT_TRUE(app->window("settings")->close().ok());
  EXPECT_EQ(call("open_settings_window"), ok("null"));
  EXPECT_EQ(app->window_state("settings")->position, (PhysicalPosition{720, 190}));

  // Closed before the fault is set, since an open window would just be brought forward and nothing
  // would be built.
  ASSERT_TRUE(app->window("settings")->close().ok());
  app->set_fault_for_testing(Fault::build_window, true);
  EXPECT_EQ(call("open_settings_window"), error("the window could not be built"));
}

}  // namespace
}  // namespace ombrel::shell
