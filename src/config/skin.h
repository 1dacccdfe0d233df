// Skins: skin.json (the chosen skin id), the skin folders under the per-user folder's "skins",
// the user's 3D model, and the bodies of the commands load_skin, load_model and save_skin_draft.
//
// Ids "dog", "jelly" and "dev-penguin" are built-in skins drawn by the page; "default", "penguin"
// and the empty id are old names of "dog" that load_skin rewrites to "dog"; every other id names a
// folder directly inside skins. Names from outside (the id, the manifest's rive.file) must name one
// entry directly inside their folder, and files are read only when they are regular files, so a
// FIFO or a device cannot hang the caller and a link cannot carry the read out of the folder. The
// fixed names (skins, manifest.json, models/pibbo.glb) are held to the same rule.
//
// Nothing is kept between calls: every call reads its files anew. The functions block on file I/O;
// the commands run on the main thread inside the dispatcher, which also serialises them with the
// menu handler's write of skin.json, so no lock is taken. Error texts are sentences for the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/strict_json.h"

namespace ombrel::config {

inline constexpr std::string_view kSkinFile = "skin.json";
inline constexpr std::string_view kSkinsFolder = "skins";
inline constexpr std::string_view kSkinManifestFile = "manifest.json";
inline constexpr std::string_view kSkinDraftFile = "draft-manifest.json";
inline constexpr std::string_view kDefaultRiveFile = "pet.riv";
inline constexpr std::string_view kModelFile = "models/pibbo.glb";
inline constexpr std::string_view kDefaultSkin = "dog";

inline constexpr std::string_view kNoSkinFolderError = "皮肤文件夹不存在";

// The record of skin.json.
struct SkinConfig {
  std::string selected;
};
Status read_value(const JsonValue& v, SkinConfig& out);

// The folder of a folder skin, or none: an id holding "/" or "..", or one that is not a single
// entry name, or whose folder is missing, not a folder, or reached through a link out of skins,
// answers none, and so does every id when skins itself links out of the per-user folder. app_dir
// is the per-user folder as the shell resolved it. Creates nothing.
std::optional<std::filesystem::path> skin_dir(const Result<std::filesystem::path>& app_dir,
                                              std::string_view id);

// The bytes of skin.json for id: {"selected": id} as two-space pretty JSON, no final line feed.
// The caller writes the file (load_skin, and the menu handler for "skin:" items).
std::string save_skin_config(std::string_view id);

// The selected id in app_dir / skin.json; "dog" when the file is missing, unreadable or not a
// SkinConfig (the file is then kept aside as every rejected state file, stamped with now).
std::string selected_skin(const std::filesystem::path& app_dir, std::uint64_t now);

// load_skin: {"builtin": id} or {"manifest": ..., "riv_base64": ..., "skin_id": id}.
// A failed app_dir answers its own error text. now is the Unix time in seconds.
Result<nlohmann::json> load_skin(const Result<std::filesystem::path>& app_dir, std::uint64_t now);

// load_model: {"glb_base64": ...} for app_dir / models/pibbo.glb, or null when there is none
// (also when app_dir failed). A model reached through a link out of its folder is refused.
Result<nlohmann::json> load_model(const Result<std::filesystem::path>& app_dir);

// save_skin_draft: writes draft (two-space pretty JSON, keys in byte order) over
// draft-manifest.json in the skin's folder; answers the file's full path as text.
Result<std::string> save_skin_draft(const Result<std::filesystem::path>& app_dir,
                                    std::string_view skin_id, const nlohmann::json& draft);

}  // namespace ombrel::config
