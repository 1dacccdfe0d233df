#include "bridge/agents/config_write.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "base/atomic_file.h"

namespace ombrel::bridge {
namespace {

// How long a writer waits for another to finish clearing the folder's left-overs.
constexpr std::chrono::seconds kJoinWait{2};

// Links followed at most this many times; a longer chain is treated as a loop.
constexpr int kMaxLinks = 40;

// The file a path finally names, through any chain of symbolic links; nothing for a loop.
std::optional<std::filesystem::path> resolve_links(std::filesystem::path path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    const auto next = std::filesystem::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::nullopt;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Error errno_error(const std::string& what) { return make_error(what + ": " + std::strerror(errno)); }

// Writers of one folder hold a shared lock on it while their temporary files exist, so a writer
// that gets it alone knows that every temporary file there was left by one that died. Where the
// folder cannot be locked, nothing is cleared and the write goes on all the same.
class FolderWriters {
 public:
  explicit FolderWriters(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderWriters() {
    if (fd_ >= 0) ::close(fd_);  // lets go of the lock
  }
  FolderWriters(const FolderWriters&) = delete;
  FolderWriters& operator=(const FolderWriters&) = delete;

  // Runs clear when no other writer is at work in the folder, then joins the writers.
  template <class Clear>
  void join(Clear clear) {
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      clear();
      (void)::flock(fd_, LOCK_SH | LOCK_NB);  // nobody else can hold it now
      return;
    }
    // Another writer may be clearing: wait for it, a little. A writer that could not join may
    // lose its temporary file to another's clearing and fail, but never writes a torn file.
    const auto until = std::chrono::steady_clock::now() + kJoinWait;
    while (::flock(fd_, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  int fd_;
};

// The temporary files of writes of path: NAME.pet-new and six letters or digits; older versions
// used NAME.pet-new alone.
std::string temporary_prefix(const std::filesystem::path& path) {
  return with_suffix(path, kNewSuffix).filename().string() + ".";
}

// Removes the temporary files killed writers of path left beside it; links are left alone.
void remove_left_overs(const std::filesystem::path& path) {
  const auto fixed = with_suffix(path, kNewSuffix);
  struct stat st;
  if (::lstat(fixed.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(fixed.c_str());
  remove_files_with_unique_suffix(folder_of(path), temporary_prefix(path));
}

// Writes bytes to a temporary file of its own beside final_path with exactly this mode, flushes
// it and renames it to final_path.
Status replace_with_mode(const std::filesystem::path& final_path, std::string_view bytes, mode_t mode) {
  std::string temp = (folder_of(final_path) / (temporary_prefix(final_path) + "XXXXXX")).string();
  // mkostemp creates the file exclusively: nothing already under the name, a link included, is used.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno_error("cannot create a file in " + folder_of(final_path).string());
  Status written;
  if (::fchmod(fd, mode) != 0) written = errno_error("cannot set the mode of " + temp);
  else if (!write_all(fd, bytes)) written = errno_error("cannot write " + temp);
  else if (::fsync(fd) != 0) written = errno_error("cannot flush " + temp);
  if (::close(fd) != 0 && written.ok()) written = errno_error("cannot flush " + temp);
  if (written.ok() && ::rename(temp.c_str(), final_path.c_str()) != 0)
    written = errno_error("cannot replace " + final_path.string());
  if (!written.ok()) {
    ::unlink(temp.c_str());
    return written;
  }
  // The rename itself reaches the disk with the folder.
  if (const int dir = ::open(folder_of(final_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  return path.parent_path() / (path.filename().string() + std::string(suffix));
}

Status write_config_safely(const std::filesystem::path& path, std::string_view contents, ConfigBackup backup) {
  const auto target = resolve_links(path);
  if (!target) return make_error(path.string() + " is a loop of links");
  struct stat st;
  const bool existed = ::lstat(target->c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) return make_error(target->string() + " is not a regular file");
  if (!existed && errno != ENOENT) return errno_error("cannot look at " + target->string());
  const mode_t mode = existed ? (st.st_mode & 07777) : 0600;

  FolderWriters writers(folder_of(*target));
  writers.join([&] {
    remove_left_overs(*target);
    remove_left_overs(with_suffix(*target, kBackupSuffix));
  });

  if (existed && backup == ConfigBackup::keep) {
    // A backup that cannot be made does not stop the write: the new file still replaces the
    // old one whole.
    if (auto old = read_regular_file(*target); old.ok())
      (void)replace_with_mode(with_suffix(*target, kBackupSuffix), *old, mode);
  }
  return replace_with_mode(*target, contents, mode);
}

}  // namespace ombrel::bridge
