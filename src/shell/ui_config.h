// UiConfig: the pet window's display settings and the daily token warning threshold, kept as
// managed state (UiConfigState, one mutex) and stored as ui.json in the per-user folder.
//
// The native side only keeps, stores and announces the values; the pet window's page applies
// them. Holders of the mutex only read or change the four values: files are written and events
// sent after it is released, from a copy. The commands run on the main thread; token_warn is also
// read from tasks of the agent bridge.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/result.h"
#include "platform/app.h"

namespace ombrel::shell {

struct UiConfig {
  float scale = 1.0f;
  float opacity = 1.0f;
  bool always_on_top = true;
  std::uint64_t token_warn = 500000;  // 0 turns the warning off

  bool operator==(const UiConfig&) const = default;
};

struct UiConfigState {
  std::mutex mutex;
  UiConfig config;
};

// Bounds that set_ui_config applies; values read from ui.json are taken as they are.
inline constexpr float kMinScale = 0.6f;
inline constexpr float kMaxScale = 1.8f;
inline constexpr float kMinOpacity = 0.3f;
inline constexpr float kMaxOpacity = 1.0f;

inline constexpr const char* kUiConfigFile = "ui.json";

// The text of ui.json: two-space pretty JSON in field order, no line feed at the end.
std::string ui_config_file_text(const UiConfig& config);
// The compact form: the reply of get_ui_config and the payload of "ui-config".
std::string ui_config_json(const UiConfig& config);
std::string reply_json(const UiConfig& config);  // the compact form, for the dispatcher

// Reads ui.json (object form, or the array of values in field order); a missing, unreadable or
// rejected file gives the defaults, a file that exists being kept aside first (now names the
// copy). Nothing is clamped or written back.
UiConfig load_ui_config(const std::filesystem::path& file, std::uint64_t now);
Result<UiConfig> parse_ui_config(std::string_view text);

// Replaces ui.json in the per-user folder atomically; a failure is told on standard error only.
void save_ui_config(platform::App& app, const UiConfig& config);

// The threshold the token counters warn at; 0 when the display settings are not managed.
std::uint64_t token_warn_threshold(platform::App& app);

// Command bodies.
UiConfig get_ui_config(UiConfigState& state);
void set_ui_config(float scale, float opacity, bool always_on_top, platform::App& app,
                   UiConfigState& state);
void set_token_warn(std::uint64_t value, platform::App& app, UiConfigState& state);

}  // namespace ombrel::shell
