/*
 * Runs small shell scripts through run_process and checks what the child received, what came back
 * and how the run was said to end. Each test writes its script into a temporary folder, fills in a
 * ProcessRequest and compares the result's ending, exit code and captured streams. Two tables hold
 * the cases that differ only in data: RunTable for children that end by themselves, HangTable for
 * runs that the deadline must stop. The remaining tests cover the program search, refused starts,
 * output limits and large input.
 */
#include "system/process_runner.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "base/fake_program.h"
#include "base/temp_folder.h"

namespace ombrel::platform {
namespace {

using namespace std::chrono_literals;
using ombrel::testing::TempFolder;

// Generous: the runs below end long before it unless the runner is broken.
constexpr auto kLongDeadline = 60s;
// Short on purpose, as these children never end by themselves, yet long enough for a loaded
// machine to run the few shell lines that record their process ids first.
constexpr auto kShortDeadline = 2s;

// The script lands in the bin folder under home, which the search path test relies on when it
// builds its path entries.
std::filesystem::path write_script(const TempFolder& home, const std::string& name, const std::string& body) {
  return ombrel::testing::write_fake_program(home, "bin/" + name, body);
}

// Sets the long deadline, so a test that uses this has to set just the fields it is about.
ProcessRequest request_for(std::string program, std::vector<std::string> args = {}) {
  ProcessRequest request;
  request.program = std::move(program);
  request.args = std::move(args);
  request.deadline = kLongDeadline;
  return request;
}

// One run and its expected result. An input of nullopt means none was given, which is a different
// request from an empty string, though cat sees the end at once in both cases.
struct RunCase {
  const char* name;
  const char* script;
  std::vector<std::string> args;
  std::optional<std::string> input;
  ChildOutput output;
  int exit_code;
  std::string out;
  std::string err;
};

class RunTable : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTable, gives_the_child_exactly_what_was_asked_and_keeps_what_it_says) {
  const auto& c = GetParam();
  TempFolder home;
  ProcessRequest request;
  request.program = write_script(home, "child", c.script).string();
  request.args = c.args;
  request.input = c.input;
  request.output = c.output;
  request.working_folder = home.make_folder("work");
  request.deadline = kLongDeadline;
  const auto result = run_process(request);
  ASSERT_EQ(result.ending, ProcessEnding::exited) << result.failure;
  EXPECT_EQ(result.exit_code, c.exit_code);
  std::string expected_out = c.out;
  // The temporary folder's path is known only at run time, so the table holds a marker that is
  // replaced here by the path and the line feed that pwd prints.
  if (expected_out == "<work>") expected_out = (home.path() / "work").string() + "\n";
  EXPECT_EQ(result.out, expected_out);
  EXPECT_EQ(result.err, c.err);
}

// The name of each case becomes the end of its test name, so it must be unique and made of
// letters, digits and underscores. In the last case the shell kills itself with signal 9, and the
// run still counts as exited, with code 128 + 9 = 137.
INSTANTIATE_TEST_SUITE_P(
    Runner, RunTable,
    ::testing::Values(
        RunCase{"arguments_exactly", R"(for a in "$@"; do printf '[%s]' "$a"; done)",
                {"-p", "", "two words", "a \"quote\"", "line\nfeed", "$HOME;*"}, std::nullopt, ChildOutput::pipe, 0,
                "[-p][][two words][a \"quote\"][line\nfeed][$HOME;*]", ""},
        RunCase{"input_whole_then_closed", "cat", {}, "first\nsecond, no line feed", ChildOutput::pipe, 0,
                "first\nsecond, no line feed", ""},
        RunCase{"empty_input_closed_at_once", "cat; echo done", {}, "", ChildOutput::pipe, 0, "done\n", ""},
        RunCase{"no_input_is_the_null_device", "cat; echo done", {}, std::nullopt, ChildOutput::pipe, 0, "done\n", ""},
        RunCase{"exit_code_and_error_stream", "echo out; echo why >&2; exit 3", {}, std::nullopt, ChildOutput::pipe, 3,
                "out\n", "why\n"},
        RunCase{"working_folder", "pwd", {}, std::nullopt, ChildOutput::pipe, 0, "<work>", ""},
        RunCase{"output_to_the_null_device", "echo hidden; echo shown >&2", {}, std::nullopt,
                ChildOutput::null_device, 0, "", "shown\n"},
        RunCase{"killed_by_a_signal", "kill -9 $$", {}, std::nullopt, ChildOutput::pipe, 128 + SIGKILL, "", ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Runner, finds_a_bare_name_on_absolute_search_path_entries_only) {
  TempFolder home;
  write_script(home, "child", "echo found");
  const auto bin = (home.path() / "bin").string();
  // This leads to the same bin folder from the current directory, so a search that honoured
  // relative entries would find the script through it.
  const auto relative = std::filesystem::relative(home.path() / "bin").string();
  // The two colons enclose an empty entry, which shells traditionally take as the current
  // directory. Both it and the relative entry must be passed over, leaving the absolute one.
  ASSERT_TRUE(find_on_search_path("child", relative + "::" + bin).ok());
  EXPECT_EQ(find_on_search_path("child", relative + "::" + bin).value(), home.path() / "bin" / "child");
  EXPECT_FALSE(find_on_search_path("child", relative + "::").ok());
  EXPECT_FALSE(find_on_search_path("child", "").ok());

  auto request = request_for("child");
  request.search_path = "/nonexistent:" + bin;
  const auto result = run_process(request);
  ASSERT_EQ(result.ending, ProcessEnding::exited) << result.failure;
  EXPECT_EQ(result.out, "found\n");
}

// Every request here must end as start_failed with a reason given: an empty program, a missing
// file, a name not on the search path, an argument with a NUL inside, an argument of
// kArgumentLimit characters and a missing working folder. The script creates the marker file, so
// the marker shows whether a child ran after all.
TEST(Runner, refuses_what_cannot_start_before_anything_runs) {
  TempFolder home;
  const auto marker = home.path() / "ran";
  const auto program = write_script(home, "child", "touch '" + marker.string() + "'").string();
  std::vector<ProcessRequest> requests = {
      request_for(""),
      request_for((home.path() / "missing").string()),
      request_for("no-such-program-anywhere"),
      request_for(program, {std::string("a\0b", 3)}),
      request_for(program, {std::string(kArgumentLimit, 'x')}),
      request_for(program),
  };
  // The indexes follow the order of the list above: 2 is the bare name, 5 the otherwise valid
  // program.
  requests[2].search_path = "/usr/bin:/bin";
  requests[5].working_folder = home.path() / "missing";
  for (const auto& request : requests) {
    const auto result = run_process(request);
    EXPECT_EQ(result.ending, ProcessEnding::start_failed) << request.program;
    EXPECT_FALSE(result.failure.empty());
  }
  // This has to come before the run below, which does start the script and so creates the marker.
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Just under the limit still starts.
  const auto fits = run_process(request_for(program, {std::string(kArgumentLimit - 1, 'x')}));
  EXPECT_EQ(fits.ending, ProcessEnding::exited) << fits.failure;
}

// Each burst is far larger than a pipe holds by default. A runner that read one stream to its end
// before the other would leave the child blocked on the unread one. Output past the limit must
// still be read and dropped, or the child could not reach its last echo and exit with 0.
TEST(Runner, drains_both_streams_together_and_keeps_each_up_to_its_limit) {
  TempFolder home;
  const auto program = write_script(home, "child",
                                    "head -c 3000000 /dev/zero >&2; head -c 3000000 /dev/zero; "
                                    "head -c 3000000 /dev/zero >&2; echo end >&2").string();
  auto request = request_for(program);
  request.output_limit = 1000000;
  const auto result = run_process(request);
  ASSERT_EQ(result.ending, ProcessEnding::exited) << result.failure;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.size(), 1000000u);
  EXPECT_TRUE(result.out_cut);
  EXPECT_EQ(result.err.size(), 1000000u);
  EXPECT_TRUE(result.err_cut);
}

TEST(Runner, writes_large_input_while_reading_the_echo) {
  TempFolder home;
  std::string input;
  // Counting lines makes the text differ all along, so a lost, repeated or swapped piece shows up
  // in the comparison.
  for (int i = 0; input.size() < 4'000'000; ++i) input += std::to_string(i) + "\n";
  auto request = request_for(write_script(home, "child", "cat").string());
  request.input = input;
  const auto result = run_process(request);
  ASSERT_EQ(result.ending, ProcessEnding::exited) << result.failure;
  EXPECT_EQ(result.out, input);
  EXPECT_FALSE(result.out_cut);
}

TEST(Runner, a_child_that_exits_unread_is_a_write_failure_not_a_signal) {
  TempFolder home;
  auto request = request_for(write_script(home, "child", "exit 0").string());
  // Far more than the pipe takes in, so the write cannot finish before the child is gone; a short
  // input could fit in the pipe's buffer and hide the failure.
  request.input = std::string(4'000'000, 'x');
  const auto result = run_process(request);
  EXPECT_EQ(result.ending, ProcessEnding::write_failed);
  EXPECT_FALSE(result.failure.empty());
  // Still here: SIGPIPE did not end the test program, and it stays deliverable afterwards.
  sigset_t mask;
  // With a null set this call changes nothing and only reads the calling thread's mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGPIPE));
}

struct HangCase {
  const char* name;
  const char* script;
  std::optional<std::string> input;
  std::size_t processes;  // the child and its grandchildren
};

class HangTable : public ::testing::TestWithParam<HangCase> {};

// The script first writes its own process id to the file, then each background sleep appends its
// id through $1. After the run, all the recorded processes must be gone, not just the direct
// child.
TEST_P(HangTable, the_deadline_kills_the_whole_group) {
  const auto& c = GetParam();
  TempFolder home;
  const auto pids = home.path() / "pids";
  ProcessRequest request;
  request.program = write_script(home, "child", "echo $$ > '" + pids.string() + "'\n" + c.script).string();
  request.args = {pids.string()};
  request.input = c.input;
  request.deadline = kShortDeadline;
  const auto result = run_process(request);
  // This holds even where the child exits at once, because the grandchild keeps the output pipe
  // open and the stream does not end.
  EXPECT_EQ(result.ending, ProcessEnding::timed_out);
  const auto ids = ombrel::testing::read_process_ids(pids);
  // Counts recorded ids: a background sleep adds one, giving 2, while the foreground sleep of the
  // last case is not recorded, giving 1.
  EXPECT_EQ(ids.size(), c.processes);
  EXPECT_TRUE(ombrel::testing::processes_end(ids));
}

INSTANTIATE_TEST_SUITE_P(
    Runner, HangTable,
    ::testing::Values(
        HangCase{"never_ends_with_a_grandchild_on_its_output", "sleep 1000 & echo $! >> \"$1\"; wait", std::nullopt, 2},
        HangCase{"exits_but_a_grandchild_holds_its_output", "sleep 1000 & echo $! >> \"$1\"; exit 0", std::nullopt, 2},
        HangCase{"never_reads_its_input", "sleep 1000", std::string(4'000'000, 'x'), 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace ombrel::platform
