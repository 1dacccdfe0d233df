/*
 * Finds the folders that hold animation clips, lists the clip names in them and loads one clip as
 * base64 text. The vector that resolve_anim_dir returns is meant for list_anims and load_anim, and
 * its order decides which folder's copy load_anim returns when two hold the same clip. Each call
 * looks at the disk again.
 */
#include "config/anim.h"

#include <algorithm>
#include <system_error>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/folder_entry.h"
#include "base/text.h"
#include "config/file_names.h"

namespace ombrel::config {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kClipExtension = "mp4";

bool is_clip_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::vector<fs::path> resolve_anim_dir(const Result<fs::path>& app_dir, const Result<fs::path>& resource_dir) {
  std::vector<fs::path> folders;
  // The per-user folder's clips stay in it: an anim folder that links out is left out.
  if (app_dir.ok()) {
    const Result<fs::path> own = entry_in_folder(*app_dir, kAnimFolder);
    if (own.ok() && path_exists(*own)) folders.push_back(*own);
  }
  if (resource_dir.ok()) {
    const fs::path candidates[] = {*resource_dir / "resources" / kAnimFolder, *resource_dir / kAnimFolder,
                                   *resource_dir};
    for (const fs::path& candidate : candidates) {
      // The idle clip marks a real clip folder: the resource folder itself may exist without
      // holding clips. The first match ends the search, so at most one resource folder is used.
      if (path_exists(candidate / kIdleClip)) {
        folders.push_back(candidate);
        break;
      }
    }
  }
  return folders;
}

std::vector<std::string> list_anims(const std::vector<fs::path>& folders) {
  std::vector<std::string> clips;
  for (const fs::path& folder : folders) {
    const Result<std::vector<std::string>> names = list_entry_names(folder);
    if (!names.ok()) continue;
    for (const std::string& name : *names) {
      if (!has_extension(name, kClipExtension)) continue;
      // "walk.mp4" has 8 characters; less 3 for the extension and 1 for the dot, 4 remain: "walk".
      std::string clip = name.substr(0, name.size() - kClipExtension.size() - 1);
      if (is_valid_utf8(clip)) clips.push_back(std::move(clip));
    }
  }
  std::sort(clips.begin(), clips.end());
  // unique drops only neighbouring duplicates, so the sort must come first.
  clips.erase(std::unique(clips.begin(), clips.end()), clips.end());
  return clips;
}

// The character check runs before a path is built; it admits neither "/" nor ".", so "../x" is
// refused.
Result<std::string> load_anim(const std::vector<fs::path>& folders, std::string_view name) {
  // The empty name would look for a file named only ".mp4", which no listing names.
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_clip_name_char))
    return make_error("非法片段名");
  const std::string file = std::string(name) + "." + std::string(kClipExtension);
  for (const fs::path& folder : folders) {
    if (!path_exists(folder / file)) continue;
    // A clip that exists but cannot be read ends the search with that error; later folders are not
    // tried.
    const std::string bytes = OMBREL_TRY(read_entry_in_folder(folder, file));
    return base64_encode(bytes);
  }
  return make_error("找不到片段 " + std::string(name));
}

}  // namespace ombrel::config
