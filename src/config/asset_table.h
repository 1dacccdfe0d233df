// The asset table: what the program's scheme handler answers for a page request. Every file of
// web/ and the vendored npm files the pages import are compiled into the binary (see
// embedded_file.h); a request path is looked up as is, so "/index.html" is the pet window's page.
//
// Constant data; find_asset never blocks and may be called from any thread. The answered views
// point into the program's own read-only data and stay valid for its whole run.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_file.h"
#include "platform/app_config.h"

namespace ombrel::config {

// URL paths of the vendored files, mirroring the packages' own layout below each root so their
// relative imports resolve. The pages' import map names "three" and "three/addons/".
inline constexpr std::string_view kThreeModulePath = "/vendor/three/build/three.module.js";
inline constexpr std::string_view kThreeAddonsPrefix = "/vendor/three/examples/jsm/";
inline constexpr std::string_view kRiveScriptPath = "/vendor/rive/rive.js";
inline constexpr std::string_view kRiveWasmPath = "/vendor/rive/rive.wasm";

struct Asset {
  std::string_view bytes;
  // A complete Content-Type value: text types carry "; charset=utf-8".
  std::string_view mime_type;
};

// The Content-Type for a path, from its extension (ASCII letter case ignored);
// "application/octet-stream" for an unknown one.
std::string_view mime_type_for(std::string_view path);

// The asset at exactly this absolute path in the given sorted table, or none.
std::optional<Asset> find_asset(std::span<const EmbeddedFile> table, std::string_view path);

// The asset at this path among the program's own embedded files.
std::optional<Asset> find_asset(std::string_view path);

// The table behind the shell's asset interface. get copies the bytes.
class EmbeddedAssets final : public platform::AssetSource {
 public:
  explicit EmbeddedAssets(std::span<const EmbeddedFile> table) : table_(table) {}
  std::optional<std::string> get(std::string_view path) const override;
  std::vector<std::string> paths() const override;
  // The Content-Type the scheme handler sends: mime_type_for(path).
  std::string content_type(std::string_view path) const override;

 private:
  std::span<const EmbeddedFile> table_;
};

}  // namespace ombrel::config
