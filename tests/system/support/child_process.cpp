/*
 * Spawns a program or waits for a child that is already running, and turns the wait status into
 * one number. Standard error is left as inherited, so a failing tool's messages stay visible.
 */
#include "system/support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace ombrel::testing {
namespace {

int status_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

int run_program(const std::vector<std::string>& argv) {
  // posix_spawnp wants mutable, null-terminated char pointers; they point into this copy, which
  // must outlive the call.
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status_of(status);
}

int wait_for_any_child() {
  int status = 0;
  // An interrupted wait is repeated; having no child at all gives -1.
  while (waitpid(-1, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status_of(status);
}

}  // namespace ombrel::testing
