/*
 * Starts detached programs and checks the surroundings they get, and that a failed start is
 * reported to the caller. The child is a script that writes what it sees into files in its working
 * folder; the test waits for it to exit and then reads them back.
 */
#include "system/process_start.h"

#include <signal.h>

#include <chrono>

#include <gtest/gtest.h>

#include "base/eventually.h"
#include "base/fake_program.h"
#include "base/temp_folder.h"
#include "system/support/files.h"

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;

// Polls until the child has exited, within a generous bound.
bool exits(pid_t pid) {
  // Anything but running ends the wait, so callers that care how the child ended must poll again.
  return testing::eventually([pid] { return poll_child(pid) != ChildState::running; });
}

TEST(StartDetached, the_child_has_its_own_session_the_null_device_its_folder_and_environment) {
  testing::TempFolder folder;
  const auto work = folder.make_folder("work dir");
  // The file names are relative, so finding them in the work folder proves the working directory.
  // $$ names the script's shell even inside $(), so its own streams are read, and field 6 of stat
  // is the session id.
  const auto program = testing::write_fake_program(
      folder, "server",
      "echo \"$EXTRA|$1\" > env.txt\n"
      "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$streams\" > streams.txt\n"
      "read -r line < /proc/$$/stat; set -- $line; echo \"$$ $6\" > session.txt");
  DetachedRequest request{program, {"first arg"}, work, {{"EXTRA", "a=b c"}}};
  const auto pid = start_detached(request);
  ASSERT_TRUE(pid.ok()) << pid.message();
  ASSERT_TRUE(exits(*pid));
  EXPECT_EQ(poll_child(*pid), ChildState::exited);  // reaped: polling again stays exited

  const std::string session = testing::read_file(work / "session.txt");
  const auto blank = session.find(' ');
  ASSERT_NE(blank, std::string::npos) << session;
  // For "4711 4711\n" both sides are "4711\n": process id and session id match.
  EXPECT_EQ(session.substr(0, blank) + "\n", session.substr(blank + 1)) << "the session leader is the child";
  EXPECT_EQ(testing::read_file(work / "streams.txt"), "/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_EQ(testing::read_file(work / "env.txt"), "a=b c|first arg\n");
}

TEST(StartDetached, a_program_that_cannot_run_fails_with_the_systems_text) {
  testing::TempFolder folder;
  const auto plain = folder.write("not-executable", "#!/bin/sh\n");
  const auto refused = start_detached({plain, {}, {}, {}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "Permission denied");
  EXPECT_FALSE(start_detached({folder.path() / "missing", {}, {}, {}}).ok());
  EXPECT_FALSE(start_detached({plain, {std::string("a\0b", 3)}, {}, {}}).ok());
}

}  // namespace
}  // namespace ombrel::platform
