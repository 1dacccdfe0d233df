/*
 * Sets a start mode with chmod, calls remove_wider_access and reads the mode back through mode_of,
 * to check that bits outside the allowed mask go and none are added. A second test covers a
 * missing path and a symbolic link.
 */
#include "base/file_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/temp_folder.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  // This value lies above the 07777 mask, so a failed lstat cannot be mistaken for a real mode.
  if (::lstat(path.c_str(), &st) != 0) return 01000000;
  return st.st_mode & 07777;
}

TEST(RemoveWiderAccess, wider_modes_narrow_and_narrower_ones_stay) {
  struct Case {
    bool folder;
    unsigned allowed, before, after;
  };
  // The expected mode is before & allowed: 0500 under 0700 stays 0500, and 02755 loses its
  // set-group bit along with the rest and ends as 0700.
  const Case cases[] = {
      {true, 0700, 0755, 0700}, {true, 0700, 0777, 0700}, {true, 0700, 0750, 0700},
      {true, 0700, 0700, 0700}, {true, 0700, 0500, 0500}, {true, 0700, 02755, 0700},
      {false, 0600, 0644, 0600}, {false, 0600, 0666, 0600}, {false, 0600, 0755, 0600},
      {false, 0600, 0600, 0600}, {false, 0600, 0400, 0400},
  };
  for (const auto& c : cases) {
    testing::TempFolder folder;
    const fs::path path = c.folder ? folder.make_folder("app") : folder.write("mcp.json", "{}");
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    EXPECT_TRUE(remove_wider_access(path, c.allowed).ok());
    EXPECT_EQ(mode_of(path), c.after) << std::oct << c.before;
  }
}

TEST(RemoveWiderAccess, a_missing_path_is_fine_and_a_link_is_not_followed) {
  testing::TempFolder folder;
  EXPECT_TRUE(remove_wider_access(folder.path() / "missing.json", 0600).ok());
  const fs::path target = folder.write("elsewhere", "{}");
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  fs::create_symlink(target, folder.path() / "mcp.json");
  EXPECT_FALSE(remove_wider_access(folder.path() / "mcp.json", 0600).ok());
  // The refusal has to leave the link's target alone, so it still has 0644.
  EXPECT_EQ(mode_of(target), 0644u);
}

}  // namespace
}  // namespace ombrel
