/*
 * Checks the scan that follows session logs and books the tokens of their new lines. start() loads
 * the stored cursors, or takes the logs' present ends as a baseline; each scan_once() then reads
 * from the stored offset to the last complete line, books one report per source and saves the
 * cursors if they changed. The tests write real files in a temporary home and compare bookings,
 * events, offsets and the cursor file. LogTailReader is also tested alone, and scan_usage is run
 * against a fake sleeper.
 */
#include "bridge/usage/usage_scan.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/fake_sleeper.h"
#include "base/temp_folder.h"
#include "pet/pet_fixture.h"

namespace ombrel::bridge {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCodexLog = ".codex/sessions/2025/09/15/rollout-1.jsonl";
constexpr const char* kClaudeLog = ".claude/projects/-home-me-work/s1.jsonl";

// One complete line, line break included, so lines can be joined with + and codex(n).size() is an
// offset step.
std::string codex(std::uint64_t tokens) {
  return R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"total_tokens":)" +
         std::to_string(tokens) + "}}}}\n";
}

// Counts input + output. The text only changes the line's length; it goes in unescaped, so it must
// hold no quotes or backslashes.
std::string claude(std::uint64_t input, std::uint64_t output, const std::string& text = "ok") {
  return R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + text +
         R"("}],"usage":{"input_tokens":)" + std::to_string(input) + R"(,"output_tokens":)" + std::to_string(output) +
         "}}}\n";
}

class UsageScanTest : public pet::testing::PetFixture {
 protected:
  fs::path app_dir() const { return home.path() / "app"; }
  fs::path log(const char* relative) const { return home.path() / relative; }

  std::unique_ptr<UsageScan> make_scan() {
    // The callbacks read and write this fixture's members when called, so a test can set
    // token_warn before or after the scan is made.
    return std::make_unique<UsageScan>(
        app_dir(), home.path(),
        UsageScanServices{state, clock, events, [this] { return token_warn; },
                          [this](std::uint64_t today) { warnings.push_back(today); }});
  }
  void start() {
    // Calling this again replaces the scan while the files stay, which is how a restart is played.
    scan = make_scan();
    scan->start();
  }
  void append(const char* relative, const std::string& text) {
    fs::create_directories(log(relative).parent_path());
    // Appending keeps the inode, so the log stays the same file to the scan. The temporary stream
    // closes at the end of the statement, so the text is in the file before the next scan.
    std::ofstream(log(relative), std::ios::app | std::ios::binary) << text;
  }
  // Puts a new file in the log's place, as a rotation does: never the old inode.
  void replace(const char* relative, const std::string& text) {
    ASSERT_TRUE(replace_file_atomically(log(relative), text).ok());
  }
  // Scans once and answers the events it sent.
  std::vector<std::string> scan_events() {
    // Without this, the names from earlier scans would be answered again.
    events.events.clear();
    scan->scan_once();
    return events.names();
  }
  std::uint64_t booked(const std::string& agent) {
    auto it = pet().agent_stats.find(agent);
    // An agent that has booked nothing has no entry and reads as 0.
    return it == pet().agent_stats.end() ? 0 : it->second.tokens;
  }
  // Throws when the log has no cursor yet, so call it only after a start or scan that has seen the
  // log.
  std::uint64_t offset(const char* relative) const { return scan->cursors().offsets.at(log(relative).string()); }
  std::string cursor_file() const {
    return read_regular_file(app_dir() / kUsageCursorsFile).value_or("<missing>");
  }

  ombrel::testing::TempFolder home;
  std::uint64_t token_warn = 0;
  std::vector<std::uint64_t> warnings;
  // Declared last so that it is destroyed first, while the members its callbacks use still exist.
  std::unique_ptr<UsageScan> scan;
};

// What one report sends. A scan that books for both sources sends the pair twice.
const std::vector<std::string> kOneReport = {"pet-state", "usage-changed"};

