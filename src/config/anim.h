// Animation clips for the video renderer: where the clip folders are, the clip names they hold
// (list_anims) and one clip's bytes (load_anim). A clip is a file named NAME.mp4 in a clip folder;
// its contents are never looked at here.
//
// Clip folders, in search order: the per-user folder's "anim" when it exists; then the first of
// resource/resources/anim, resource/anim and the resource folder itself (the folder of the program
// file) that holds idle.mp4. A clip name that load_anim accepts holds only A-Z, a-z, 0-9, "-" and
// "_" and is not empty; the clip file must be a regular file that stays inside its folder (a link
// out of it is refused), and the per-user anim folder must itself stay inside the per-user folder.
// Nothing is kept between calls. Blocks on file I/O; the commands run on the main thread inside
// the dispatcher. Error texts are sentences for the user.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace ombrel::config {

inline constexpr std::string_view kAnimFolder = "anim";
inline constexpr std::string_view kIdleClip = "idle.mp4";

// The clip folders in search order: none, one or two. A folder that failed to resolve is left out.
std::vector<std::filesystem::path> resolve_anim_dir(const Result<std::filesystem::path>& app_dir,
                                                    const Result<std::filesystem::path>& resource_dir);

// Every clip name in the folders (NAME of NAME.mp4, any letter case of "mp4", any kind of entry),
// once each, in byte order. Folders and entries that cannot be read are passed over.
std::vector<std::string> list_anims(const std::vector<std::filesystem::path>& folders);

// The clip's bytes in base64, from the first folder that holds NAME.mp4.
Result<std::string> load_anim(const std::vector<std::filesystem::path>& folders, std::string_view name);

}  // namespace ombrel::config
