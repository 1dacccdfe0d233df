/*
 * Finds which skin is selected and answers it as JSON, either as a built-in name or as a folder's
 * manifest and base64 Rive bytes. load_skin reads the selection, settles built-in and renamed ids
 * without touching a skin folder, and passes other ids to skin_dir and then to one of two folder
 * loaders. save_skin_draft uses the same skin_dir check before it writes. load_model is
 * independent of the selection and reads one model file from the application folder.
 */
#include "config/skin.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/folder_entry.h"
#include "base/json_sort.h"
#include "base/json_write.h"
#include "base/state_file.h"
#include "base/text.h"
#include "config/file_names.h"

namespace ombrel::config {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBuiltinSkins[] = {"dog", "jelly", "dev-penguin"};
constexpr std::string_view kRenamedToDog[] = {"", "default", "penguin"};

bool one_of(std::string_view id, std::span<const std::string_view> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The manifest's rive.file when it is a text (the empty text included), else pet.riv.
std::string rive_file_name(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return std::string(kDefaultRiveFile);
  const auto rive = manifest.find("rive");
  if (rive == manifest.end() || !rive->is_object()) return std::string(kDefaultRiveFile);
  const auto file = rive->find("file");
  if (file == rive->end() || !file->is_string()) return std::string(kDefaultRiveFile);
  return file->get<std::string>();
}

// Both folder loaders answer through here, so the result has the same three keys either way;
// manifest is null when the folder has none.
nlohmann::json folder_skin(nlohmann::json manifest, std::string_view rive_bytes, std::string_view id) {
  return nlohmann::json{{"manifest", std::move(manifest)},
                        {"riv_base64", base64_encode(rive_bytes)},
                        {"skin_id", id}};
}

Result<nlohmann::json> load_folder_with_manifest(const fs::path& folder, std::string_view id) {
  const Result<std::string> text = read_entry_in_folder(folder, kSkinManifestFile);
  if (!text.ok()) return make_error("读取皮肤 manifest 失败：" + text.message());
  const Result<JsonValue> parsed = parse_strict_json(*text);
  if (!parsed.ok()) return make_error("manifest 不是合法 JSON：" + parsed.message());
  nlohmann::json manifest = sorted_json(*parsed);
  const std::string name = rive_file_name(manifest);
  const Result<std::string> rive = read_entry_in_folder(folder, name);
  if (!rive.ok()) return make_error("读取 " + name + " 失败：" + rive.message());
  return folder_skin(std::move(manifest), *rive, id);
}

// Takes the first .riv name in byte order, so "B.riv" comes before "a.riv". If that entry cannot
// be read the load fails; later candidates are not tried.
Result<nlohmann::json> load_folder_without_manifest(const fs::path& folder, std::string_view id) {
  const Result<std::vector<std::string>> names = list_entry_names(folder);
  if (!names.ok()) return names.error();
  for (const std::string& name : *names) {
    if (!has_extension(name, "riv")) continue;
    const Result<std::string> rive = read_entry_in_folder(folder, name);
    if (!rive.ok()) return make_error("读取 riv 失败：" + rive.message());
    return folder_skin(nullptr, *rive, id);
  }
  return make_error("文件夹里没有 .riv 文件");
}

}  // namespace

Status read_value(const JsonValue& v, SkinConfig& out) {
  return FieldReader(v, RecordForm::object).required("selected", out.selected).finish();
}

// The id becomes a folder name, so a slash or ".." is refused before the file system is asked;
// "a..b" is refused too. Each failure gives the same nullopt, and callers cannot tell a bad id
// from a missing folder.
std::optional<fs::path> skin_dir(const Result<fs::path>& app_dir, std::string_view id) {
  if (id.find('/') != std::string_view::npos || id.find("..") != std::string_view::npos) return std::nullopt;
  if (!app_dir.ok()) return std::nullopt;
  const Result<fs::path> skins = path_in_folder(*app_dir, kSkinsFolder);
  if (!skins.ok()) return std::nullopt;
  const Result<fs::path> folder = entry_in_folder(*skins, id);
  if (!folder.ok()) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(*folder, ec)) return std::nullopt;
  return *folder;
}

std::string save_skin_config(std::string_view id) {
  nlohmann::ordered_json config = {{"selected", id}};
  return write_json(config, {.layout = JsonLayout::pretty});
}

std::string selected_skin(const fs::path& app_dir, std::uint64_t now) {
  const auto parse = [](const std::string& bytes) { return read_json_text<SkinConfig>(bytes); };
  std::optional<SkinConfig> config = read_state_file(app_dir / kSkinFile, now, parse, "the skin dog is shown");
  // Without a usable state file the default skin is chosen, so this function has no error to
  // report.
  return config ? std::move(config->selected) : std::string(kDefaultSkin);
}

Result<nlohmann::json> load_skin(const Result<fs::path>& app_dir, std::uint64_t now) {
  if (!app_dir.ok()) return app_dir.error();
  const std::string id = selected_skin(*app_dir, now);
  if (one_of(id, kBuiltinSkins)) return nlohmann::json{{"builtin", id}};
  // Old ids are replaced in the state file as well as in the answer, so after a successful write
  // the next load finds kDefaultSkin directly.
  if (one_of(id, kRenamedToDog)) {
    // A failed write changes nothing the user sees: the answer is "dog" either way.
    (void)save_state_file(*app_dir / kSkinFile, save_skin_config(kDefaultSkin));
    return nlohmann::json{{"builtin", kDefaultSkin}};
  }
  const std::optional<fs::path> folder = skin_dir(app_dir, id);
  if (!folder) return make_error(std::string(kNoSkinFolderError));
  // The manifest's presence alone decides the path. One that exists but cannot be read or parsed
  // is an error, with no fallback to the first .riv file.
  if (path_exists(*folder / kSkinManifestFile)) return load_folder_with_manifest(*folder, id);
  return load_folder_without_manifest(*folder, id);
}

// A missing model is an ordinary case and answers null, as does an unavailable application folder,
// which load_skin reports as an error. Only a model that exists but cannot be resolved or read
// fails here.
Result<nlohmann::json> load_model(const Result<fs::path>& app_dir) {
  if (!app_dir.ok()) return nlohmann::json(nullptr);
  if (!path_exists(*app_dir / kModelFile)) return nlohmann::json(nullptr);
  const Result<fs::path> model = path_in_folder(*app_dir, kModelFile);
  const Result<std::string> bytes = model.ok() ? read_regular_file(*model) : model.error();
  if (!bytes.ok()) return make_error("读取模型失败：" + bytes.message());
  return nlohmann::json{{"glb_base64", base64_encode(*bytes)}};
}

Result<std::string> save_skin_draft(const Result<fs::path>& app_dir, std::string_view skin_id,
                                    const nlohmann::json& draft) {
  const std::optional<fs::path> folder = skin_dir(app_dir, skin_id);
  // The draft goes only into an existing skin folder; none is created for an unknown id.
  if (!folder) return make_error(std::string(kNoSkinFolderError));
  const fs::path file = *folder / kSkinDraftFile;
  OMBREL_TRY(replace_file_atomically(file, write_json(draft, {.layout = JsonLayout::pretty})));
  return utf8_lossy(file.string());
}

}  // namespace ombrel::config
