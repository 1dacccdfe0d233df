// SpawnSetup: the posix_spawn attributes and file actions every child of the program starts with:
// default handling and an empty mask for every signal, and no descriptor above 2 inherited (our
// sockets, locks and pipes must not outlive us in a child). Owns both objects and frees them.
// Not thread-safe; one per spawn.
#pragma once

#include <spawn.h>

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

}  // namespace ombrel::platform
