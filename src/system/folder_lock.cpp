/*
 * Holds a folder for one process at a time through an exclusive flock on a file inside it. The
 * lock lasts as long as the open descriptor that FolderLock owns, so the kernel also drops it when
 * the process dies. A failed result means an error, an empty optional that the lock was not
 * obtained in time or the sleeper was stopped.
 */
#include "system/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace ombrel::platform {

bool take_replacing_mark() {
  const char* value = std::getenv(kReplacingVariable);
  // Compared before unsetenv, which may invalidate value. Once removed, the mark is not inherited
  // by child processes, and a second call returns false.
  const bool marked = value != nullptr && std::string_view(value) == "1";
  ::unsetenv(kReplacingVariable);
  return marked;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<FolderLock>> lock_folder(const std::filesystem::path& folder, Sleeper::Duration wait,
                                              Sleeper& sleeper) {
  const std::filesystem::path file = folder / kFolderLockFile;
  // O_NOFOLLOW: a link planted under the lock's name must not make us create or lock elsewhere.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // flock also works on a read-only descriptor, so an existing file that cannot be written still
  // serves.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return make_error("cannot open " + file.string() + ": " + std::strerror(errno));
  // Owned from here on, so each return below that gives no lock closes the descriptor.
  FolderLock lock(fd);

  const Sleeper::Duration deadline = sleeper.now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::optional<FolderLock>(std::move(lock));
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return make_error("cannot lock " + file.string() + ": " + std::strerror(errno));
    const Sleeper::Duration now = sleeper.now();
    // Checked after the attempt, so a wait of zero still tries once.
    if (now >= deadline) return std::optional<FolderLock>();
    if (!sleeper.sleep_until(std::min(deadline, now + kFolderLockRetry))) return std::optional<FolderLock>();
  }
}

}  // namespace ombrel::platform
