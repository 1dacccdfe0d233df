// The built-in application configuration: identity, the one window declared up front ("pet"),
// the updater's settings, the embedded pages, the default window icon and the package information
// (the window permissions are in permissions.h). Nothing reads a configuration file for it and nothing changes it at run
// time. generated_context assembles it once at start-up; afterwards it is read-only and may be
// shared between threads without locks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/embedded_file.h"
#include "platform/app_config.h"
#include "platform/icon.h"
#include "system/update/semantic_version.h"

namespace ombrel::config {

struct Identity {
  std::string_view product_name;
  std::string_view version;     // compared by the update check with the update manifest's
  std::string_view identifier;  // names the per-user application folder
};

inline constexpr Identity kIdentity{"Ombrel", "0.6.3", "com.corvane.desktop"};


// The one window declared up front: "pet", page "index.html", 360 x 250 logical pixels,
// transparent, without frame or shadow, above ordinary windows, out of the taskbar, neither
// resizable, maximizable nor minimizable, closable; no position (the shell restores the saved one).
// Options the platform does not model (link preview, autofill, scripts, zoom keys, ...) are the
// web view's defaults, which match what the pet window needs.
platform::WindowOptions pet_window_options();

// The updater's settings. Endpoint and key are deployment values set when the program is built
// (OMBREL_UPDATER_ENDPOINT, OMBREL_UPDATER_PUBKEY); empty unless given.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // https addresses of "/pet/files/latest.json"
  std::string pubkey;                  // minisign public key file in base64, 152 characters
  std::string install_mode;            // "passive"
};
UpdaterSettings updater_settings();

// The settings as the shell's updater plug-in reads them:
// {"endpoints": [...], "pubkey": "...", "windows": {"installMode": "passive"}}.
nlohmann::json updater_plugin_settings(const UpdaterSettings& settings);

inline constexpr std::uint32_t kIconSize = 16;

// The violet round face that every window and the tray wear: 16 x 16 RGBA, straight alpha.
const platform::Icon& default_window_icon();

struct PackageInfo {
  std::string_view name;
  platform::SemanticVersion version;
  std::vector<std::string> authors;
  std::string_view description;
  std::string_view package_name;
};
PackageInfo package_info();

// The whole configuration over the given asset table (the program's own: embedded_web_files()).
// The window permissions are program_permissions() (permissions.h), built on first use.
platform::AppConfig generated_context(std::span<const EmbeddedFile> assets);

}  // namespace ombrel::config
