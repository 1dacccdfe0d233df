#include "bridge/usage/session_logs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace ombrel::bridge {

namespace {

struct IdentityLess {
  bool operator()(const FileIdentity& a, const FileIdentity& b) const {
    return std::pair(a.device, a.inode) < std::pair(b.device, b.inode);
  }
};

// The names in an open folder, in byte order; takes the descriptor over.
std::vector<std::string> names_in(int folder_fd) {
  std::vector<std::string> names;
  DIR* dir = ::fdopendir(folder_fd);
  if (dir == nullptr) {
    ::close(folder_fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Looks each entry up relative to its folder's descriptor, so a rescan does not resolve every
// path from the root again.
class Walk {
 public:
  explicit Walk(std::vector<SessionLog>& out) : out_(out) {}

  void root(const std::filesystem::path& folder, UsageSource source) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !dirs_.insert(identity_of(info)).second) {
      ::close(fd);
      return;
    }
    enter(fd, folder, source, 0);
  }

 private:
  // Walks the open folder at path; takes the descriptor over.
  void enter(int folder_fd, const std::filesystem::path& folder, UsageSource source, int depth) {
    const int lookups = ::dup(folder_fd);  // names_in closes its own
    const std::vector<std::string> names = names_in(folder_fd);
    if (lookups < 0) return;
    for (const std::string& name : names) {
      struct stat info {};
      if (::fstatat(lookups, name.c_str(), &info, 0) != 0) continue;  // gone, dangling or unreadable
      const FileIdentity identity = identity_of(info);
      if (S_ISDIR(info.st_mode)) {
        if (depth >= kMaxSessionFolderDepth || !dirs_.insert(identity).second) continue;
        const int inner = ::openat(lookups, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (inner >= 0) enter(inner, folder / name, source, depth + 1);
      } else if (S_ISREG(info.st_mode) && is_log_name(name)) {
        // Not a FIFO or device either: reading one could block the scan for ever.
        if (!files_.insert(identity).second) continue;
        std::filesystem::path path = folder / name;
        std::string key = utf8_lossy(path.native());
        if (!keys_.insert(key).second) continue;
        out_.push_back({std::move(path), std::move(key), source, static_cast<std::uint64_t>(info.st_size), identity});
      }
    }
    ::close(lookups);
  }

  // "*.jsonl" with something before the point, as a file name's extension is read.
  static bool is_log_name(std::string_view name) {
    constexpr std::string_view kExtension = ".jsonl";
    return name.size() > kExtension.size() && name.ends_with(kExtension);
  }

  std::vector<SessionLog>& out_;
  std::set<FileIdentity, IdentityLess> dirs_;
  std::set<FileIdentity, IdentityLess> files_;
  std::set<std::string> keys_;
};

}  // namespace

std::vector<SessionLog> list_session_logs(const std::filesystem::path& home_dir) {
  std::vector<SessionLog> logs;
  Walk walk(logs);
  walk.root(home_dir / ".codex/sessions", UsageSource::codex);
  walk.root(home_dir / ".claude/projects", UsageSource::claude);
  return logs;
}

}  // namespace ombrel::bridge
