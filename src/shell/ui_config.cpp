/*
 * Converts the display settings between memory, ui.json and the text sent to the page. The file
 * and the page get the same record and differ only in layout, so a field added there reaches both.
 * A setter works in a fixed order: change the shared values, copy them, let go of the mutex, then
 * save. Only set_ui_config also announces the result.
 */
#include "shell/ui_config.h"

#include <algorithm>

#include "base/json_write.h"
#include "base/page_events.h"
#include "base/state_file.h"
#include "base/strict_json.h"

namespace ombrel::shell {

namespace {

// ordered_json keeps the fields as inserted; the plain json type would sort them by name and put
// always_on_top first.
nlohmann::ordered_json record(const UiConfig& config) {
  nlohmann::ordered_json object;
  object["scale"] = config.scale;
  object["opacity"] = config.opacity;
  object["always_on_top"] = config.always_on_top;
  object["token_warn"] = config.token_warn;
  return object;
}

// The JSON object widens each float to double, holding 0.6f as about 0.600000024, so the f32 style
// asks the writer to treat these numbers as floats.
std::string write(const UiConfig& config, JsonLayout layout) {
  return write_json(record(config), JsonStyle{layout, JsonFloats::f32, JsonNonFinite::clamp});
}

}  // namespace

Status read_value(const JsonValue& v, UiConfig& out) {
  return FieldReader(v, RecordForm::object_or_array)
      .optional("scale", out.scale)
      .optional("opacity", out.opacity)
      .optional("always_on_top", out.always_on_top)
      .optional("token_warn", out.token_warn)
      .finish();
}

std::string ui_config_file_text(const UiConfig& config) { return write(config, JsonLayout::pretty); }

std::string ui_config_json(const UiConfig& config) { return write(config, JsonLayout::compact); }

std::string reply_json(const UiConfig& config) { return ui_config_json(config); }

Result<UiConfig> parse_ui_config(std::string_view text) { return read_json_text<UiConfig>(text); }

UiConfig load_ui_config(const std::filesystem::path& file, std::uint64_t now) {
  return read_state_file(file, now, parse_ui_config, "the default display settings are used").value_or(UiConfig{});
}

void save_ui_config(platform::App& app, const UiConfig& config) {
  auto folder = app.app_data_dir();
  if (!folder.ok()) return;
  (void)save_state_file(*folder / kUiConfigFile, ui_config_file_text(config));
}

std::uint64_t token_warn_threshold(platform::App& app) {
  auto* state = app.try_state<UiConfigState>();
  if (!state) return 0;
  std::lock_guard lock(state->mutex);
  return state->config.token_warn;
}

UiConfig get_ui_config(UiConfigState& state) {
  std::lock_guard lock(state.mutex);
  return state.config;
}

void set_ui_config(float scale, float opacity, bool always_on_top, platform::App& app,
                   UiConfigState& state) {
  UiConfig copy;
  {
    std::lock_guard lock(state.mutex);
    // Out-of-range values are pulled to the nearest bound, not refused: scale 2.5 is kept as 1.8,
    // opacity 0.1 as 0.3.
    state.config.scale = std::clamp(scale, kMinScale, kMaxScale);
    state.config.opacity = std::clamp(opacity, kMinOpacity, kMaxOpacity);
    state.config.always_on_top = always_on_top;
    // The whole record is copied, so the save also carries the current token_warn, which this
    // command leaves alone.
    copy = state.config;
  }
  save_ui_config(app, copy);
  if (app.window("pet")) (void)app.emit_json_text(kUiConfigEvent, ui_config_json(copy));
}

void set_token_warn(std::uint64_t value, platform::App& app, UiConfigState& state) {
  UiConfig copy;
  {
    std::lock_guard lock(state.mutex);
    // Stored as given, zero included. No event follows, because readers fetch the threshold
    // through token_warn_threshold.
    state.config.token_warn = value;
    copy = state.config;
  }
  save_ui_config(app, copy);
}

}  // namespace ombrel::shell
