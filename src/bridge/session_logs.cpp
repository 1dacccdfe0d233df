/*
 * Collects the agents' session logs by walking the two root folders with a single Walk, whose sets
 * of seen directories, files and keys span both roots. Each folder's names are gathered and sorted
 * before its entries are examined. The first path to reach a file or key therefore wins, and the
 * result is in walk order.
 */
#include "bridge/session_logs.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "base/text.h"

namespace ombrel::bridge {

namespace {

struct IdentityLess {
  bool operator()(const FileIdentity& a, const FileIdentity& b) const {
    return std::pair(a.device, a.inode) < std::pair(b.device, b.inode);
  }
};

class Walk {
 public:
  explicit Walk(std::vector<SessionLog>& out) : out_(out) {}

  void root(const std::filesystem::path& folder, UsageSource source) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    // Marks the root as entered too, so a link below that leads back to it is not followed again.
    if (!dirs_.insert(identity_of(info)).second) return;
    enter(folder, source, 0);
  }

 private:
  static FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  }

  void enter(const std::filesystem::path& folder, UsageSource source, int depth) {
    std::vector<std::filesystem::path> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // An error from increment ends the loop, but the names gathered so far are still walked.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      names.push_back(it->path().filename());
    }
    // Directory order is unspecified; sorting makes it repeatable which of two paths to the same
    // file is listed.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.native() < b.native(); });
    for (const auto& name : names) {
      const std::filesystem::path path = folder / name;
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0) continue;  // gone, dangling or unreadable
      const FileIdentity identity = identity_of(info);
      if (S_ISDIR(info.st_mode)) {
        // Depth is tested before the insert, so a folder refused as too deep stays unmarked and
        // can still be entered by a shorter path.
        if (depth < kMaxSessionFolderDepth && dirs_.insert(identity).second) enter(path, source, depth + 1);
      } else if (S_ISREG(info.st_mode) && name.extension() == ".jsonl") {
        // Not a FIFO or device either: reading one could block the scan for ever.
        if (!files_.insert(identity).second) continue;
        std::string key = utf8_lossy(path.native());
        if (!keys_.insert(key).second) continue;
        out_.push_back({path, std::move(key), source, static_cast<std::uint64_t>(info.st_size), identity});
      }
    }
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
  // Codex goes first, so a file reachable from both trees is listed as a Codex log.
  walk.root(home_dir / ".codex/sessions", UsageSource::codex);
  walk.root(home_dir / ".claude/projects", UsageSource::claude);
  return logs;
}

}  // namespace ombrel::bridge
