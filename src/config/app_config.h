// The built-in application configuration: identity, the one window declared up front ("pet"),
// the updater's settings, the embedded pages, the default window icon, the package information and
// the window permissions. Nothing reads a configuration file for it and nothing changes it at run
// time. generated_context assembles it once at start-up; afterwards it is read-only and may be
// shared between threads without locks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_file.h"
#include "config/permissions.h"

namespace ombrel::config {

struct Identity {
  std::string_view product_name;
  std::string_view version;     // compared by the update check with the update manifest's
  std::string_view identifier;  // names the per-user application folder
};

inline constexpr Identity kIdentity{"Ombrel", "0.6.3", "com.corvane.desktop"};

struct SemanticVersion {
  int major = 0, minor = 0, patch = 0;
  bool operator==(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH", decimal numbers without leading zeros; none for anything else.
constexpr std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    const std::size_t start = i;
    long long n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      n = n * 10 + (text[i] - '0');
      if (n > 0x7fffffff) return std::nullopt;
      ++i;
    }
    if (i == start || (i - start > 1 && text[start] == '0')) return std::nullopt;
    *parts[k] = static_cast<int>(n);
  }
  if (i != text.size()) return std::nullopt;
  return v;
}

static_assert(parse_semantic_version(kIdentity.version).has_value(),
              "the program's version must be a semantic version");

struct LogicalSize {
  double width = 0, height = 0;
};

// How a window's page is served: the program's custom scheme in its plain (not secure) form.
enum class PageScheme { custom_plain };

// One window that the shell creates when the application starts. Every option is spelled out;
// options left to the shell's defaults (background colour, theme, user agent, ...) are absent.
struct WindowDeclaration {
  std::string_view label;
  std::string_view page;   // a key of the asset table without its leading "/"
  std::string_view title;  // never shown: the window has no title bar
  LogicalSize inner_size;
  bool centered = false;   // the shell restores the saved position instead
  bool created_at_start = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool transparent = true;
  bool decorations = false;
  bool shadow = false;
  bool always_on_top = true;
  bool always_on_bottom = false;
  bool skip_taskbar = true;
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool accept_first_mouse = true;  // a click on the inactive window also reaches the page
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  bool incognito = false;
  bool javascript = true;
  bool link_preview = true;
  bool autofill = true;
  PageScheme scheme = PageScheme::custom_plain;
};

// The shell's updater. Endpoint and key are deployment values set when the program is built
// (OMBREL_UPDATER_ENDPOINT, OMBREL_UPDATER_PUBKEY); empty unless given, and then there is nothing
// to check against.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // https addresses of "/pet/files/latest.json"
  std::string pubkey;                  // minisign public key file in base64, 152 characters
  std::string_view install_mode;       // "passive"
};

inline constexpr int kIconSize = 16;

// 16 x 16 pixels, 8 bits per channel, RGBA, straight alpha.
struct WindowIcon {
  int width = kIconSize, height = kIconSize;
  std::array<std::uint8_t, kIconSize * kIconSize * 4> rgba{};
};

struct PackageInfo {
  std::string_view name;
  SemanticVersion version;
  std::vector<std::string> authors;
  std::string_view description;
  std::string_view package_name;
};

struct AppConfig {
  Identity identity;
  std::vector<WindowDeclaration> windows;
  UpdaterSettings updater;
  std::span<const EmbeddedFile> assets;
  const WindowIcon* default_icon = nullptr;  // static data, lives for the program's run
  PackageInfo package;
  const PermissionTable* permissions = nullptr;  // resolved once, lives for the program's run
};

// The pet window: 360 x 250, transparent, frameless, above ordinary windows, out of the taskbar.
WindowDeclaration pet_window_declaration();

// The violet round face that every window and the tray wear.
const WindowIcon& default_window_icon();

// The updater settings this build was configured with.
UpdaterSettings updater_settings();

// The whole configuration over the given asset table (the program's own: embedded_web_files()).
AppConfig generated_context(std::span<const EmbeddedFile> assets);

}  // namespace ombrel::config
