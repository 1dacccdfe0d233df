#include "bridge/agents/config_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/atomic_file.h"

namespace ombrel::bridge {
namespace {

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

// Writes bytes to temp with exactly this mode, flushes it and renames it to final_path.
bool replace_with_mode(const std::filesystem::path& final_path, const std::filesystem::path& temp,
                       std::string_view bytes, mode_t mode) {
  // Whatever a killed writer left under the temporary name goes first; a link there must not
  // send our bytes elsewhere.
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), final_path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const auto folder = final_path.parent_path().empty() ? std::filesystem::path(".") : final_path.parent_path();
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  return path.parent_path() / (path.filename().string() + std::string(suffix));
}

bool write_config_safely(const std::filesystem::path& path, std::string_view contents, ConfigBackup backup) {
  const auto target = resolve_links(path);
  if (!target) return false;
  struct stat st;
  const bool existed = ::lstat(target->c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) return false;
  if (!existed && errno != ENOENT) return false;
  const mode_t mode = existed ? (st.st_mode & 07777) : 0600;

  if (existed && backup == ConfigBackup::keep) {
    // A backup that cannot be made does not stop the write: the new file still replaces the
    // old one whole.
    if (auto old = read_regular_file(*target); old.ok())
      (void)replace_with_mode(with_suffix(*target, kBackupSuffix),
                              with_suffix(with_suffix(*target, kBackupSuffix), kNewSuffix), *old, mode);
  }
  return replace_with_mode(*target, with_suffix(*target, kNewSuffix), contents, mode);
}

}  // namespace ombrel::bridge
