/*
 * Prepares the signal state and file actions that a spawn starts from, and checks and lays out its
 * string arguments.
 */
#include "system/spawn_setup.h"

#include <signal.h>

namespace ombrel::platform {

namespace {
constexpr int kFirstInheritedFdToClose = 3;
}

SpawnSetup::SpawnSetup(short extra_flags) {
  posix_spawn_file_actions_init(&actions_);
  posix_spawnattr_init(&attr_);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The action of these two signals cannot be changed, so they are left out of the set to reset.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr_, &none);
  posix_spawnattr_setsigdefault(&attr_, &all);
  // The mask and the default set take effect only with their flags set here.
  posix_spawnattr_setflags(&attr_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
}

SpawnSetup::~SpawnSetup() {
  posix_spawn_file_actions_destroy(&actions_);
  posix_spawnattr_destroy(&attr_);
}

std::vector<char*> null_terminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  // Adding to or changing `texts` afterwards may leave these pointers dangling.
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

Status check_spawn_argument(const std::string& arg, const char* what) {
  if (arg.find('\0') != std::string::npos) return make_error(std::string(what) + " holds a NUL byte");
  // The added 1 is the closing NUL: 131,071 bytes pass, 131,072 fail.
  if (arg.size() + 1 > kArgumentLimit)
    return make_error(std::string(what) + " is longer than the system allows for one argument (" +
                      std::to_string(arg.size()) + " bytes)");
  return {};
}

void SpawnSetup::close_inherited() {
  posix_spawn_file_actions_addclosefrom_np(&actions_, kFirstInheritedFdToClose);
}

}  // namespace ombrel::platform
