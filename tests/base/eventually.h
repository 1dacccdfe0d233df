// eventually: polls a condition until it holds, within a bound generous enough for a loaded,
// shared machine, for tests that wait on another process or thread.
#pragma once

#include <chrono>
#include <thread>

namespace ombrel::testing {

template <class Cond>
bool eventually(Cond cond) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace ombrel::testing
