#include "base/folder_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/temp_folder.h"

namespace ombrel {
namespace {
namespace fs = std::filesystem;

TEST(FolderEntry, accepts_only_one_plain_component) {
  struct Case {
    std::string name;
    bool accepted;
  } const cases[] = {
      {"pet.riv", true},  {"a..b", true},   {".hidden", true}, {"with space", true},
      {"back\\slash", true},
      {"", false},        {".", false},     {"..", false},     {"a/b", false},
      {"/etc/passwd", false}, {"../x", false}, {"x/", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_single_entry_name(c.name), c.accepted) << c.name;

  testing::TempFolder tmp;
  for (const auto& c : cases) {
    const auto entry = entry_in_folder(tmp.path(), c.name);
    EXPECT_EQ(entry.ok(), c.accepted) << c.name;
    if (entry.ok()) {
      EXPECT_EQ(*entry, tmp.path() / c.name);
    }
  }
}

TEST(FolderEntry, follows_links_only_while_they_stay_inside) {
  testing::TempFolder tmp;
  const fs::path folder = tmp.make_folder("skins");
  tmp.write("skins/real.riv", "r");
  tmp.write("skins/sub/deep.riv", "d");
  tmp.write("outside.riv", "o");
  fs::create_symlink("real.riv", folder / "alias.riv");
  fs::create_symlink("sub/deep.riv", folder / "into-sub.riv");
  fs::create_symlink("../outside.riv", folder / "escape.riv");
  fs::create_symlink(tmp.path() / "outside.riv", folder / "absolute.riv");
  fs::create_symlink("missing.riv", folder / "dangling.riv");
  fs::create_symlink(".", folder / "self");

  struct Case {
    const char* name;
    bool accepted;
  } const cases[] = {
      {"real.riv", true},     {"alias.riv", true},     {"into-sub.riv", true},
      {"not-there.riv", true},  // missing entries are the caller's to report
      {"escape.riv", false},  {"absolute.riv", false}, {"dangling.riv", false},
      {"self", false},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_in_folder(folder, c.name).ok(), c.accepted) << c.name;
}

TEST(FolderEntry, a_folder_reached_through_a_link_still_holds_its_entries) {
  testing::TempFolder tmp;
  tmp.write("real/a.mp4", "a");
  fs::create_symlink(tmp.path() / "real", tmp.path() / "linked");
  fs::create_symlink("a.mp4", tmp.path() / "real" / "b.mp4");
  EXPECT_TRUE(entry_in_folder(tmp.path() / "linked", "b.mp4").ok());
}

}  // namespace
}  // namespace ombrel
