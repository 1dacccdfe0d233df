#include "platform/desktop_backend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/temp_folder.h"

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;

// A folder whose backend file is missing or not the backend gets a clear error naming the file.
TEST(DesktopBackend, a_missing_or_foreign_module_is_a_clear_error) {
  struct Case {
    const char* name;
    void (*make)(const ombrel::testing::TempFolder& folder);
    const char* says;
  };
  const Case cases[] = {
      {"missing", [](const ombrel::testing::TempFolder&) {}, "cannot load the desktop backend"},
      {"not a library",
       [](const ombrel::testing::TempFolder& folder) { folder.write(gtk::kGtkModuleFile, "not ELF"); },
       "cannot load the desktop backend"},
      {"another module",
       [](const ombrel::testing::TempFolder& folder) {
         fs::copy_file(OMBREL_NO_ENTRY_MODULE, folder.path() / gtk::kGtkModuleFile);
       },
       "lacks its entry ombrel_make_gtk_app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ombrel::testing::TempFolder folder;
    c.make(folder);
    auto loaded = load_desktop_backend(folder.path());
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.message().find(c.says), std::string::npos) << loaded.message();
    EXPECT_NE(loaded.message().find((folder.path() / gtk::kGtkModuleFile).string()), std::string::npos);
  }
}

}  // namespace
}  // namespace ombrel::platform
