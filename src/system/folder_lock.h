// FolderLock: one program per per-user folder. The lock is flock(2) on a file in the folder,
// held by an open descriptor, so it goes with the process however it ends (a crash or a kill
// included) and no stale lock file can keep the pet from starting. The descriptor is close-on-exec,
// so child processes never hold it.
//
// Blocks (lock_folder may wait for the lock); no shared state, callable from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/result.h"
#include "base/sleeper.h"

namespace ombrel::platform {

inline constexpr const char* kFolderLockFile = "ombrel.lock";

// How often a start that waits for the lock tries again.
inline constexpr std::chrono::milliseconds kFolderLockRetry{50};

// The updater starts the new program while the old one is still ending, and marks that start
// with this environment variable (a value of "1"): such a program waits for the lock a while
// instead of ending at once.
inline constexpr const char* kReplacingVariable = "OMBREL_REPLACING_PROGRAM";
inline constexpr std::chrono::seconds kReplacingLockWait{10};

// True when the updater started this process in place of another. Clears the mark, so that
// neither children nor a later start by them inherit it; call it before any thread starts.
bool take_replacing_mark();

class FolderLock {
 public:
  explicit FolderLock(int fd) : fd_(fd) {}
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();  // releases the lock

  // Keeps the lock until the process ends, whatever becomes of this object.
  void keep_until_exit() { fd_ = -1; }

 private:
  int fd_;
};

// Takes the lock of folder, trying for up to wait (zero: once). Answers the lock; nothing when
// another program still holds it after the wait; an error when the lock file cannot be opened.
Result<std::optional<FolderLock>> lock_folder(const std::filesystem::path& folder, Sleeper::Duration wait,
                                              Sleeper& sleeper);

}  // namespace ombrel::platform
