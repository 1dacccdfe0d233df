// Mutex and MutexLock: std::mutex and a scoped lock that clang's thread-safety analysis
// understands (the standard library's are not annotated), for the subsystems' big locks.
//
// Mutex meets BasicLockable and Lockable, so std::lock_guard and std::unique_lock take it too,
// unchecked (tests do). MutexLock locks for its scope; unlock() ends the hold early, once.
// Neither is copyable; both are as thread-safe as std::mutex.
#pragma once

#include <mutex>

#include "base/thread_annotations.h"

namespace ombrel {

class OMBREL_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() OMBREL_ACQUIRE() { mutex_.lock(); }
  void unlock() OMBREL_RELEASE() { mutex_.unlock(); }
  bool try_lock() OMBREL_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

class OMBREL_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) OMBREL_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() OMBREL_RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Releases before the scope ends, so events go out after the hold.
  void unlock() OMBREL_RELEASE() {
    mutex_.unlock();
    held_ = false;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

}  // namespace ombrel
