#include "system/autostart_entry.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/temp_folder.h"

namespace ombrel::platform {
namespace {

TEST(AutostartEntryText, starts_the_program_by_its_quoted_absolute_path) {
  auto text = autostart_entry_text("Ombrel", "/opt/ombrel/ombrel");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "[Desktop Entry]\nType=Application\nName=Ombrel\nExec=\"/opt/ombrel/ombrel\"\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST(AutostartEntryText, escapes_what_the_exec_key_reserves) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/home/a b/ombrel", "Exec=\"/home/a b/ombrel\""},
      {"/x/100%/ombrel", "Exec=\"/x/100%%/ombrel\""},
      {"/x/$HOME/`id`/ombrel", "Exec=\"/x/\\\\$HOME/\\\\`id\\\\`/ombrel\""},
      {"/x/\"q\"/ombrel", "Exec=\"/x/\\\\\"q\\\\\"/ombrel\""},
      {"/x/back\\slash", "Exec=\"/x/back\\\\\\\\slash\""},
  };
  for (const auto& c : cases) {
    auto text = autostart_entry_text("Ombrel", c.path);
    ASSERT_TRUE(text.ok()) << c.path;
    EXPECT_NE(text->find(std::string(c.exec) + "\n"), std::string::npos) << *text;
  }
}

TEST(AutostartEntryText, refuses_paths_no_entry_can_carry) {
  for (const char* bad : {"ombrel", "./ombrel", "/x/new\nline", "/x/tab\there"})
    EXPECT_FALSE(autostart_entry_text("Ombrel", bad).ok()) << bad;
}

TEST(AutostartEntry, enabling_writes_the_entry_and_disabling_removes_it) {
  testing::TempFolder folder;
  AutostartEntry entry{folder.path() / "config", "com.corvane.desktop", "Ombrel", "/opt/ombrel/ombrel"};
  EXPECT_EQ(entry.file(), folder.path() / "config/autostart/com.corvane.desktop.desktop");
  EXPECT_EQ(entry.is_enabled().value_or(true), false);
  ASSERT_TRUE(entry.enable().ok());
  ASSERT_TRUE(entry.enable().ok());  // twice is the same
  EXPECT_EQ(entry.is_enabled().value_or(false), true);
  EXPECT_EQ(read_regular_file(entry.file()).value_or(""), autostart_entry_text("Ombrel", entry.executable).value());
  ASSERT_TRUE(entry.disable().ok());
  ASSERT_TRUE(entry.disable().ok());  // already off: no error
  EXPECT_EQ(entry.is_enabled().value_or(true), false);
}

TEST(AutostartEntry, a_program_without_an_absolute_path_cannot_be_enabled) {
  testing::TempFolder folder;
  AutostartEntry entry{folder.path(), "com.corvane.desktop", "Ombrel", "ombrel"};
  EXPECT_FALSE(entry.enable().ok());
  EXPECT_EQ(entry.is_enabled().value_or(true), false);
}

TEST(CurrentExecutable, names_this_test_program) {
  auto path = current_executable();
  ASSERT_TRUE(path.ok());
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "system_tests");
}

}  // namespace
}  // namespace ombrel::platform
