/*
 * Drives save_state_file into failure and back to check what a SaveReporter says. The fixture
 * collects the reported lines, and makes a save fail by putting a regular file where the state
 * file's parent folder should be. A run of failures gives one line, the first success after it
 * gives another, and this is tracked for each path.
 */
#include "base/state_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/temp_folder.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;

class SaveReports : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  std::vector<std::string> lines;
  // The callback appends to lines, which is declared earlier and so exists before the reporter and
  // outlives it.
  SaveReporter reporter{[this](const std::string& line) { lines.push_back(line); }};

  // A folder where a file of that name is in the way cannot take the state file.
  fs::path blocked_file(const std::string& name) {
    // The regular file takes the place of the parent folder, so the system answers "Not a
    // directory".
    folder.write(name, "in the way");
    return folder.path() / name / "ui.json";
  }
  // Leaves no folder behind, so the next save has to create it.
  void unblock(const std::string& name) { fs::remove(folder.path() / name); }
};

TEST_F(SaveReports, failing_saves_are_told_once_and_their_recovery_once) {
  const fs::path file = blocked_file("full");
  EXPECT_FALSE(save_state_file(file, "1", FileAccess::normal, reporter).ok());
  EXPECT_FALSE(save_state_file(file, "2", FileAccess::normal, reporter).ok());
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(lines[0].rfind(file.string() + " cannot be saved (", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("Not a directory"), std::string::npos) << "the reason is named: " << lines[0];

  unblock("full");
  EXPECT_TRUE(save_state_file(file, "3", FileAccess::normal, reporter).ok());
  EXPECT_TRUE(save_state_file(file, "4", FileAccess::normal, reporter).ok());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], file.string() + " saved again");
  EXPECT_EQ(*read_regular_file(file), "4");

  // A new failure after the recovery is told again.
  fs::remove_all(folder.path() / "full");
  // The successful saves had made "full" a folder; it has to be removed before a file can take its
  // name.
  blocked_file("full");
  EXPECT_FALSE(save_state_file(file, "5", FileAccess::normal, reporter).ok());
  EXPECT_EQ(lines.size(), 3u);
}

TEST_F(SaveReports, each_file_is_followed_on_its_own) {
  const fs::path failing = blocked_file("blocked");
  const fs::path fine = folder.path() / "petstate.json";
  EXPECT_TRUE(save_state_file(fine, "a", FileAccess::normal, reporter).ok());
  EXPECT_FALSE(save_state_file(failing, "b", FileAccess::normal, reporter).ok());
  EXPECT_TRUE(save_state_file(fine, "c", FileAccess::normal, reporter).ok());
  // With one state shared by all files, saving "c" would be reported as a recovery from the
  // failure of "b".
  ASSERT_EQ(lines.size(), 1u) << "a working file says nothing, also while another fails";
  EXPECT_EQ(lines[0].rfind(failing.string(), 0), 0u);
}

}  // namespace
}  // namespace ombrel
