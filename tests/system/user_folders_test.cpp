/*
 * Checks how per-user folders are derived from three optional values: the home folder, the XDG
 * data home and the XDG config home, in that order. Passing them in as arguments spares the tests
 * from changing the process environment.
 */
#include "system/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/temp_folder.h"

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(UserFolders, app_folder_lives_under_xdg_data_home_else_local_share) {
  ombrel::testing::TempFolder temp;
  const fs::path& tmp = temp.path();
  auto from_xdg = app_data_folder({tmp.string(), (tmp / "data").string(), std::nullopt},
                                  "com.corvane.desktop");
  ASSERT_TRUE(from_xdg.ok()) << from_xdg.message();
  EXPECT_EQ(*from_xdg, tmp / "data" / "com.corvane.desktop");
  // A relative XDG value is ignored.
  auto from_home = app_data_folder({tmp.string(), "relative/data", std::nullopt},
                                   "com.corvane.desktop");
  ASSERT_TRUE(from_home.ok());
  EXPECT_EQ(*from_home, tmp / ".local" / "share" / "com.corvane.desktop");
}

TEST(UserFolders, app_folder_is_created_private) {
  ombrel::testing::TempFolder temp;
  const fs::path& tmp = temp.path();
  // Without a data home the path has missing parents, .local and share, so creating the app folder
  // means creating those as well.
  auto folder = app_data_folder({tmp.string(), std::nullopt, std::nullopt}, "com.corvane.desktop");
  ASSERT_TRUE(folder.ok());
  struct stat info {};
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  // The mask drops the file type bits. 0700 leaves group and others without access.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Only the resulting paths are compared; nothing here looks at whether /cfg or /home/a exist.
TEST(UserFolders, config_home_prefers_xdg_config_home) {
  EXPECT_EQ(*config_home_folder({"/home/a", std::nullopt, "/cfg"}), fs::path("/cfg"));
  EXPECT_EQ(*config_home_folder({"/home/a", std::nullopt, std::nullopt}), fs::path("/home/a/.config"));
  EXPECT_EQ(*home_folder({"/home/a", std::nullopt, std::nullopt}), fs::path("/home/a"));
  // Without HOME the password database answers.
  EXPECT_TRUE(home_folder({std::nullopt, std::nullopt, std::nullopt}).ok());
}

}  // namespace
}  // namespace ombrel::platform
