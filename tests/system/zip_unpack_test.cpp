/*
 * Checks two ways of unpacking a zip archive. unpack_zip takes an archive's bytes and is strict:
 * one bad name or link fails the whole archive. unpack_zip_file_into reads an archive from disk
 * into a folder that may hold files, passes over names that lead outside, replaces existing files
 * and enforces size limits. The tests build small archives, damage some of them byte by byte, and
 * then look at the folder and its surroundings for escaped or half-written files.
 */
#include "system/zip_unpack.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/temp_folder.h"
#include "system/support/files.h"
#include "system/support/zip_builder.h"

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntry;
using Kind = ZipEntry::Kind;

// lstat reports on a link itself rather than its target, which the link checks depend on. For a
// missing path the zeroed struct gives mode 0, which is neither a file nor a link.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode;
}

TEST(ZipUnpack, restores_files_folders_modes_and_inner_links) {
  // The folders share/pages and lib have no entries of their own, so they must be created for the
  // files in them. Reading libpet.so at the end goes through the restored link to libpet.so.1.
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
  EXPECT_EQ(mode_of(out.path() / "lib/libpet.so.1") & 07777, 0755u);
  EXPECT_TRUE(S_ISLNK(mode_of(out.path() / "lib/libpet.so")));
  EXPECT_EQ(testing::read_file(out.path() / "lib/libpet.so"), "library");
}

// Strict mode refuses "a//b" and "./a" as well, although they would stay inside. The last link
// leaves the folder in steps: seen from a/, its target goes to a/b, back to a, to the unpack
// folder, and then to its parent.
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
    // The unpack folder sits inside another temporary one, so an entry that climbs one level would
    // land in parent, where the checks below look for it.
    testing::TempFolder parent;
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
  // XOR with a nonzero value is certain to change the byte, whatever it held before.
  archive[archive.size() / 2] ^= 0x55;
  testing::TempFolder out;
  EXPECT_FALSE(unpack_zip(archive, out.path()).ok());
  EXPECT_FALSE(unpack_zip("PK but nothing more", out.path()).ok());
}

// Unpacking an archive made elsewhere into a folder that may already hold files.
constexpr ZipLimits kRoomy{1 << 20, 4 << 20};

// kRoomy allows 1 MiB per entry and 4 MiB in all, so limits play no part here. Backslashes count
// as separators and drive prefixes as leaving the folder. "a/../b/./c//d" stays inside: a is
// cancelled by "..", the dot and the empty part drop out, and b/c/d remains.
TEST(ZipUnpackInto, passes_over_names_that_leave_the_folder_and_unpacks_the_rest) {
  testing::TempFolder parent;
  const auto archive = parent.path() / "a.zip";
  testing::write_file(archive, testing::make_zip({
                                   {"../escape", "x"},
                                   {"a/../../escape", "x"},
                                   {"..\\escape", "x"},
                                   {"/tmp/escape", "x"},
                                   {"\\escape", "x"},
                                   {"C:\\escape", "x"},
                                   {"c:escape", "x"},
                                   {"out", "/etc", 0777, Kind::link},
                                   {"up", "../escape", 0777, Kind::link},
                                   {"kept", "k"},
                                   {"dos\\path.txt", "d"},
                                   {"a/../b/./c//d", "e"},
                                   {"lib.so", "kept", 0777, Kind::link},
                               }));
  // This folder does not exist yet; unpacking creates it.
  const auto out = parent.path() / "runtime";
  ASSERT_TRUE(unpack_zip_file_into(archive, out, kRoomy).ok());
  EXPECT_FALSE(fs::exists(parent.path() / "escape"));
  // A refused name is dropped altogether, not stripped of its leading parts and placed inside the
  // folder.
  EXPECT_FALSE(fs::exists(out / "escape"));
  // symlink_status looks at the link itself. Following "up" would lead to a missing file, and
  // exists would then say false even if the link had been created.
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "out")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "up")));
  EXPECT_EQ(testing::read_file(out / "kept"), "k");
  EXPECT_EQ(testing::read_file(out / "dos/path.txt"), "d");
  EXPECT_EQ(testing::read_file(out / "b/c/d"), "e");
  EXPECT_EQ(testing::read_file(out / "lib.so"), "k");
  // Nothing half-written is left beside the files.
  for (const auto& entry : fs::recursive_directory_iterator(out))
    EXPECT_EQ(entry.path().filename().string().find(".unpacking"), std::string::npos) << entry.path();
}

