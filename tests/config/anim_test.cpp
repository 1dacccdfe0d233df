/*
 * Checks where animation clips are looked for, which names are listed and which clips can be
 * loaded. resolve_anim_dir turns the per-user and program folders into an ordered list of clip
 * folders, and list_anims and load_anim both work on that list. The order matters: the first
 * folder holding a clip supplies its content. Listing is more generous than loading, so a listed
 * name may still be refused by load_anim.
 */
#include "config/anim.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/temp_folder.h"

namespace ombrel::config {
namespace {
namespace fs = std::filesystem;
using testing::TempFolder;
using Names = std::vector<std::string>;

// A per-user folder "app" and a program folder "program" inside one temporary folder.
struct Folders {
  TempFolder tmp;
  fs::path app() const { return tmp.path() / "app"; }
  fs::path program() const { return tmp.path() / "program"; }
  // Resolved anew on each call, so a test sees changes it has made to the folders since.
  std::vector<fs::path> resolved() const { return resolve_anim_dir(app(), program()); }
};

TEST(AnimFolders, per_user_folder_first_then_the_first_program_candidate_holding_idle) {
  // The per-user anim folder counts even when empty. Of the program's candidates, resources/anim,
  // anim and the program folder itself, the first with an idle.mp4 is taken, and the others are
  // dropped.
  struct Case {
    const char* name;
    std::vector<const char*> files;  // relative to the temporary folder
    std::vector<const char*> folders;
  } const cases[] = {
      {"nothing anywhere", {}, {}},
      {"per-user anim of any content", {"app/anim/"}, {"app/anim"}},
      {"resources/anim wins over anim", {"program/resources/anim/idle.mp4", "program/anim/idle.mp4"},
       {"program/resources/anim"}},
      {"anim without idle is passed over", {"program/anim/walk.mp4", "program/idle.mp4"}, {"program"}},
      {"both rows", {"app/anim/wave.mp4", "program/anim/idle.mp4"}, {"app/anim", "program/anim"}},
  };
  for (const auto& c : cases) {
    Folders f;
    // Both base folders exist in every case, so an empty result comes from their content.
    fs::create_directories(f.app());
    fs::create_directories(f.program());
    for (const char* file : c.files) {
      // A trailing slash in the table asks for a folder instead of a file.
      if (std::string_view(file).back() == '/')
        f.tmp.make_folder(file);
      else
        f.tmp.write(file, "clip");
    }
    std::vector<fs::path> expected;
    for (const char* folder : c.folders) expected.push_back(f.tmp.path() / folder);
    EXPECT_EQ(f.resolved(), expected) << c.name;
  }
}

TEST(AnimFolders, a_per_user_anim_folder_linked_out_is_left_out) {
  Folders f;
  f.tmp.write("elsewhere/secret.mp4", "S");
  f.tmp.write("app/clips/wave.mp4", "W");
  // The link's target lies outside the per-user folder, so the whole anim folder is dropped. Its
  // clips are then simply not found, and the error doesn't reveal that secret.mp4 exists.
  fs::create_symlink(f.tmp.path() / "elsewhere", f.app() / "anim");
  EXPECT_EQ(f.resolved(), std::vector<fs::path>{});
  EXPECT_EQ(list_anims(f.resolved()), Names{});
  EXPECT_EQ(load_anim(f.resolved(), "secret").message(), "找不到片段 secret");

  fs::remove(f.app() / "anim");
  fs::create_symlink("clips", f.app() / "anim");  // a link inside the per-user folder is followed
  // The folder is returned under the link's own name, not as clips.
  EXPECT_EQ(f.resolved(), std::vector<fs::path>{f.app() / "anim"});
  EXPECT_EQ(load_anim(f.resolved(), "wave").value(), base64_encode("W"));
}

TEST(AnimFolders, unresolved_folders_are_left_out) {
  TempFolder tmp;
  tmp.write("anim/idle.mp4", "i");
  // An error in place of one folder removes only that folder; the other is still resolved.
  EXPECT_EQ(resolve_anim_dir(make_error("no home"), tmp.path()), std::vector<fs::path>{tmp.path() / "anim"});
  EXPECT_TRUE(resolve_anim_dir(make_error("no home"), make_error("no program")).empty());
}

TEST(AnimList, names_once_each_in_byte_order_from_every_folder) {
  Folders f;
  // Without its idle.mp4, program/anim would not be resolved and its clips would be missing from
  // the list.
  for (const char* file : {"app/anim/wave.mp4", "app/anim/idle.mp4", "app/anim/Zoom.MP4", "app/anim/.mp4",
                           "app/anim/notes.txt", "app/anim/a.b.mp4", "app/anim/with space.mp4",
                           "app/anim/clip.mp4.bak", "program/anim/idle.mp4", "program/anim/walk.mp4",
                           "program/anim/idle2.mp4"})
    f.tmp.write(file, "c");
  // Listed like a clip, because the listing goes by names; load_anim refuses it further down.
  f.tmp.make_folder("program/anim/folder.mp4");
  // Byte order puts the capital Z before the small letters. The suffix matches in capitals too,
  // and idle, held by both folders, appears once.
  EXPECT_EQ(list_anims(f.resolved()),
            (Names{"Zoom", "a.b", "folder", "idle", "idle2", "walk", "wave", "with space"}));
}

TEST(AnimList, missing_folders_list_nothing) {
  EXPECT_EQ(list_anims({"/nonexistent/anim"}), Names{});
  EXPECT_EQ(list_anims({}), Names{});
}

TEST(AnimLoad, reads_the_first_folder_that_holds_the_clip) {
  Folders f;
  f.tmp.write("app/anim/idle.mp4", "user idle");
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end. The 6 bytes are the zero, the 1 and wave.
  f.tmp.write("app/anim/wave.mp4", std::string("\0\x01wave", 6));
  f.tmp.write("program/anim/idle.mp4", "shipped idle");
  f.tmp.write("program/anim/walk.mp4", "shipped walk");
  const auto folders = f.resolved();
  EXPECT_EQ(load_anim(folders, "idle").value(), base64_encode("user idle"));
  EXPECT_EQ(load_anim(folders, "wave").value(), base64_encode(std::string("\0\x01wave", 6)));
  EXPECT_EQ(load_anim(folders, "walk").value(), base64_encode("shipped walk"));
}

TEST(AnimLoad, refuses_names_outside_the_clip_alphabet_and_files_that_are_not_plain_clips) {
  Folders f;
  // These three files exist, so a refusal of their names comes from the name check and not from a
  // missing file.
  f.tmp.write("app/anim/with space.mp4", "s");
  f.tmp.write("app/anim/a.b.mp4", "d");
  f.tmp.write("app/anim/.mp4", "e");
  f.tmp.write("secret.mp4", "S");
  f.tmp.make_folder("app/anim/folder.mp4");
  // The name is valid and the link sits in the clip folder, but its target lies outside, so
  // loading has to fail.
  fs::create_symlink(f.tmp.path() / "secret.mp4", f.app() / "anim" / "escape.mp4");
  // A plain open for reading would wait for a writer, so a clip that is a pipe must give an error
  // instead of blocking the caller.
  ASSERT_EQ(mkfifo((f.app() / "anim" / "pipe.mp4").c_str(), 0600), 0);
  const auto folders = f.resolved();

  struct Case {
    std::string name;
    std::string error;  // a trailing "*" stands for the system's description
  } const cases[] = {
      {"with space", "非法片段名"},
      {"a.b", "非法片段名"},
      {"../secret", "非法片段名"},
      {"/etc/passwd", "非法片段名"},
      {std::string("idle\0", 5), "非法片段名"},
      {"", "非法片段名"},  // would name the file ".mp4", which is never listed
      {"missing", "找不到片段 missing"},
      {"folder", "*"},
      {"escape", "*"},
      {"pipe", "*"},
  };
  for (const auto& c : cases) {
    const Result<std::string> r = load_anim(folders, c.name);
    ASSERT_FALSE(r.ok()) << c.name;
    if (c.error == "*") {
      // The system's wording varies, so only the mention of the file is checked.
      EXPECT_NE(r.message().find(c.name + ".mp4"), std::string::npos) << r.message();
    } else {
      EXPECT_EQ(r.message(), c.error) << c.name;
    }
  }
  // With no folders at all, a valid name gives the ordinary not-found message.
  EXPECT_EQ(load_anim({}, "idle").message(), "找不到片段 idle");
}

}  // namespace
}  // namespace ombrel::config
