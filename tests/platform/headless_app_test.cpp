/*
 * Runs the app without a display and checks what the rest of the program relies on: windows,
 * monitors, timers, threads, commands, events, menus and exit. Each app comes from the fixture's
 * make with one configured window, "pet", and a tick clock that moves only when told. The test's
 * own thread acts as the main thread. Window events, due timers and work from other threads wait
 * until run_until_idle, while command replies, emitted events and menu clicks arrive within the
 * call itself.
 */
#include "platform/headless/headless_app.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/fake_tick_clock.h"

namespace ombrel::platform::headless {
namespace {

using namespace std::chrono_literals;

WindowOptions pet_window() {
  WindowOptions options;
  options.label = "pet";
  options.page = "index.html";
  // A logical size, scaled by the primary monitor: 360 by 250 pixels at scale 1 and 720 by 500 at
  // scale 2.
  options.inner_size = {360, 250};
  return options;
}

struct HeadlessFixture : ::testing::Test {
  // The app keeps a pointer to this clock. As a fixture member it outlives an app that a test body
  // holds as a local.
  testing::FakeTickClock clock;
  std::unique_ptr<HeadlessApp> make(Desktop desktop = default_desktop(), AppHooks hooks = {}) {
    AppConfig config;
    config.identifier = "com.corvane.desktop";
    config.windows.push_back(pet_window());
    PlatformOptions options;
    options.folders = {"/nonexistent-home", std::nullopt, std::nullopt};
    options.tick_clock = &clock;
    return std::make_unique<HeadlessApp>(std::move(config), std::move(hooks), options, desktop);
  }
  // A reply that adds "ok JSON" or "err JSON" to `into`.
  static Reply recorder(std::vector<std::string>& into) {
    // Keeps a reference to the list, so the list must live until the last reply has been sent.
    return Reply([&into](ReplyMessage m) {
      into.push_back((m.outcome == ReplyMessage::Outcome::resolved ? "ok " : "err ") + m.json);
    });
  }
};

TEST(HeadlessDesktop, parses_monitor_lists_and_refuses_bad_ones) {
  // Monitors are separated by semicolons, each given as x, y, width, height and scale. A position
  // may be negative, for a screen above or to the left of the first.
  auto two = parse_desktop("0,0,1920,1080,1;1920,-100,2560,1440,1.5");
  ASSERT_TRUE(two.ok());
  ASSERT_EQ(two->monitors.size(), 2u);
  EXPECT_EQ(two->monitors[1].position, (PhysicalPosition{1920, -100}));
  EXPECT_EQ(two->monitors[1].size, (PhysicalSize{2560, 1440}));
  EXPECT_DOUBLE_EQ(two->monitors[1].scale_factor, 1.5);
  // In turn: an empty list, no scale, zero width, zero scale, a scale that is no number, a
  // negative width, and a trailing semicolon that would leave an empty monitor.
  for (const char* bad : {"", "0,0,1920,1080", "0,0,0,1080,1", "0,0,1920,1080,0", "0,0,1920,1080,x",
                          "0,0,-5,1080,1", "0,0,1920,1080,1;"})
    EXPECT_FALSE(parse_desktop(bad).ok()) << bad;
}

TEST_F(HeadlessFixture, configured_windows_exist_before_setup_runs) {
  bool saw_pet = false;
  AppHooks hooks;
  // Setup runs inside start(), so a window found here was made before the hook was called.
  hooks.setup = [&](App& app) {
    saw_pet = app.window("pet").has_value();
    return Status{};
  };
  auto app = make(default_desktop(), std::move(hooks));
  ASSERT_TRUE(app->start().ok());
  EXPECT_TRUE(saw_pet);
  auto pet = app->window_state("pet");
  ASSERT_TRUE(pet);
  EXPECT_EQ(pet->size, (PhysicalSize{360, 250}));
  // The options set neither visibility nor focus; a window is shown and focused unless told
  // otherwise.
  EXPECT_TRUE(pet->visible);
  EXPECT_TRUE(pet->focused);
}

TEST_F(HeadlessFixture, window_sizes_follow_the_primary_monitor_scale) {
  auto app = make(*parse_desktop("0,0,3840,2160,2"));
  ASSERT_TRUE(app->start().ok());
  EXPECT_EQ(app->window_state("pet")->size, (PhysicalSize{720, 500}));
}

TEST_F(HeadlessFixture, moves_reach_handlers_through_the_loop) {
  auto app = make();
  ASSERT_TRUE(app->start().ok());
  auto pet = app->window("pet");
  std::vector<PhysicalPosition> seen;
  ASSERT_TRUE(pet->on_event([&](const WindowEvent& event) {
    if (auto* moved = std::get_if<window_event::Moved>(&event)) seen.push_back(moved->position);
  }).ok());
  ASSERT_TRUE(pet->set_position({10, 20}).ok());
  ASSERT_TRUE(pet->set_position({10, 20}).ok());  // no move, no event
  ASSERT_TRUE(pet->set_position({-5, 7}).ok());
  // The moves are already made but their events are only queued; handlers run when the loop does,
  // in the order of the moves.
  EXPECT_TRUE(seen.empty());
  app->run_until_idle();
  EXPECT_EQ(seen, (std::vector<PhysicalPosition>{{10, 20}, {-5, 7}}));
}

TEST_F(HeadlessFixture, current_monitor_is_the_one_holding_most_of_the_window) {
  auto app = make(*parse_desktop("0,0,1920,1080,1;1920,0,1920,1080,1"));
  ASSERT_TRUE(app->start().ok());
  auto pet = app->window("pet");
  ASSERT_TRUE(pet->set_position({1800, 0}).ok());  // 120 px on the first, 240 on the second
  EXPECT_EQ((*pet->current_monitor())->name, "headless-1");
  // With no overlap to compare, distance decides: x = -5000 is closer to the monitor that starts
  // at 0 than to the one at 1920.
  ASSERT_TRUE(pet->set_position({-5000, 0}).ok());  // off every monitor: the nearest
  EXPECT_EQ((*pet->current_monitor())->name, "headless-0");
}

TEST_F(HeadlessFixture, timers_fire_only_when_due_on_the_tick_clock) {
  auto app = make();
  int fired = 0;
  app->start_timer(250ms, [&] { ++fired; });
  // Adds 100 and not 1, so a cancelled timer that still fired would stand out in the count.
  TimerId cancelled = app->start_timer(100ms, [&] { fired += 100; });
  app->cancel_timer(cancelled);
  // At 249 ms the cancelled timer's 100 ms have long passed while the other is one millisecond
  // short, so a count of 0 covers both.
  clock.advance(249ms);
  app->run_until_idle();
  EXPECT_EQ(fired, 0);
  clock.advance(1ms);
  app->run_until_idle();
  EXPECT_EQ(fired, 1);
}

TEST_F(HeadlessFixture, run_on_main_thread_runs_at_once_on_main_and_queues_elsewhere) {
  auto app = make();
  int ran = 0;
  ASSERT_TRUE(app->run_on_main_thread([&] { ++ran; }).ok());
  EXPECT_EQ(ran, 1);
  // From another thread the call only queues the work. After the join the count is still 1, and
  // the 10 is added once this thread runs the loop.
  std::thread([&] { ASSERT_TRUE(app->run_on_main_thread([&] { ran += 10; }).ok()); }).join();
  EXPECT_EQ(ran, 1);
  app->run_until_idle();
  EXPECT_EQ(ran, 11);
}

TEST_F(HeadlessFixture, window_calls_from_other_threads_are_carried_to_the_main_thread) {
  auto app = make();
  ASSERT_TRUE(app->start().ok());
  bool done = false;
  std::thread worker([&] {
    auto pet = app->window("pet");
    ASSERT_TRUE(pet);
    EXPECT_TRUE(pet->hide().ok());
    done = true;
  });
  while (app->window_state("pet")->visible) app->run_until_idle();
  // The join comes after the loop has carried out the hide. Joining first could leave both threads
  // waiting for each other, as the worker's call needs this thread. It also makes the plain bool
  // done readable here.
  worker.join();
  EXPECT_TRUE(done);
}

TEST_F(HeadlessFixture, managed_state_is_found_by_type_and_never_replaced) {
  struct Counter { int value = 0; };
  auto app = make();
  EXPECT_EQ(app->try_state<Counter>(), nullptr);
  EXPECT_TRUE(app->manage(std::make_unique<Counter>(Counter{3})));
  // The second object of the same type is refused, and the first, with value 3, stays in place.
  EXPECT_FALSE(app->manage(std::make_unique<Counter>(Counter{4})));
  ASSERT_NE(app->try_state<Counter>(), nullptr);
  EXPECT_EQ(app->try_state<Counter>()->value, 3);
}

TEST_F(HeadlessFixture, unknown_commands_are_rejected_by_the_shell) {
  AppHooks hooks;
  hooks.invoke = [](App&, Invocation& invocation) {
    // Returning false leaves the reply untouched and tells the shell that the command is not
    // known, so the shell sends the rejection.
    if (invocation.command != "known") return false;
    invocation.reply.resolve("1");
    return true;
  };
  auto app = make(default_desktop(), std::move(hooks));
  ASSERT_TRUE(app->start().ok());
  std::vector<std::string> replies;
  auto record = [&] { return recorder(replies); };
  app->invoke("pet", "known", nlohmann::json::object(), record());
  app->invoke("pet", "Known", nlohmann::json::object(), record());
  // The window is looked up before the hook is asked: "known" would otherwise have been answered
  // with 1.
  app->invoke("settings", "known", nlohmann::json::object(), record());
  EXPECT_EQ(replies, (std::vector<std::string>{"ok 1", "err \"Command Known not found\"",
                                               "err \"window not found: settings\""}));
}

TEST_F(HeadlessFixture, replies_and_events_leave_as_valid_utf8_and_no_exception_escapes) {
  AppHooks hooks;
  hooks.invoke = [](App&, Invocation& invocation) -> bool {
    // The byte E9 alone is not valid UTF-8. A rejection is plain text that still becomes a JSON
    // string, while resolve takes finished JSON, so the repair has to work on both.
    if (invocation.command == "reject") invocation.reply.reject("caf\xE9.riv");
    else if (invocation.command == "resolve") invocation.reply.resolve("[\"caf\xE9\",1]");
    else throw std::runtime_error("boom");
    return true;
  };
  auto app = make(default_desktop(), std::move(hooks));
  ASSERT_TRUE(app->start().ok());
  // Replies and observed events go into one list, which also fixes their order relative to each
  // other.
  std::vector<std::string> out;
  app->set_emit_observer([&](std::string_view event, const std::string& payload) {
    out.push_back(std::string(event) + " " + payload);
  });
  auto record = [&] { return recorder(out); };
  app->invoke("pet", "reject", nlohmann::json::object(), record());
  app->invoke("pet", "resolve", nlohmann::json::object(), record());
  app->invoke("pet", "throws", nlohmann::json::object(), record());
  EXPECT_TRUE(app->emit_json_text("skin\xFF", "{\"name\":\"caf\xE9\"}").ok());
  // By default the JSON library throws when it writes a string with invalid UTF-8, so emit has to
  // replace the bad byte for this to succeed.
  EXPECT_TRUE(app->emit("skin", nlohmann::json("caf\xE9")).ok());
  EXPECT_EQ(out, (std::vector<std::string>{
                     "err \"caf\uFFFD.riv\"", "ok [\"caf\uFFFD\",1]", "err \"the command failed: boom\"",
                     "skin\uFFFD {\"name\":\"caf\uFFFD\"}", "skin \"caf\uFFFD\""}));

  // A sink or a menu handler that throws stops there.
  EXPECT_NO_THROW(Reply([](ReplyMessage) { throw std::runtime_error("sink"); }).resolve("1"));
  app->set_menu_event_handler([](App&, const std::string&) { throw std::runtime_error("menu"); });
  // The click needs an enabled item with this id, or it would be refused before reaching the
  // handler that throws.
  ASSERT_TRUE(app->create_tray_icon({"main", "Ombrel", std::nullopt, Menu{{{PlainItem{"quit", "退出", true}}}}}).ok());
  EXPECT_NO_THROW((void)app->click_menu("quit"));
}

TEST_F(HeadlessFixture, menu_clicks_reach_the_one_handler_and_flip_check_items) {
  auto app = make();
  ASSERT_TRUE(app->start().ok());
  std::vector<std::string> clicks;
  app->set_menu_event_handler([&](App&, const std::string& id) { clicks.push_back(id); });
  Menu tray{{{PlainItem{"quit", "退出", true}}}};
  ASSERT_TRUE(app->create_tray_icon({"main", "Ombrel", std::nullopt, tray}).ok());
  // A tray icon's id can be taken only once.
  EXPECT_FALSE(app->create_tray_icon({"main", "Ombrel", std::nullopt, tray}).ok());
  Menu popup{{{CheckItem{"toggle-think", "深思", true, false}},
              {Submenu{"大脑", true, {{PlainItem{"no-models", "…", false}}}}}}};
  ASSERT_TRUE(app->window("pet")->popup_menu(popup).ok());
  // A disabled item inside a submenu is refused without calling the handler, so it is absent from
  // clicks below.
  EXPECT_FALSE(app->click_menu("no-models").ok());  // disabled
  EXPECT_TRUE(app->click_menu("toggle-think").ok());
  EXPECT_FALSE(app->popup_menu());  // closed by the click
  // With the popup closed, the click finds its item in the tray menu.
  EXPECT_TRUE(app->click_menu("quit").ok());
  EXPECT_FALSE(app->click_menu("nothing").ok());
  EXPECT_EQ(clicks, (std::vector<std::string>{"toggle-think", "quit"}));
  // One id on two items (a list from elsewhere may repeat a name): shown, and a click sends it.
  Menu twice{{{PlainItem{"a", "a", true}}, {PlainItem{"a", "b", true}}}};
  // Replaces the tray's menu as a whole.
  ASSERT_TRUE(app->set_tray_menu("main", twice).ok());
  EXPECT_TRUE(app->click_menu("a").ok());
  EXPECT_EQ(clicks.back(), "a");
  Menu nameless{{{PlainItem{"", "a", true}}}};
  // An empty id is refused when the menu is set, as a click on it could not tell the handler
  // anything.
  EXPECT_FALSE(app->set_tray_menu("main", nameless).ok());
}

TEST_F(HeadlessFixture, emits_reach_the_observer_in_order) {
  auto app = make();
  std::vector<std::string> seen;
  app->set_emit_observer([&](std::string_view event, const std::string& payload) {
    seen.push_back(std::string(event) + " " + payload);
  });
  ASSERT_TRUE(app->emit("bring-pet-back", nlohmann::json(nullptr)).ok());
  ASSERT_TRUE(app->emit("skin-changed", nlohmann::json("dog")).ok());
  // The loop never ran, so each emit reached the observer directly; the payload is the value as
  // JSON text, with the quotes around dog.
  EXPECT_EQ(seen, (std::vector<std::string>{"bring-pet-back null", "skin-changed \"dog\""}));
}

TEST_F(HeadlessFixture, exit_request_ends_the_blocking_loop_with_its_code) {
  AppHooks hooks;
  hooks.setup = [](App& app) {
    // The request may come before run() has entered its loop, so it has to be remembered until
    // then for the code 7 to be returned.
    app.start_task("quitter", [&app] { (void)app.request_exit(7); });
    return Status{};
  };
  auto app = make(default_desktop(), std::move(hooks));
  EXPECT_EQ(app->run(), 7);
  EXPECT_FALSE(app->run_on_main_thread([] {}).ok() && !app->is_main_thread());
}

}  // namespace
}  // namespace ombrel::platform::headless