// The link lib.so points to a file outside the folder. Opening it for writing would change victim,
// so the link has to be replaced by a regular file. Files that the archive does not name stay as
// they are.
TEST(ZipUnpackInto, keeps_execute_bits_drops_set_id_bits_and_replaces_what_is_there) {
  testing::TempFolder parent;
  const auto out = parent.make_folder("runtime");
  testing::write_file(out / "other", "stays");
  testing::write_file(out / "server", "old");
  testing::write_file(parent.path() / "victim", "untouched");
  fs::create_symlink(parent.path() / "victim", out / "lib.so");  // a link where a file comes
  const auto archive = parent.path() / "a.zip";
  testing::write_file(archive, testing::make_zip({
                                   {"server", "new", 06755},
                                   {"lib.so", "library", 0644},
                                   {"plain", "p"},
                               }));
  ASSERT_TRUE(unpack_zip_file_into(archive, out, kRoomy).ok());
  EXPECT_EQ(testing::read_file(out / "server"), "new");
  EXPECT_EQ(mode_of(out / "server") & 07777, 0755u);
  EXPECT_EQ(testing::read_file(out / "other"), "stays");
  EXPECT_TRUE(S_ISREG(mode_of(out / "lib.so")));
  EXPECT_EQ(testing::read_file(out / "lib.so"), "library");
  EXPECT_EQ(testing::read_file(parent.path() / "victim"), "untouched");
}

// A link in the place of a file is replaced, but one in the place of a folder is an error: writing
// lib/libx.so through it would put the file into elsewhere.
TEST(ZipUnpackInto, never_writes_through_a_link_in_the_place_of_a_folder) {
  testing::TempFolder parent;
  const auto out = parent.make_folder("runtime");
  const auto elsewhere = parent.make_folder("elsewhere");
  fs::create_directory_symlink(elsewhere, out / "lib");
  const auto archive = parent.path() / "a.zip";
  testing::write_file(archive, testing::make_zip({{"lib/libx.so", "x"}}));
  const auto status = unpack_zip_file_into(archive, out, kRoomy);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find("is not a folder"), std::string::npos) << status.message();
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The limits are bytes per entry, then bytes in total. With entries of 600 bytes each, 500 stops
// the first one, and a total of 1000 is passed at 1200. Limits of exactly 600 and 1200 succeed, so
// both are inclusive.
TEST(ZipUnpackInto, fails_past_its_caps_and_on_what_is_no_archive) {
  testing::TempFolder parent;
  const auto archive = parent.path() / "a.zip";
  testing::write_file(archive, testing::make_zip({{"one", std::string(600, 'a')}, {"two", std::string(600, 'b')}}));
  const auto out = parent.path() / "runtime";
  EXPECT_FALSE(unpack_zip_file_into(archive, out, {500, 4096}).ok());  // one entry too large
  EXPECT_FALSE(unpack_zip_file_into(archive, out, {1000, 1000}).ok()); // both together too large
  EXPECT_FALSE(fs::exists(out / "two"));
  EXPECT_TRUE(unpack_zip_file_into(archive, out, {600, 1200}).ok());

  testing::write_file(parent.path() / "not.zip", "PK but nothing more");
  const auto broken = unpack_zip_file_into(parent.path() / "not.zip", out, kRoomy);
  ASSERT_FALSE(broken.ok());
  EXPECT_FALSE(broken.message().empty());
  EXPECT_FALSE(unpack_zip_file_into(parent.path() / "missing.zip", out, kRoomy).ok());
}

