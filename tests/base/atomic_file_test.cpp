#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "base/temp_folder.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;

// The name a writer of file that was killed between creating and renaming its temporary file
// leaves behind: made the way the writer makes it.
fs::path leave_temporary_file(const fs::path& file) {
  std::string tmpl = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) std::abort();
  (void)::write(fd, "torn", 4);
  ::close(fd);
  return tmpl;
}

TEST(LeftOverTemporaryFiles, only_the_writers_own_files_of_that_state_file_go) {
  testing::TempFolder folder;
  const fs::path file = folder.path() / "ui.json";
  const fs::path left[] = {leave_temporary_file(file), leave_temporary_file(file)};
  folder.write("ui.json", "{}");
  const char* kept[] = {
      ".ui.json.AbC12",              // too short
      ".ui.json.AbC1234",            // too long
      ".ui.json.AbC1-3",             // not a letter or digit
      ".ui.json.AbC1\xE9" "3",       // nor is a Latin-1 letter
      "ui.json.AbC123",              // no leading dot
      ".ui.jsonxAbC123",             // no dot before the suffix
      ".winpos.json.AbC123",         // another file's
      ".ui.json",
      "ui.json.rejected-1700000000",
      "ombrel.lock",
  };
  for (const char* name : kept) folder.write(name, "keep");
  folder.make_folder(".ui.json.Folder/inside");  // a folder of that name is not a temporary file
  const fs::path target = folder.write("outside/target", "keep");
  fs::create_symlink(target, folder.path() / ".ui.json.Link99");  // nor is a link

  EXPECT_EQ(remove_left_over_temporary_files(file), 2);
  for (const auto& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(folder.path() / name)) << name;
  EXPECT_EQ(*read_regular_file(file), "{}");
  EXPECT_TRUE(fs::is_directory(folder.path() / ".ui.json.Folder/inside"));
  EXPECT_TRUE(fs::is_symlink(folder.path() / ".ui.json.Link99"));
  EXPECT_EQ(*read_regular_file(target), "keep");
}

TEST(LeftOverTemporaryFiles, a_missing_folder_removes_nothing) {
  testing::TempFolder folder;
  EXPECT_EQ(remove_left_over_temporary_files(folder.path() / "nowhere" / "ui.json"), 0);
}

}  // namespace
}  // namespace ombrel
