/*
 * Tests where per-user folders are placed. Each call is handed its environment as three optional
 * values, in the order home, XDG data home and XDG config home, so no test has to change the
 * variables of the process. Tests that create folders do so under a TempDir, which is removed at
 * the end.
 */
#include "platform/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    // A writable array, since mkdtemp puts the chosen name into it.
    char pattern[] = "/tmp/ombrel-folders-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
};

TEST(UserFolders, app_folder_lives_under_xdg_data_home_else_local_share) {
  TempDir tmp;
  auto from_xdg = app_data_folder({tmp.path.string(), (tmp.path / "data").string(), std::nullopt},
                                  "com.corvane.desktop");
  ASSERT_TRUE(from_xdg.ok()) << from_xdg.message();
  EXPECT_EQ(*from_xdg, tmp.path / "data" / "com.corvane.desktop");
  // A relative XDG value is ignored.
  auto from_home = app_data_folder({tmp.path.string(), "relative/data", std::nullopt},
                                   "com.corvane.desktop");
  ASSERT_TRUE(from_home.ok());
  EXPECT_EQ(*from_home, tmp.path / ".local" / "share" / "com.corvane.desktop");
}

TEST(UserFolders, app_folder_is_created_private) {
  TempDir tmp;
  auto folder = app_data_folder({tmp.path.string(), std::nullopt, std::nullopt}, "com.corvane.desktop");
  ASSERT_TRUE(folder.ok());
  struct stat info {};
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  // The mask drops the file-type bits of st_mode, leaving the permissions: all for the owner, none
  // for the group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UserFolders, config_home_prefers_xdg_config_home) {
  // With a config home of "/cfg" the home plays no part; without one, ".config" under the home is
  // the answer.
  EXPECT_EQ(*config_home_folder({"/home/a", std::nullopt, "/cfg"}), fs::path("/cfg"));
  EXPECT_EQ(*config_home_folder({"/home/a", std::nullopt, std::nullopt}), fs::path("/home/a/.config"));
  EXPECT_EQ(*home_folder({"/home/a", std::nullopt, std::nullopt}), fs::path("/home/a"));
  // Without HOME the password database answers.
  EXPECT_TRUE(home_folder({std::nullopt, std::nullopt, std::nullopt}).ok());
}

}  // namespace
}  // namespace ombrel::platform
