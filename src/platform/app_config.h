// AppConfig: the built-in configuration an application is built from (identity, the windows made
// when the event loop starts, icons, the embedded pages, plug-in settings). Made once at start-up,
// read-only afterwards; safe to share between threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/geometry.h"
#include "platform/icon.h"

namespace ombrel::platform {

// Declaration of one window. Sizes are logical pixels; the backend scales them by the monitor.
struct WindowOptions {
  std::string label;  // one window per label
  std::string page;   // an embedded page, e.g. "index.html"
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<PhysicalPosition> position;  // none: centred when `centred`, else the shell's choice
  bool centred = false;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

// The embedded pages and pictures, answered by request path ("/index.html").
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual std::optional<std::string> get(std::string_view path) const = 0;
  virtual std::vector<std::string> paths() const = 0;
  // The Content-Type value a page request for this path is answered with.
  virtual std::string content_type(std::string_view /*path*/) const {
    return "application/octet-stream";
  }
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;                // names the per-user application folder
  std::vector<WindowOptions> windows;    // created when the event loop starts, before setup
  std::optional<Icon> default_icon;      // every window's icon and the tray's
  std::shared_ptr<const AssetSource> assets;
  nlohmann::json plugins = nlohmann::json::object();  // settings by plug-in name, e.g. "updater"
};

}  // namespace ombrel::platform
