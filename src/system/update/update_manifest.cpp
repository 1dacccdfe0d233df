/*
 * Reads the update server's JSON into an UpdateManifest and picks a package from it. parse checks
 * the whole document up front, so package_for merely has to look up a platform and fall back to
 * the top-level pair. Problems in the document itself share one failure text, whereas a platform
 * without a package gets its own.
 */
#include "system/update/update_manifest.h"

#include <nlohmann/json.hpp>

#include "base/json_sort.h"
#include "base/strict_json.h"

namespace ombrel::platform {
namespace {

using nlohmann::json;

// A string member, absent as nullopt; false when present with another type.
bool read_string(const json& object, const char* key, std::optional<std::string>& out) {
  const auto it = object.find(key);
  if (it == object.end()) return true;
  // A JSON null is present with another type, so it fails here and does not count as absent.
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Serves both a "platforms" entry and the whole document; the caller decides whether a missing
// pair is an error.
std::optional<UpdatePackageRef> read_package(const json& object) {
  std::optional<std::string> url, signature;
  if (!object.is_object() || !read_string(object, "url", url) || !read_string(object, "signature", signature) ||
      !url || !signature)
    return std::nullopt;
  return UpdatePackageRef{*url, *signature};
}

}  // namespace

Result<UpdateManifest> UpdateManifest::parse(std::string_view json_text) {
  // A downloaded file: the strict reader bounds its nesting. A byte-order mark is still allowed.
  if (json_text.starts_with("\xEF\xBB\xBF")) json_text.remove_prefix(3);
  const Result<JsonValue> read = parse_strict_json(json_text);
  if (!read.ok() || !read->is_object()) return make_error(kInvalidManifestText);
  const json doc = sorted_json(*read);  // a key given twice keeps its later value

  std::optional<std::string> version, name, notes, pub_date;
  if (!read_string(doc, "version", version) || !read_string(doc, "name", name) ||
      !read_string(doc, "notes", notes) || !read_string(doc, "pub_date", pub_date))
    return make_error(kInvalidManifestText);
  // "name" steps in only when "version" is absent. A "version" that does not parse fails below,
  // even beside a good "name".
  if (!version) version = name;
  if (!version) return make_error(kInvalidManifestText);
  auto parsed = SemanticVersion::parse(*version);
  if (!parsed) return make_error(kInvalidManifestText);

  UpdateManifest manifest;
  manifest.version = std::move(parsed).value();
  manifest.notes = notes.value_or("");
  manifest.pub_date = pub_date.value_or("");
  if (const auto it = doc.find("platforms"); it != doc.end()) {
    if (!it->is_object()) return make_error(kInvalidManifestText);
    for (const auto& [platform, entry] : it->items()) {
      auto package = read_package(entry);
      // One bad entry refuses the whole manifest, even when it belongs to another platform.
      if (!package) return make_error(kInvalidManifestText);
      manifest.platforms.emplace(platform, std::move(*package));
    }
  }
  // An incomplete top-level pair is no package; it matters only when "platforms" is absent.
  manifest.fallback = read_package(doc);
  // An empty "platforms" object passes, so a manifest such as {"version":"1.2.0","platforms":{}}
  // can still be compared by version; package_for then reports the missing platform.
  if (manifest.platforms.empty() && !manifest.fallback && !doc.contains("platforms"))
    return make_error(kInvalidManifestText);
  return manifest;
}

Result<UpdatePackageRef> package_for(const UpdateManifest& manifest, std::string_view platform) {
  if (const auto it = manifest.platforms.find(std::string(platform)); it != manifest.platforms.end())
    return it->second;
  if (manifest.fallback) return *manifest.fallback;
  return make_error("the platform `" + std::string(platform) + "` was not found in the response `platforms` object");
}

}  // namespace ombrel::platform