TEST_F(UsageScanTest, the_first_start_takes_what_the_logs_hold_as_read) {
  append(kCodexLog, codex(500));
  append(kClaudeLog, claude(10, 20));
  start();
  // The offsets stand at the ends of the logs, so the 500 and 30 tokens already there are not
  // booked.
  EXPECT_EQ(offset(kCodexLog), fs::file_size(log(kCodexLog)));
  EXPECT_EQ(offset(kClaudeLog), fs::file_size(log(kClaudeLog)));
  EXPECT_EQ(parse_cursor_state(cursor_file()).value(), scan->cursors());
  EXPECT_TRUE(scan_events().empty());

  append(kCodexLog, codex(1200) + codex(34));
  // Two lines of one source make a single report of 1200 + 34 = 1234.
  EXPECT_EQ(scan_events(), kOneReport);
  EXPECT_EQ(booked("Codex"), 1234u);
  EXPECT_EQ(pet().tokens_today, 1234u);
  EXPECT_EQ(pet().last_agent, "Codex");
  EXPECT_EQ(events.events[1].payload, "null");
  EXPECT_EQ(parse_cursor_state(cursor_file()).value(), scan->cursors());
  EXPECT_TRUE(scan_events().empty());
}

TEST_F(UsageScanTest, both_sources_in_one_scan_are_booked_apart) {
  start();
  append(kCodexLog, codex(7));  // made after the baseline: read from its first byte
  append(kClaudeLog, claude(10, 5) + claude(1, 1));
  EXPECT_EQ(scan_events(), (std::vector<std::string>{"pet-state", "usage-changed", "pet-state", "usage-changed"}));
  EXPECT_EQ(booked("Codex"), 7u);
  EXPECT_EQ(booked("Claude"), 17u);
  EXPECT_EQ(pet().tokens_total, 24u);
  // Codex is reported before Claude, so Claude is the last agent.
  EXPECT_EQ(pet().last_agent, "Claude");
}

TEST_F(UsageScanTest, an_unfinished_line_waits_for_its_line_break) {
  start();
  const std::string line = codex(40);
  append(kCodexLog, codex(2) + line.substr(0, 30));
  scan_events();
  EXPECT_EQ(booked("Codex"), 2u);
  // The offset stops after the last line break, not at the end of the file; the 30 loose bytes
  // will be read again with the rest of their line.
  EXPECT_EQ(offset(kCodexLog), codex(2).size());
  append(kCodexLog, line.substr(30, line.size() - 31));  // all but the line break
  EXPECT_TRUE(scan_events().empty());
  // The carriage return before the line break is white space to the line rule, so the line still
  // counts its 40.
  append(kCodexLog, "\r\n");
  EXPECT_EQ(scan_events(), kOneReport);
  EXPECT_EQ(booked("Codex"), 42u);
  EXPECT_EQ(offset(kCodexLog), fs::file_size(log(kCodexLog)));
}

TEST_F(UsageScanTest, a_bad_line_counts_nothing_and_the_log_reads_on) {
  start();
  std::string text = codex(3);
  text.insert(text.find("event_msg"), "\xff");  // not UTF-8
  // Only 5 and 6 count. The bytes e4 bd begin a three-byte character that never ends; the line
  // break after them must still end the line, or the 6 would be lost with it.
  append(kCodexLog, text + "not json\n\n" + codex(5) + "\xe4\xbd\n" + codex(6));
  scan_events();
  EXPECT_EQ(booked("Codex"), 11u);
  EXPECT_EQ(offset(kCodexLog), fs::file_size(log(kCodexLog)));
  append(kCodexLog, codex(1));
  scan_events();
  EXPECT_EQ(booked("Codex"), 12u);
  // A line that counts nothing, with no counting line after it, is read past all the same.
  append(kCodexLog, R"({"type":"event_msg","payload":{"type":"token_count","info":null}})" "\n");
  // Nothing is booked, so no event is sent, but the moved offset is stored all the same.
  EXPECT_TRUE(scan_events().empty());
  EXPECT_EQ(offset(kCodexLog), fs::file_size(log(kCodexLog)));
  EXPECT_EQ(parse_cursor_state(cursor_file()).value(), scan->cursors());
}

TEST_F(UsageScanTest, a_shorter_log_waits_until_it_grows_past_its_offset) {
  append(kCodexLog, codex(1000) + codex(1000));
  start();
  const std::uint64_t baseline = offset(kCodexLog);
  std::ofstream(log(kCodexLog), std::ios::trunc | std::ios::binary) << codex(1);  // same file, cut
  EXPECT_TRUE(scan_events().empty());
  // The inode is unchanged, so the offset is kept. Starting over at 0 would book the first line.
  EXPECT_EQ(offset(kCodexLog), baseline);
  // Now three lines 3 bytes shorter than the old ones: the offset lies inside the third.
  append(kCodexLog, codex(2) + codex(3));
  // The old offset is 6 bytes into the third line, whose remainder is no JSON value and counts
  // nothing. The line with 4, appended next, is read whole.
  EXPECT_TRUE(scan_events().empty());
  append(kCodexLog, codex(4));
  scan_events();
  EXPECT_EQ(booked("Codex"), 4u);
}

