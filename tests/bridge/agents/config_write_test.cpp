/*
 * Checks that write_config_safely replaces an agent's configuration file as a whole, through links
 * if need be, without losing its mode or its former content. The tests prepare a file in a
 * temporary folder, write over it and then look at the text, the mode and the names left beside
 * it. Later ones kill a writer in the middle of its work, or hold a lock on the folder, to see
 * which temporary files the next write clears away.
 */
#include "bridge/agents/config_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/temp_folder.h"
#include "registration_fixture.h"

namespace ombrel::bridge {
namespace {

using testing::file_mode;
using testing::left_beside;
using testing::TempFolder;

std::string text(const std::filesystem::path& path) { return read_regular_file(path).value_or("<missing>"); }

TEST(ConfigWrite, a_new_file_is_private_and_gets_no_backup) {
  TempFolder dir;
  const auto path = dir.path() / "config.toml";
  EXPECT_TRUE(write_config_safely(path, "new"));
  EXPECT_EQ(text(path), "new");
  // There is no earlier mode to keep, so the file is readable by its owner alone, and no earlier
  // content to back up.
  EXPECT_EQ(file_mode(path), 0600u);
  EXPECT_EQ(left_beside(path), std::vector<std::string>{});
}

TEST(ConfigWrite, the_file_and_its_backup_keep_the_mode) {
  // Mode 0400 shows that the file is replaced and not opened for writing, which an ordinary user
  // would be refused.
  for (const unsigned mode : {0600u, 0640u, 0644u, 0400u}) {
    SCOPED_TRACE(mode);
    TempFolder dir;
    const auto path = dir.write("config.yaml", "old");
    ::chmod(path.c_str(), mode);
    EXPECT_TRUE(write_config_safely(path, "new"));
    EXPECT_EQ(text(path), "new");
    EXPECT_EQ(file_mode(path), mode);
    EXPECT_EQ(text(dir.path() / "config.yaml.pet-backup"), "old");
    EXPECT_EQ(file_mode(dir.path() / "config.yaml.pet-backup"), mode);
    // The backup is the one thing left behind; a temporary file would show up here too.
    EXPECT_EQ(left_beside(path), std::vector<std::string>{"config.yaml.pet-backup"});
  }
}

TEST(ConfigWrite, a_newer_write_replaces_an_older_backup_and_none_is_asked) {
  TempFolder dir;
  const auto path = dir.write("settings", "one");
  dir.write("settings.pet-backup", "ancient");
  EXPECT_TRUE(write_config_safely(path, "two"));
  // The backup holds the text from just before the latest write that asked for one: "one" takes
  // the place of "ancient".
  EXPECT_EQ(text(dir.path() / "settings.pet-backup"), "one");
  EXPECT_TRUE(write_config_safely(path, "three", ConfigBackup::none));
  EXPECT_EQ(text(path), "three");
  // The write of "three" asked for no backup, so "two" is not kept anywhere.
  EXPECT_EQ(text(dir.path() / "settings.pet-backup"), "one");
}

TEST(ConfigWrite, a_link_keeps_pointing_at_its_replaced_target) {
  TempFolder dir;
  const auto target = dir.write("real/openclaw.json", "{}");
  ::chmod(target.c_str(), 0600);
  const auto link = dir.path() / "agent/openclaw.json";
  std::filesystem::create_directories(link.parent_path());
  // The link is relative and resolves from the agent folder, not from the working directory, so
  // the writer has to follow it from there.
  std::filesystem::create_symlink("../real/openclaw.json", link);
  EXPECT_TRUE(write_config_safely(link, "{\"a\": 1}"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "../real/openclaw.json");
  EXPECT_EQ(text(target), "{\"a\": 1}");
  EXPECT_EQ(file_mode(target), 0600u);
  // The backup stands beside the real file, not beside the link.
  EXPECT_EQ(text(dir.path() / "real/openclaw.json.pet-backup"), "{}");
}

TEST(ConfigWrite, refuses_what_is_not_a_regular_file_and_never_follows_a_left_over_link) {
  TempFolder dir;
  std::filesystem::create_directories(dir.path() / "folder");
  EXPECT_FALSE(write_config_safely(dir.path() / "folder", "x"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));

  // A link to itself leads to no file at all, so the write must fail and not replace the link.
  std::filesystem::create_symlink("loop", dir.path() / "loop");
  EXPECT_FALSE(write_config_safely(dir.path() / "loop", "x"));

  // A link under the temporary name must not carry the bytes elsewhere.
  const auto outside = dir.write("outside", "mine");
  const auto path = dir.write("config.toml", "old");
  std::filesystem::create_symlink(outside, dir.path() / "config.toml.pet-new");
  EXPECT_TRUE(write_config_safely(path, "new"));
  EXPECT_EQ(text(path), "new");
  EXPECT_EQ(text(outside), "mine");
}

TEST(ConfigWrite, a_killed_writer_leaves_the_old_file_or_a_new_one_whole) {
  TempFolder dir;
  // A mebibyte makes each write long enough for the kill to land inside one, and the two fill
  // letters make a mixed or shortened file differ from both texts.
  const std::string old_text(1 << 20, 'o');
  const std::string new_text(1 << 20, 'n');
  const auto path = dir.write("config.toml", old_text);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child stays in this loop until it is killed, so it does not run the parent's checks. Its
    // first write is new_text, which is what the parent waits for as proof of a finished
    // replacement.
    for (bool flip = false;; flip = !flip) (void)write_config_safely(path, flip ? old_text : new_text);
  }
  // Kill it mid-write once it has replaced the file at least once.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (text(path) != new_text && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  const std::string left = text(path);
  EXPECT_TRUE(left == old_text || left == new_text);
  // The next write gets past whatever was left beside it.
  EXPECT_TRUE(write_config_safely(path, "after"));
  EXPECT_EQ(text(path), "after");
  // The dead writer's temporary file must be gone, leaving just the backup.
  EXPECT_EQ(left_beside(path), std::vector<std::string>{"config.toml.pet-backup"});
}

TEST(ConfigWrite, a_write_clears_what_killed_writers_left_but_not_a_live_writers_file) {
  TempFolder dir;
  const auto path = dir.write("config.toml", "old");
  // These names are the file's or its backup's, followed by .pet-new and either nothing or a dot
  // and six letters or digits.
  const char* left[] = {
      "config.toml.pet-new",                    // the one name older versions used
      "config.toml.pet-new.AbC123",
      "config.toml.pet-backup.pet-new.Zz0099",  // of the backup's write
      "config.toml.pet-backup.pet-new",
  };
  const char* kept[] = {
      "config.toml.pet-new.AbC12",   // not six letters or digits
      "config.toml.pet-new.AbC1-3",
      "config.toml.pet-newer",
      "other.toml.pet-new.AbC123",   // another file's
      "config.toml.pet-backup",
  };
  for (const char* name : left) dir.write(name, "left over");
  for (const char* name : kept) dir.write(name, "keep");
  const auto target = dir.write("outside", "keep");
  // Its name fits the pattern, Link99 being six letters and digits, so only its being a link
  // spares it.
  std::filesystem::create_symlink(target, dir.path() / "config.toml.pet-new.Link99");  // a link is not ours

  // Without a backup this write leaves config.toml.pet-backup alone, which is among the names that
  // must keep their text.
  EXPECT_TRUE(write_config_safely(path, "new", ConfigBackup::none));
  EXPECT_EQ(text(path), "new");
  for (const char* name : left) EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
  for (const char* name : kept) EXPECT_EQ(text(dir.path() / name), "keep") << name;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "config.toml.pet-new.Link99"));

