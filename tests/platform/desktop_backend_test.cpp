/*
 * Loads the desktop backend from temporary folders in which the module file is missing, of the
 * wrong kind, cut short, or has a mode or owner that the loader turns down. Each case plants one
 * file under the name the loader looks for, calls load_desktop_backend on the folder and checks
 * the error text. The first test looks for fragments of the message, the second compares the whole
 * of it.
 */
#include "platform/desktop_backend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/atomic_file.h"
#include "base/temp_folder.h"

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;

// A folder whose backend file is missing or not the backend gets a clear error naming the file.
TEST(DesktopBackend, a_missing_or_foreign_module_is_a_clear_error) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since these lambdas capture nothing.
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
         // This module can be loaded, so the failure comes only at the next step, the search for
         // its entry.
         fs::copy_file(OMBREL_NO_ENTRY_MODULE, folder.path() / gtk::kGtkModuleFile);
       },
       "lacks its entry ombrel_make_gtk_app"},
      // Loaded through its descriptor, the loader's own words still name the file.
      {"a program, not a module",
       [](const ombrel::testing::TempFolder& folder) {
         // The link leads to the running test program, so a real ELF file is planted that the
         // dynamic loader will not open as a library.
         fs::copy_file("/proc/self/exe", folder.path() / gtk::kGtkModuleFile);
       },
       "cannot load the desktop backend"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ombrel::testing::TempFolder folder;
    c.make(folder);
    auto loaded = load_desktop_backend(folder.path());
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.message().find(c.says), std::string::npos) << loaded.message();
    EXPECT_NE(loaded.message().find((folder.path() / gtk::kGtkModuleFile).string()), std::string::npos);
    // The message must give the path in the folder; a descriptor path would mean nothing to the
    // reader.
    EXPECT_EQ(loaded.message().find("/proc/self/fd"), std::string::npos) << loaded.message();
  }
}

// A module cut short or one that someone else could have put there is refused with one line
// before it is mapped: no code of it runs and no SIGBUS.
TEST(DesktopBackend, a_damaged_or_unsafe_module_is_refused_before_it_is_loaded) {
  // Read once and kept in memory, so each case can plant its own full or shortened copy and the
  // built module stays untouched.
  auto real = read_regular_file(OMBREL_GTK_MODULE);
  ASSERT_TRUE(real.ok()) << real.message();
  const std::string whole = *real;
  struct Case {
    const char* name;
    bool needs_root;
    // Has to be std::function, because these lambdas capture the module's bytes.
    std::function<void(const ombrel::testing::TempFolder& folder)> plant;
    const char* says;  // after "the desktop backend PATH"
  };
  const Case cases[] = {
      {"cut to 4096 bytes", false,
       [&](const ombrel::testing::TempFolder& folder) { folder.write(gtk::kGtkModuleFile, whole.substr(0, 4096)); },
       " is damaged"},
      {"cut to about half", false,
       [&](const ombrel::testing::TempFolder& folder) { folder.write(gtk::kGtkModuleFile, whole.substr(0, whole.size() / 2)); },
       " is damaged"},
      {"writable by others", false,
       [&](const ombrel::testing::TempFolder& folder) {
         const fs::path module = folder.write(gtk::kGtkModuleFile, whole);
         // Replaces the whole mode; the content is intact, so the write bits alone must cause the
         // refusal.
         fs::permissions(module, fs::perms(0666));
       },
       " is not safe to load: its group or others can write it"},
      {"planted by another owner", true,
       [&](const ombrel::testing::TempFolder& folder) {
         const fs::path module = folder.write(gtk::kGtkModuleFile, whole);
         ASSERT_EQ(::chown(module.c_str(), 65534, 65534), 0);
       },
       " is not safe to load: it belongs to uid 65534, neither yours nor root's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a file to another user needs root, so for other users this case is passed over.
    if (c.needs_root && ::geteuid() != 0) continue;
    ombrel::testing::TempFolder folder;
    c.plant(folder);
    const fs::path module = folder.path() / gtk::kGtkModuleFile;
    auto loaded = load_desktop_backend(folder.path());
    ASSERT_FALSE(loaded.ok());
    // Compared in full, so extra text or a second line fails; this is why each says begins with a
    // space.
    EXPECT_EQ(loaded.message(), "the desktop backend " + module.string() + c.says);
  }
}

}  // namespace
}  // namespace ombrel::platform
