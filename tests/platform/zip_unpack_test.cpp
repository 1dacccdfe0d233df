/*
 * Tests unpack_zip on archives built in memory by make_zip. One test compares the unpacked tree
 * with its entries, one tries names and link targets that lead out of the folder, and one feeds it
 * damaged bytes.
 */
#include "platform/zip_unpack.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/temp_folder.h"
#include "platform/support/files.h"
#include "platform/support/zip_builder.h"

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntry;
using Kind = ZipEntry::Kind;

// lstat reports on a link itself, where stat would follow it and hide that it is one. For a
// missing path the zeroed record gives mode 0.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode;
}

TEST(ZipUnpack, restores_files_folders_modes_and_inner_links) {
  const auto archive = testing::make_zip({
      {"ombrel", "program", 0755},
      {"share/", "", 0755, Kind::folder},
      {"share/pages/index.html", "<p>", 0644},
      {"lib/libpet.so.1", "library", 04755},  // set-id bits are dropped
      {"lib/libpet.so", "libpet.so.1", 0777, Kind::link},
  });
  testing::TempFolder out;
  ASSERT_TRUE(unpack_zip(archive, out.path()).ok());
  EXPECT_EQ(testing::read_file(out.path() / "ombrel"), "program");
  EXPECT_EQ(mode_of(out.path() / "ombrel") & 07777, 0755u);
  EXPECT_EQ(testing::read_file(out.path() / "share/pages/index.html"), "<p>");
  // The mask 07777 takes in the set-id bits; with 0777, a file left at 04755 would pass as 0755.
  EXPECT_EQ(mode_of(out.path() / "lib/libpet.so.1") & 07777, 0755u);
  EXPECT_TRUE(S_ISLNK(mode_of(out.path() / "lib/libpet.so")));
  // Read through the link, whose relative target is found beside it in lib.
  EXPECT_EQ(testing::read_file(out.path() / "lib/libpet.so"), "library");
}

TEST(ZipUnpack, names_and_links_that_leave_the_folder_are_refused) {
  const std::vector<ZipEntry> cases[] = {
      {{"../escape", "x"}},
      {{"a/../../escape", "x"}},
      {{"/etc/escape", "x"}},
      {{"a//b", "x"}},
      {{"./a", "x"}},
      {{"out", "/etc", 0777, Kind::link}},
      {{"out", "../outside", 0777, Kind::link}},
      {{"a/out", "b/../../..", 0777, Kind::link}},
  };
  for (const auto& entries : cases) {
    testing::TempFolder parent;
    // One level below parent, so that "../escape" would land in parent, where the checks below
    // look. The link "a/out" to "b/../../.." climbs from a/b to a, to unpacked and then to parent,
    // one step too far.
    const auto out = parent.path() / "unpacked";
    fs::create_directory(out);
    const auto status = unpack_zip(testing::make_zip(entries), out);
    EXPECT_FALSE(status.ok()) << entries[0].name;
    EXPECT_FALSE(fs::exists(parent.path() / "escape"));
    EXPECT_FALSE(fs::exists(parent.path() / "outside"));
  }
}

TEST(ZipUnpack, a_damaged_archive_fails) {
  auto archive = testing::make_zip({{"ombrel", std::string(4096, 'p'), 0755}});
  // XOR with a value other than zero changes the byte whatever it was, so the archive surely
  // differs.
  archive[archive.size() / 2] ^= 0x55;
  testing::TempFolder out;
  EXPECT_FALSE(unpack_zip(archive, out.path()).ok());
  EXPECT_FALSE(unpack_zip("PK but nothing more", out.path()).ok());
}

}  // namespace
}  // namespace ombrel::platform