TEST_F(UsageScanTest, a_log_replaced_under_its_name_is_read_from_its_start) {
  append(kCodexLog, codex(500));
  start();
  // The new inode gives the log a new identity, so reading starts at byte 0 and 7 + 8 + 9 = 24 is
  // booked. Keeping the old offset would land inside the second line and book only the 9.
  replace(kCodexLog, codex(7) + codex(8) + codex(9));  // longer than the old offset
  scan_events();
  EXPECT_EQ(booked("Codex"), 24u);
  replace(kCodexLog, codex(1));  // shorter than it
  scan_events();
  EXPECT_EQ(booked("Codex"), 25u);
  EXPECT_EQ(parse_cursor_state(cursor_file()).value(), scan->cursors());
}

TEST_F(UsageScanTest, a_restart_counts_nothing_twice) {
  append(kCodexLog, codex(500));
  start();
  append(kCodexLog, codex(10));
  append(kClaudeLog, claude(1, 2) + "{\"type\":\"assist");
  scan_events();
  // The loose start of the Claude line lives only in the log, not in the cursors. The new scan
  // therefore has to read it from the file again: 1 + 2 before the restart and 30 after it make
  // 33.
  start();  // a new program over the same files
  EXPECT_TRUE(scan_events().empty());
  append(kClaudeLog, "ant\",\"message\":{\"usage\":{\"input_tokens\":30}}}\n");
  append(kCodexLog, codex(20));
  scan_events();
  EXPECT_EQ(booked("Codex"), 30u);
  EXPECT_EQ(booked("Claude"), 33u);
}

TEST_F(UsageScanTest, a_rejected_cursor_file_gives_no_baseline) {
  append(kCodexLog, codex(500));
  fs::create_directories(app_dir());
  // {} lacks offsets, so the file is rejected. Unlike a missing file, this sets no baseline, and
  // the next scan books the log from its start.
  ASSERT_TRUE(replace_file_atomically(app_dir() / kUsageCursorsFile, "{}").ok());
  start();
  EXPECT_TRUE(scan->cursors().offsets.empty());
  scan_events();
  EXPECT_EQ(booked("Codex"), 500u);
  EXPECT_EQ(parse_cursor_state(cursor_file()).value(), scan->cursors());
}

TEST_F(UsageScanTest, offsets_stored_without_identities_stand_and_learn_theirs) {
  append(kCodexLog, codex(500));
  fs::create_directories(app_dir());
  // The path is pasted into the JSON unescaped, which works as long as the temporary path needs no
  // escapes.
  const std::string offsets = "{\"offsets\": {\"" + log(kCodexLog).string() + "\": " +
                              std::to_string(fs::file_size(log(kCodexLog))) + "}}";
  ASSERT_TRUE(replace_file_atomically(app_dir() / kUsageCursorsFile, offsets).ok());
  start();
  EXPECT_TRUE(scan_events().empty());
  EXPECT_EQ(parse_cursor_state(cursor_file())->identities.size(), 1u);
  // Only the identity learned by the scan above tells this file from the old one. By the offset
  // alone, reading would begin inside the second line and book nothing.
  replace(kCodexLog, codex(1) + codex(2));
  scan_events();
  EXPECT_EQ(booked("Codex"), 3u);
}

TEST_F(UsageScanTest, the_scan_that_reaches_the_days_threshold_says_the_warning_once) {
  token_warn = 1000;
  start();
  append(kCodexLog, codex(600));
  scan_events();
  EXPECT_TRUE(warnings.empty());
  append(kCodexLog, codex(400));
  append(kClaudeLog, claude(1, 1));
  scan_events();
  // 600 + 400 reaches 1000 exactly, and reaching it is enough. The warning carries the total at
  // that moment, not the 1002 after Claude's report.
  EXPECT_EQ(warnings, (std::vector<std::uint64_t>{1000}));  // said by the Codex report, Claude's came after
  append(kCodexLog, codex(5000));
  scan_events();
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(pet().tokens_today, 6002u);
}