// The reader checks an entry's size only at its end: an entry that declares a few bytes and
// inflates to megabytes is stopped by the caps on what is written, whichever is reached first.
TEST(ZipUnpackInto, an_entry_that_inflates_past_what_it_declares_stops_at_the_caps) {
  // The cap is 1 MiB and the content 16 MiB, so the cap is passed long before the entry ends.
  constexpr std::uint64_t kCap = 1 << 20;
  std::string bytes = testing::make_zip({{"bomb", std::string(16 << 20, 'z')}});
  // Both records of its size, in its local header and in the central directory, say 100 bytes.
  const auto declare = [&bytes](std::string_view signature, std::size_t offset) {
    const std::size_t at = bytes.find(signature);
    ASSERT_NE(at, std::string::npos);
    // The size field is four bytes, little-endian, so 0x64 followed by three zeros reads as 100.
    // The explicit length keeps the zeros in the string.
    bytes.replace(at + offset, 4, std::string("\x64\0\0\0", 4));
  };
  // The uncompressed size sits 22 bytes into a local header and 24 bytes into a central directory
  // record. Both are changed so that the two records agree.
  declare(std::string_view("PK\x03\x04", 4), 22);
  declare(std::string_view("PK\x01\x02", 4), 24);
  testing::TempFolder parent;
  const auto archive = parent.path() / "a.zip";
  testing::write_file(archive, bytes);
  // In each case one limit is 1 MiB and the other 1 TiB, far out of reach, so it is clear which of
  // the two stops the entry.
  const struct {
    const char* name;
    ZipLimits limits;
  } cases[] = {{"entry", {kCap, std::uint64_t{1} << 40}}, {"total", {std::uint64_t{1} << 40, kCap}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = parent.path() / c.name;
    const auto status = unpack_zip_file_into(archive, out, c.limits);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), "the entry bomb unpacks to more than the archive may hold");
    // The part written before the cap was reached must be gone again.
    EXPECT_TRUE(fs::is_empty(out));
  }
}

TEST(ZipUnpackInto, a_repeated_name_fails_before_anything_is_written) {
  testing::TempFolder parent;
  // The names have equal length, so renaming in place shifts no offset. Checksums cover an entry's
  // data and not its name, so the duplicate is the only thing wrong.
  std::string bytes = testing::make_zip({{"dup", "first"}, {"dux", "second"}});
  // libzip refuses to write a name twice; the archives of others need not.
  for (std::size_t at; (at = bytes.find("dux")) != std::string::npos;) bytes.replace(at, 3, "dup");
  const auto archive = parent.path() / "a.zip";
  testing::write_file(archive, bytes);
  const auto out = parent.path() / "runtime";
  const auto status = unpack_zip_file_into(archive, out, kRoomy);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "File already exists");  // the reader's own text
  // Not even the first of the two entries is written, so the duplicate is found before unpacking
  // begins.
  EXPECT_FALSE(fs::exists(out / "dup"));
}

TEST(ZipUnpackInto, failures_leave_no_temporary_link_and_carry_the_readers_own_text) {
  testing::TempFolder parent;
  const auto archive = parent.path() / "a.zip";
  // A link where a folder with content already is: the link cannot take its place.
  testing::write_file(archive, testing::make_zip({{"lib/x", "x"}, {"lib", "x", 0777, Kind::link}}));
  // The target x would lie inside the folder, so the link is not passed over as leaving it. It
  // fails because lib already holds a file, and the temporary link made for it must be removed.
  const auto out = parent.path() / "runtime";
  const auto status = unpack_zip_file_into(archive, out, kRoomy);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.message().starts_with("cannot create the link " + (out / "lib").string())) << status.message();
  for (const auto& entry : fs::recursive_directory_iterator(out))
    EXPECT_EQ(entry.path().filename().string().find(".unpacking"), std::string::npos) << entry.path();

  // A damaged link entry: the reader's text, not the update package's.
  std::string bytes = testing::make_zip({{"l", std::string(1000, 'a'), 0777, Kind::link}});
  // An entry's data follows a fixed header of 30 bytes, the name and the extra field, whose
  // lengths are stored at offsets 26 and 28. Reading the low byte of each is enough for lengths
  // under 256; the cast keeps a high byte from turning negative.
  const std::size_t data = 30 + static_cast<unsigned char>(bytes[26]) + static_cast<unsigned char>(bytes[28]);
  bytes[data + 2] = static_cast<char>(bytes[data + 2] ^ 0x55);
  testing::write_file(archive, bytes);
  const auto damaged = unpack_zip_file_into(archive, parent.path() / "other", kRoomy);
  ASSERT_FALSE(damaged.ok());
  EXPECT_FALSE(damaged.message().empty());
  EXPECT_EQ(damaged.message().find("update package"), std::string::npos) << damaged.message();
}

}  // namespace
}  // namespace ombrel::platform
