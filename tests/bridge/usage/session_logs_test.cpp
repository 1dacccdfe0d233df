/*
 * Checks how list_session_logs finds session logs under a home folder: which names and file types
 * it takes, in what order, and how it treats links and colliding names. A test builds a tree in a
 * temporary home, and listed() turns the result into short "source path" strings to compare. Where
 * size, identity, path or key matters, the test looks at the returned entries themselves.
 */
#include "bridge/usage/session_logs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/temp_folder.h"

namespace ombrel::bridge {
namespace {

namespace fs = std::filesystem;

class SessionLogs : public ::testing::Test {
 protected:
  // The listed paths relative to home, with their sources.
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (const SessionLog& log : list_session_logs(home.path())) {
      // Cuts off the home path and the slash after it, hence the + 1, so the expected strings
      // don't depend on where the temporary folder lies.
      out.push_back(std::string(usage_source_name(log.source)) + " " +
                    log.key.substr(home.path().string().size() + 1));
    }
    return out;
  }

  testing::TempFolder home;
};

TEST_F(SessionLogs, codex_first_then_claude_depth_first_in_name_order) {
  // The Claude log is written first and rollout-2 before rollout-1, so the order of creation can't
  // produce the expected list.
  home.write(".claude/projects/p1/s.jsonl", "");
  home.write(".codex/sessions/2025/09/15/rollout-2.jsonl", "{}\n");
  home.write(".codex/sessions/2025/09/15/rollout-1.jsonl", "");
  home.write(".codex/sessions/2025/09/16/a.jsonl", "");
  home.write(".codex/sessions/2025/top.jsonl", "");
  // None of these three names is listed: JSONL in capitals doesn't match the suffix, and .jsonl
  // has nothing before it.
  home.write(".codex/sessions/usage.JSONL", "");
  home.write(".codex/sessions/notes.txt", "");
  home.write(".codex/sessions/.jsonl", "");
  // A folder whose name ends in .jsonl is walked as a folder and is no entry itself.
  home.write(".codex/sessions/logs.jsonl/inner.jsonl", "");
  home.write(".codex/other/x.jsonl", "");
  EXPECT_EQ(listed(), (std::vector<std::string>{
                          "Codex .codex/sessions/2025/09/15/rollout-1.jsonl",
                          "Codex .codex/sessions/2025/09/15/rollout-2.jsonl",
                          "Codex .codex/sessions/2025/09/16/a.jsonl",
                          "Codex .codex/sessions/2025/top.jsonl",
                          "Codex .codex/sessions/logs.jsonl/inner.jsonl",
                          "Claude .claude/projects/p1/s.jsonl",
                      }));
  const auto logs = list_session_logs(home.path());
  // Entry 1 is rollout-2, whose two braces and line break make 3 bytes.
  EXPECT_EQ(logs[1].size, 3u);
  struct stat info {};
  ASSERT_EQ(::stat(logs[1].path.c_str(), &info), 0);
  EXPECT_EQ(logs[1].identity, (FileIdentity{static_cast<std::uint64_t>(info.st_dev), info.st_ino}));
  EXPECT_EQ(logs[1].path, home.path() / ".codex/sessions/2025/09/15/rollout-2.jsonl");
}

TEST_F(SessionLogs, missing_folders_list_nothing) {
  EXPECT_TRUE(listed().empty());
  home.write(".codex/sessions", "a file, not a folder");
  EXPECT_TRUE(listed().empty());
}

TEST_F(SessionLogs, links_are_followed_and_each_folder_and_file_is_listed_once) {
  home.write(".codex/sessions/a/one.jsonl", "");
  fs::create_directory_symlink("..", home.path() / ".codex/sessions/a/up");         // a cycle
  home.make_folder(".claude");
  // Claude's root leads to a folder the Codex walk has already visited, so one.jsonl gets no
  // Claude entry.
  fs::create_directory_symlink(home.path() / ".codex/sessions/a", home.path() / ".claude/projects");
  home.write("elsewhere/far.jsonl", "");
  fs::create_directory_symlink(home.path() / "elsewhere", home.path() / ".codex/sessions/b");
  // By the time c.jsonl is reached, its target is listed under a/, so the link adds nothing.
  fs::create_symlink(home.path() / ".codex/sessions/a/one.jsonl", home.path() / ".codex/sessions/c.jsonl");
  fs::create_symlink(home.path() / "nowhere.jsonl", home.path() / ".codex/sessions/d.jsonl");  // dangling
  EXPECT_EQ(listed(), (std::vector<std::string>{"Codex .codex/sessions/a/one.jsonl",
                                                "Codex .codex/sessions/b/far.jsonl"}));
}

TEST_F(SessionLogs, only_regular_files_are_listed) {
  home.make_folder(".codex/sessions");
  // The name fits, so the file type alone has to keep it out.
  ASSERT_EQ(::mkfifo((home.path() / ".codex/sessions/pipe.jsonl").c_str(), 0600), 0);
  home.write(".codex/sessions/real.jsonl", "");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Codex .codex/sessions/real.jsonl"}));
}

TEST_F(SessionLogs, names_that_are_not_utf8_share_a_key_only_once) {
  // Each bad byte becomes U+FFFD (bytes EF BF BD) in the key, so both names yield one key and a
  // single entry stays.
  home.write(".codex/sessions/a\xff.jsonl", "");
  home.write(".codex/sessions/a\xfe.jsonl", "");
  const auto logs = list_session_logs(home.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].key, (home.path() / ".codex/sessions/a\xef\xbf\xbd.jsonl").string());
  EXPECT_EQ(logs[0].path, home.path() / ".codex/sessions/a\xfe.jsonl");  // the first in byte order
}

}  // namespace
}  // namespace ombrel::bridge