// A log in memory: big ones never reach the disk of a shared machine.
class MemoryLog {
 public:
  // Writing leaves the descriptor's position at the end, so a reader must go by the offsets it is
  // given.
  explicit MemoryLog(const std::string& text) : fd_(::memfd_create("log", MFD_CLOEXEC)) {
    EXPECT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The object owns the descriptor, so what fd() returns is valid only while the object lives.
  ~MemoryLog() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

TEST(LogTailReader, lines_across_read_chunks_count_exactly_and_an_overlong_one_is_passed_over) {
  std::string text;
  std::uint64_t expected = 0;
  std::uint64_t last = 0;
  for (std::uint64_t i = 0; text.size() < 3 * kLogReadChunk; ++i) {
    // The text grows by one byte from line to line, up to 2999, so chunk borders fall at varying
    // places within lines. Line i counts i + 1.
    text += claude(i, 1, std::string(i % 3000, 'x'));
    last = i + 1;
    expected += last;
  }
  const std::size_t lines_end = text.size();
  // The text alone fills kMaxLogLineBytes, so with its JSON around it the line is too long and its
  // million isn't counted. The short line after it must still add its 4.
  text += claude(1'000'000, 0, std::string(kMaxLogLineBytes, 'y')) + claude(2, 2);
  const std::size_t complete = text.size();
  text += "{\"type\":\"assistant\"";
  const MemoryLog log(text);
  LogTailReader reader;
  const auto whole = reader.read(log.fd(), 0, text.size(), UsageSource::claude);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->tokens, expected + 4);
  // The end lies after the last line break and leaves out the unfinished line added last.
  EXPECT_EQ(whole->end, complete);
  // From inside a line, up to a size inside another: the cut lines count nothing.
  const auto part = reader.read(log.fd(), 5, lines_end - 5, UsageSource::claude);
  ASSERT_TRUE(part.ok());
  // The third argument is an end position, not a length: as a length, 5 + (lines_end - 5) would
  // reach lines_end and count the last line too.
  EXPECT_EQ(part->tokens, expected - 1 - last);  // the first line (0 + 1) and the last are cut
  EXPECT_LT(part->end, lines_end);
  EXPECT_EQ(reader.read(-1, 0, 10, UsageSource::claude).ok(), false);
}

TEST_F(UsageScanTest, a_scan_that_moves_nothing_leaves_the_file_alone) {
  append(kCodexLog, codex(1));
  start();
  // With the file gone, any save would show by bringing it back.
  fs::remove(app_dir() / kUsageCursorsFile);
  scan_events();
  EXPECT_EQ(cursor_file(), "<missing>");
  append(kCodexLog, codex(2));
  scan_events();
  EXPECT_EQ(parse_cursor_state(cursor_file()).value(), scan->cursors());
}

TEST_F(UsageScanTest, the_task_scans_every_period_until_stopped) {
  append(kCodexLog, codex(1));
  // Made but not started, because scan_usage takes the baseline itself.
  scan = make_scan();
  ombrel::testing::FakeSleeper sleeper;
  std::thread task([&] { scan_usage(*scan, sleeper); });
  EXPECT_EQ(sleeper.next_deadline(), Sleeper::Duration(kUsageScanPeriod));
  // The baseline is taken before the first wait.
  EXPECT_EQ(parse_cursor_state(cursor_file())->offsets.size(), 1u);
  append(kCodexLog, codex(9));
  sleeper.advance(kUsageScanPeriod);
  EXPECT_EQ(sleeper.next_deadline(), Sleeper::Duration(2 * kUsageScanPeriod));  // one scan between
  sleeper.stop();
  // Joined before the booking is read, so the scan thread is done with the state.
  task.join();
  EXPECT_EQ(booked("Codex"), 9u);
}

TEST_F(UsageScanTest, a_task_stopped_beforehand_touches_nothing) {
  append(kCodexLog, codex(1));
  scan = make_scan();
  ombrel::testing::FakeSleeper sleeper;
  sleeper.stop();
  scan_usage(*scan, sleeper);
  // Not even the baseline is taken, so no cursor file appears.
  EXPECT_EQ(cursor_file(), "<missing>");
}

}  // namespace
}  // namespace ombrel::bridge
