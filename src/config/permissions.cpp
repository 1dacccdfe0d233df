/*
 * Turns lists of command names into a lookup table and answers from it whether a page may call a
 * shell operation. build_manifests gives each command an allow and a deny permission; Resolver
 * then follows the capability's permission names through those manifests and files a Grant under
 * the key of each command it reaches. program_permissions keeps the result for the whole run,
 * building the manifests and the capability on the way if nothing asked for them earlier.
 * check_shell_command only searches the table it is given, so command_key must spell keys exactly
 * as pages send them.
 */
#include "config/permissions.h"

#include <algorithm>
#include <cstdlib>

#include "base/stderr_line.h"

namespace ombrel::config {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kCorePrefix = "core:";

// Only permission identifiers are hyphenated. The command keeps its underscores in the table:
// "set_position" has the permission "allow-set-position" but the key "plugin:window|set_position".
std::string hyphenated(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// Being noreturn, this lets find_manifest end without a return value and lets add use its iterator
// after the check.
[[noreturn]] void broken_data(const std::string& what) {
  write_stderr_line("ombrel: built-in permission data names unknown " + what);
  std::abort();
}

// Builds the string a page's call is compared with: "core:window" and "set_position" give
// "plugin:window|set_position", while "updater" and "check" give "plugin:updater|check". Two
// manifests whose names differ only by the "core:" prefix would share keys.
std::string command_key(std::string_view manifest, std::string_view command) {
  if (manifest.substr(0, kCorePrefix.size()) == kCorePrefix) manifest.remove_prefix(kCorePrefix.size());
  std::string key(kPluginPrefix);
  key += manifest;
  key += '|';
  key += command;
  return key;
}

// Flattens one capability into a table. grant_ is made once from the capability's origin and
// window labels, and a copy is filed under every command reached, so all permissions of a
// capability apply to the same windows. The manifests are held by reference and must outlive the
// resolver.
class Resolver {
 public:
  Resolver(const std::vector<PermissionManifest>& manifests, const Capability& capability)
      : manifests_(manifests), grant_{capability.context, capability.windows, {}} {}

  // qualified: "manifest:identifier", the manifest name being everything before the last colon.
  void add(const std::string& qualified) {
    // The last colon is the divider because core manifest names contain one themselves:
    // "core:window:allow-close" splits into "core:window" and "allow-close", and "core:default"
    // into "core" and "default".
    const auto colon = qualified.rfind(':');
    if (colon == std::string::npos) broken_data("permission " + qualified);
    add(find_manifest(qualified.substr(0, colon)), qualified.substr(colon + 1));
  }

  // Moves the table out, so it is to be called once, after the last add.
  PermissionTable take() { return std::move(table_); }

 private:
  const PermissionManifest& find_manifest(const std::string& name) const {
    for (const auto& m : manifests_)
      if (m.name == name) return m;
    broken_data("manifest " + name);
  }

  void add(const PermissionManifest& manifest, const std::string& identifier) {
    // "default" is not stored as a permission but expanded here. An entry with a colon names
    // another manifest and goes through the qualified add; one without belongs to this manifest.
    // So "core:default" leads to "core:path:default", and that to "allow-basename" in "core:path".
    // The recursion ends because the sets below "core" hold only local identifiers; sets that
    // named each other would never finish.
    if (identifier == "default") {
      for (const auto& entry : manifest.default_set) {
        if (entry.find(':') != std::string::npos)
          add(entry);
        else
          add(manifest, entry);
      }
      return;
    }
    const auto it = manifest.permissions.find(identifier);
    if (it == manifest.permissions.end()) broken_data("permission " + manifest.name + ":" + identifier);
    // Repeats are kept. "outer_position" is reached through the window default set and again by
    // its own entry in the capability, so its key holds two equal grants; the any_of search gives
    // the same answer as with one.
    for (const auto& command : it->second.allow) table_.allowed[command_key(manifest.name, command)].push_back(grant_);
    for (const auto& command : it->second.deny) table_.denied[command_key(manifest.name, command)].push_back(grant_);
  }

  const std::vector<PermissionManifest>& manifests_;
  Grant grant_;
  PermissionTable table_;
};

// One grant must match both the origin and the label. The label comparison is exact, without
// patterns or case folding.
bool grants_window(const std::vector<Grant>& grants, std::string_view label, PageOrigin origin) {
  return std::any_of(grants.begin(), grants.end(), [&](const Grant& g) {
    return g.context == origin &&
           std::find(g.windows.begin(), g.windows.end(), label) != g.windows.end();
  });
}

// Each default set names a subset of its plug-in's commands as allow-permissions.
std::vector<std::string> allow_all(const std::vector<std::string>& commands) {
  std::vector<std::string> ids;
  for (const auto& c : commands) ids.push_back("allow-" + hyphenated(c));
  return ids;
}

// Where a plug-in has a list ending in _default, that list is what its default set allows, and the
// longer list is every command it knows. A command found only in the longer list gets its two
// permissions but stays refused until a capability names it. Adding a name to a _default list of a
// core plug-in therefore opens it to both windows, since the capability includes "core:default".
std::vector<PermissionManifest> build_manifests() {
  const std::vector<std::string> autostart = {"enable", "disable", "is_enabled"};
  const std::vector<std::string> app_default = {
      "bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "platform_version"};
  std::vector<std::string> app = app_default;
  app.insert(app.end(), {"app_show", "app_hide", "default_window_icon", "set_app_theme",
                         "set_dock_visibility", "fetch_data_store_identifiers", "remove_data_store"});
  const std::vector<std::string> event = {"emit", "emit_to", "listen", "unlisten"};
  const std::vector<std::string> image = {"from_bytes", "from_path", "new", "rgba", "size"};
  const std::vector<std::string> menu = {
      "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"};
  const std::vector<std::string> path = {"basename", "dirname", "extname", "is_absolute",
                                         "join", "normalize", "resolve", "resolve_directory"};
  const std::vector<std::string> resources = {"close"};
  const std::vector<std::string> tray = {
      "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"};
  const std::vector<std::string> webview_default = {"get_all_webviews", "internal_toggle_devtools",
                                                    "webview_position", "webview_size"};
  std::vector<std::string> webview = webview_default;
  webview.insert(webview.end(),
                 {"create_webview", "create_webview_window", "webview_close", "set_webview_size",
                  "set_webview_position", "set_webview_focus", "set_webview_zoom", "webview_hide",
                  "webview_show", "print", "reparent", "clear_all_browsing_data",
                  "set_webview_background_color", "set_webview_auto_resize"});
  const std::vector<std::string> window_default = {
      "activity_name", "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"};
  std::vector<std::string> window = window_default;
  window.insert(window.end(),
                {"close", "hide", "show", "set_always_on_top", "set_focus", "set_position",
                 "set_size", "start_dragging", "create", "center", "request_user_attention",
                 "set_enabled", "set_resizable", "set_maximizable", "set_minimizable",
                 "set_closable", "set_title", "maximize", "unmaximize", "minimize", "unminimize",
                 "toggle_maximize", "destroy", "set_decorations", "set_shadow", "set_effects",
                 "set_always_on_bottom", "set_visible_on_all_workspaces", "set_content_protected",
                 "set_min_size", "set_max_size", "set_size_constraints", "set_fullscreen",
                 "set_simple_fullscreen", "set_focusable", "set_skip_taskbar", "set_cursor_grab",
                 "set_cursor_visible", "set_cursor_icon", "set_cursor_position",
                 "set_ignore_cursor_events", "start_resize_dragging", "set_progress_bar",
                 "set_badge_count", "set_badge_label", "set_overlay_icon", "set_icon",
                 "set_title_bar_style", "set_theme", "set_background_color"});
  const std::vector<std::string> updater = {"check", "download", "install", "download_and_install"};

  // "core" has no commands of its own; its default set only gathers those of the other core
  // manifests. "autostart" and "updater" are not among them.
  return {
      make_manifest("autostart", autostart, allow_all(autostart)),
      make_manifest("core", {},
                    {"core:path:default", "core:event:default", "core:window:default",
                     "core:webview:default", "core:app:default", "core:image:default",
                     "core:resources:default", "core:menu:default", "core:tray:default"}),
      make_manifest("core:app", app, allow_all(app_default)),
      make_manifest("core:event", event, allow_all(event)),
      make_manifest("core:image", image, allow_all(image)),
      make_manifest("core:menu", menu, allow_all(menu)),
      make_manifest("core:path", path, allow_all(path)),
      make_manifest("core:resources", resources, allow_all(resources)),
      make_manifest("core:tray", tray, allow_all(tray)),
      make_manifest("core:webview", webview, allow_all(webview_default)),
      make_manifest("core:window", window, allow_all(window_default)),
      make_manifest("updater", updater, allow_all(updater)),
  };
}

}  // namespace

PermissionManifest make_manifest(std::string name, const std::vector<std::string>& commands,
                                 std::vector<std::string> default_set) {
  PermissionManifest m{std::move(name), std::move(default_set), {}};
  for (const auto& command : commands) {
    // Each permission covers exactly one command. emplace keeps the first entry, so a command
    // listed twice changes nothing.
    const std::string allow = "allow-" + hyphenated(command), deny = "deny-" + hyphenated(command);
    m.permissions.emplace(allow, Permission{allow, {command}, {}});
    m.permissions.emplace(deny, Permission{deny, {}, {command}});
  }
  return m;
}

const std::vector<PermissionManifest>& shell_manifests() {
  static const std::vector<PermissionManifest> manifests = build_manifests();
  return manifests;
}

const Capability& program_capability() {
  // The window entries beyond "core:default" are mostly actions such as close or set_size, which
  // the window default set leaves out. Nothing here names "autostart" or "updater", so a page
  // calling "plugin:updater|check" is refused.
  static const Capability capability{
      {"pet", "settings"},
      PageOrigin::local,
      {"core:default", "core:window:allow-close", "core:window:allow-hide",
       "core:window:allow-show", "core:window:allow-set-always-on-top",
       "core:window:allow-set-focus", "core:window:allow-set-position",
       "core:window:allow-set-size", "core:window:allow-start-dragging",
       "core:window:allow-outer-position", "core:window:allow-outer-size",
       "core:window:allow-current-monitor"}};
  return capability;
}

PermissionTable resolve_permissions(const std::vector<PermissionManifest>& manifests,
                                    const Capability& capability) {
  Resolver resolver(manifests, capability);
  // An unknown name aborts in the middle of this loop, so a table that is returned covers every
  // listed permission.
  for (const auto& permission : capability.permissions) resolver.add(permission);
  return resolver.take();
}

const PermissionTable& program_permissions() {
  static const PermissionTable table = resolve_permissions(shell_manifests(), program_capability());
  return table;
}

Status check_shell_command(const PermissionTable& table, std::string_view window_label,
                           PageOrigin origin, std::string_view command) {
  if (command.substr(0, kPluginPrefix.size()) != kPluginPrefix) return {};
  // The maps compare with std::less<>, so the string_view is looked up without building a string.
  const auto denied = table.denied.find(command);
  // A matching deny wins over any allow, whatever order the permissions were added in.
  const bool refused = denied != table.denied.end() && grants_window(denied->second, window_label, origin);
  const auto allowed = table.allowed.find(command);
  // A command with no entry is refused, so access must be granted explicitly.
  // "plugin:window|set_position" passes for "pet" on a local page with the program's table, but
  // fails for the same label on a remote page, as the grant's origin differs.
  if (!refused && allowed != table.allowed.end() && grants_window(allowed->second, window_label, origin))
    return {};
  return make_error("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace ombrel::config