  // While another writer is at work in the folder, its temporary file is its own.
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // The shared lock plays the part of a live writer. A flock lock belongs to the opened folder and
  // not to the process, so it also counts against the write made below by this same test.
  ASSERT_EQ(::flock(folder, LOCK_SH), 0);
  const auto live = dir.write("config.toml.pet-new.Live01", "half");
  // The lock holds back only the clearing: the write itself still goes through, without waiting.
  EXPECT_TRUE(write_config_safely(path, "newer"));
  EXPECT_EQ(text(path), "newer");
  EXPECT_EQ(text(live), "half");
  ::close(folder);
  // Closing the folder gave up the lock, so the same file now counts as left over and is cleared.
  EXPECT_TRUE(write_config_safely(path, "newest"));
  EXPECT_FALSE(std::filesystem::exists(live));
}

TEST(ConfigWrite, suffixes_go_after_the_whole_file_name) {
  // Replacing the extension would give config.pet-backup here, a name that config.yaml in the same
  // folder would share.
  EXPECT_EQ(with_suffix("/h/.codex/config.toml", kBackupSuffix), "/h/.codex/config.toml.pet-backup");
  EXPECT_EQ(with_suffix("/h/config", kNewSuffix), "/h/config.pet-new");
  EXPECT_EQ(with_suffix("/h/.bashrc", kBackupSuffix), "/h/.bashrc.pet-backup");
}

}  // namespace
}  // namespace ombrel::bridge
