/*
 * Checks three levels of path checking against real folders and symbolic links.
 * is_single_entry_name judges the text of a name alone, entry_in_folder also looks at where an
 * existing entry leads, and path_in_folder does the same for a relative path of several
 * components. The tests build a small tree in a TempFolder, then run a table of names with the
 * expected verdicts.
 */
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
    // A std::string, since the name with an embedded NUL would end after its first byte as a C
    // string.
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
      // Nothing was created in this folder, so acceptance doesn't depend on the entry existing,
      // and the answer is the plain join.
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
  // A relative target is resolved from the folder that holds the link: this one stays in skins,
  // while "../outside.riv" below lands one level above it.
  fs::create_symlink("real.riv", folder / "alias.riv");
  fs::create_symlink("sub/deep.riv", folder / "into-sub.riv");
  fs::create_symlink("../outside.riv", folder / "escape.riv");
  fs::create_symlink(tmp.path() / "outside.riv", folder / "absolute.riv");
  // The link exists but its target doesn't. That is refused, unlike a name with no entry at all.
  fs::create_symlink("missing.riv", folder / "dangling.riv");
  // Resolves to the folder itself, which does not count as an entry inside it.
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
  // b.mp4 resolves to real/a.mp4, so the folder has to be resolved as well; compared with the
  // unresolved "linked" path, the entry would seem to lie outside.
  fs::create_symlink(tmp.path() / "real", tmp.path() / "linked");
  fs::create_symlink("a.mp4", tmp.path() / "real" / "b.mp4");
  EXPECT_TRUE(entry_in_folder(tmp.path() / "linked", "b.mp4").ok());
}

TEST(FolderEntry, a_fixed_path_stays_inside_at_every_step) {
  testing::TempFolder tmp;
  const fs::path app = tmp.make_folder("app");
  tmp.write("app/models/pibbo.glb", "m");
  tmp.write("app/real/pibbo.glb", "r");
  tmp.write("outside/pibbo.glb", "o");
  tmp.make_folder("app/escaping");
  tmp.make_folder("app/dangling");
  fs::create_symlink("real", app / "linked-in");
  fs::create_symlink(tmp.path() / "outside", app / "linked-out");
  fs::create_symlink(tmp.path() / "outside/pibbo.glb", app / "escaping/pibbo.glb");
  // Lands in app/real, which is inside app but outside app/escaping. Each link is held to the
  // folder it sits in, so this is refused.
  fs::create_symlink("../real/pibbo.glb", app / "escaping/sideways.glb");
  fs::create_symlink("gone", app / "dangling/pibbo.glb");

  struct Case {
    const char* relative;
    bool accepted;
  } const cases[] = {
      {"models/pibbo.glb", true},     {"linked-in/pibbo.glb", true},
      {"missing/pibbo.glb", true},    {"models/missing.glb", true},
      {"linked-out/pibbo.glb", false}, {"escaping/pibbo.glb", false}, {"dangling/pibbo.glb", false},
      {"escaping/sideways.glb", false},  // out of its own folder, though not out of the top one
      {"", false},                    {"/etc/passwd", false},        {"models/../models/pibbo.glb", false},
      {"./models/pibbo.glb", false},  {"models/", false},
  };
  for (const auto& c : cases) {
    const auto path = path_in_folder(app, c.relative);
    EXPECT_EQ(path.ok(), c.accepted) << c.relative << ": " << (path.ok() ? "" : path.message());
    if (path.ok()) {
      // The answer keeps the path as it was asked for: linked-in/pibbo.glb is not rewritten to
      // real/pibbo.glb.
      EXPECT_EQ(*path, app / c.relative);
    }
  }
}

}  // namespace
}  // namespace ombrel
