/*
 * Flushes stdio's output streams, then exits without atexit handlers or static destructors.
 */
#include "platform/process_exit.h"

#include <cstdio>
#include <cstdlib>

namespace ombrel::platform {

void exit_process_now(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace ombrel::platform
