/*
 * Starts a program in a session of its own and polls it later without waiting. start_detached
 * checks the strings first, so bad input fails before any process exists; then it lays out the
 * file actions, arguments and environment and spawns. The child stays ours to reap: after it exits
 * it remains a zombie until poll_child collects it, so a caller that keeps running should go on
 * polling.
 */
#include "system/process_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "system/spawn_setup.h"

extern char** environ;

namespace ombrel::platform {
namespace {

// The program's environment with the request's variables set over it.
std::vector<std::string> child_environment(const DetachedRequest& request) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    // The '=' test keeps longer names apart: setting PATH replaces "PATH=/bin" but leaves
    // "PATHS=1". The size test comes first so that the index stays inside the text.
    for (const auto& [name, value] : request.environment)
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') replaced = true;
    if (!replaced) out.emplace_back(text);
  }
  for (const auto& [name, value] : request.environment) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

Result<pid_t> start_detached(const DetachedRequest& request) {
  if (request.program.empty()) return make_error("no program named");
  OMBREL_TRY(check_spawn_argument(request.program.string(), "the program name"));
  for (const auto& arg : request.args) OMBREL_TRY(check_spawn_argument(arg, "an argument"));
  for (const auto& [name, value] : request.environment) {
    if (name.empty() || name.find('=') != std::string::npos) return make_error("a bad environment name: " + name);
    // The system counts NAME=value as one string, so the joined text is checked, not its parts.
    OMBREL_TRY(check_spawn_argument(name + "=" + value, "an environment entry"));
  }

  SpawnSetup setup(POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(setup.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(setup.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!request.working_folder.empty())
    posix_spawn_file_actions_addchdir_np(setup.actions(), request.working_folder.c_str());
  setup.close_inherited();

  std::vector<std::string> argv_text{request.program.string()};
  argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
  std::vector<std::string> env_text = child_environment(request);
  // Both arrays point into the vectors of text, which must stay unchanged until the spawn returns.
  auto argv = null_terminated(argv_text);
  auto envp = null_terminated(env_text);
  pid_t pid = 0;
  const int err = ::posix_spawn(&pid, request.program.c_str(), setup.actions(), setup.attributes(), argv.data(),
                                envp.data());
  if (err != 0) return make_error(std::strerror(err));
  return pid;
}

ChildState poll_child(pid_t pid) {
  int status = 0;
  pid_t got;
  do got = ::waitpid(pid, &status, WNOHANG);
  while (got < 0 && errno == EINTR);
  if (got == 0) return ChildState::running;
  // ECHILD is also the answer after an earlier poll has reaped the child, so asking again still
  // gives exited.
  if (got < 0) return errno == ECHILD ? ChildState::exited : ChildState::unknown;
  return ChildState::exited;
}

}  // namespace ombrel::platform
