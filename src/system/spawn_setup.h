// SpawnSetup: the posix_spawn attributes and file actions every child of the program starts with:
// default handling and an empty mask for every signal, and no descriptor above 2 inherited (our
// sockets, locks and pipes must not outlive us in a child). Owns both objects and frees them.
// Not thread-safe; one per spawn.
#pragma once

#include <spawn.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"

namespace ombrel::platform {

class SpawnSetup {
 public:
  // extra_flags are added to the signal flags, e.g. POSIX_SPAWN_SETPGROUP.
  explicit SpawnSetup(short extra_flags = 0);
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // File actions run in the order added; call close_inherited() last.
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attr_; }
  void close_inherited();

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// argv/envp for posix_spawn: pointers into texts (which must outlive them), then a null.
std::vector<char*> null_terminated(std::vector<std::string>& texts);

// The kernel's limit on one argument's length in bytes, the terminating NUL included.
inline constexpr std::size_t kArgumentLimit = 32 * 4096;

// Fails when arg cannot reach a child unchanged: a NUL byte, or longer than kArgumentLimit.
// `what` names it in the text ("an argument").
Status check_spawn_argument(const std::string& arg, const char* what);

}  // namespace ombrel::platform
