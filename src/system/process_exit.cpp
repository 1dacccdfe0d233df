#include "system/process_exit.h"

#include <cstdio>
#include <cstdlib>

namespace ombrel::platform {

void exit_process_now(int code) {
  // Not fflush(nullptr): that takes every stream's lock, standard input's too, which a reading
  // thread may hold while it waits for a line that never comes.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace ombrel::platform
