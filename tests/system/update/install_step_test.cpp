// The install step and the updater agree: what `cmake --install` makes is an installed copy the
// updater replaces, and the build tree is not.
#include <unistd.h>

#include <gtest/gtest.h>

#include "system/module_file.h"
#include "system/update/program_install.h"
#include "system/support/child_process.h"
#include "system/update/update_fixture.h"

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;

class InstallStepTest : public testing::UpdateFixture {};

TEST_F(InstallStepTest, the_build_tree_is_not_an_installed_copy) {
  const auto found = find_installed_program(fs::path(OMBREL_BUILD_TREE) / "ombrel");
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.message().find("not installed by its install step"), std::string::npos);
}

// The program's loader takes the desktop module that the install step lays beside it.
TEST_F(InstallStepTest, the_installed_desktop_module_passes_the_loaders_checks) {
  const auto prefix = folder_.path() / "installed";
  ASSERT_EQ(testing::run_program({OMBREL_CMAKE, "--install", OMBREL_BUILD_TREE, "--prefix", prefix.string()}), 0);
  const auto opened = open_module_file(prefix / "libexec/ombrel", "ombrel-gtk.so", ::geteuid(), "the desktop backend");
  ASSERT_TRUE(opened.ok()) << opened.message();
  EXPECT_EQ(elf_shape(*opened), ElfShape::whole);
  ::close(*opened);
}

TEST_F(InstallStepTest, an_installed_copy_in_a_prefix_is_updated_to_the_new_version) {
  const auto prefix = folder_.path() / "installed";
  ASSERT_EQ(testing::run_program({OMBREL_CMAKE, "--install", OMBREL_BUILD_TREE, "--prefix", prefix.string()}), 0);
  const auto program = fs::canonical(prefix / "bin/ombrel");
  const auto found = find_installed_program(program);
  ASSERT_TRUE(found.ok()) << found.message();
  EXPECT_EQ(found->folder, prefix / "libexec/ombrel");

  offer("0.7.0", new_version_package());
  auto o = options();
  o.program = program;
  auto updater = Updater::create(o);
  auto offered = updater->check();
  ASSERT_TRUE(offered.ok() && offered->has_value());
  const auto installed = updater->download_and_install(**offered);
  ASSERT_TRUE(installed.ok()) << installed.message();
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
  ASSERT_EQ(testing::wait_for_any_child(), 0);
  EXPECT_EQ(testing::read_file(folder_.path() / "started.txt").substr(0, 12), "new version\n");
  // The link in bin/ now reaches the new program.
  EXPECT_EQ(testing::read_file(prefix / "bin/ombrel"), testing::kStandInProgram);
}

}  // namespace
}  // namespace ombrel::platform
