/*
 * Looks up embedded files by path and gives each a MIME type worked out from its path alone. Both
 * the free find_asset and EmbeddedAssets::get go through the same binary search, so a table must
 * be sorted by path in byte order, or files in it may not be found.
 */
#include "config/asset_table.h"

#include <algorithm>
#include <string>

namespace ombrel::config {
namespace {

struct MimeEntry {
  std::string_view extension;
  std::string_view mime_type;
};

// Module scripts need a JavaScript type and streamed WebAssembly needs application/wasm.
constexpr MimeEntry kMimeTypes[] = {
    {"css", "text/css; charset=utf-8"},
    {"gif", "image/gif"},
    {"glb", "model/gltf-binary"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"mp4", "video/mp4"},
    {"png", "image/png"},
    {"riv", "application/octet-stream"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
};

}  // namespace

// Only the last path segment counts: "v1.2/readme" has no extension, and neither has ".js", whose
// dot comes first. "app.min.JS" is looked up as "js". An extension not in the list, or an empty
// one as in "name.", gets the general binary type.
std::string_view mime_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& entry : kMimeTypes)
    if (entry.extension == extension) return entry.mime_type;
  return "application/octet-stream";
}

std::optional<Asset> find_asset(std::span<const EmbeddedFile> table, std::string_view path) {
  const auto it = std::lower_bound(table.begin(), table.end(), path,
                                   [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  // lower_bound gives the first path not less than the one sought: with "a.js" and "c.js" in the
  // table, "b.js" lands on "c.js", so equality must still be checked.
  if (it == table.end() || it->path != path) return std::nullopt;
  return Asset{it->bytes, mime_type_for(path)};
}

std::optional<Asset> find_asset(std::string_view path) { return find_asset(embedded_web_files(), path); }

// The match is exact, letter case included; the caller gets its own copy of the bytes.
std::optional<std::string> EmbeddedAssets::get(std::string_view path) const {
  const auto asset = find_asset(table_, path);
  if (!asset) return std::nullopt;
  return std::string(asset->bytes);
}

// The table is not consulted, so a path it lacks gets a type too.
std::string EmbeddedAssets::content_type(std::string_view path) const { return std::string(mime_type_for(path)); }

std::vector<std::string> EmbeddedAssets::paths() const {
  std::vector<std::string> out;
  out.reserve(table_.size());
  for (const auto& file : table_) out.emplace_back(file.path);
  return out;
}

}  // namespace ombrel::config
