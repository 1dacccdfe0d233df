/*
 * Checks which shell commands the two windows may send. A permission table is either the program's
 * own or resolved here from small manifests and a capability, and check_shell_command then answers
 * for a window label, a page origin and a command. The first test pins the shape of the program's
 * table, the second its answers, and the last two the rules that build a table: how manifests name
 * permissions and how a deny beats an allow.
 */
#include "config/permissions.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::config {
namespace {

// The exact refusal text, with the command key as it was sent.
std::string refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

TEST(Permissions, both_windows_get_the_same_hundred_commands_and_three_double_grants) {
  const PermissionTable& table = program_permissions();
  EXPECT_EQ(table.allowed.size(), 100u);
  // Counts grants, not keys, since one command can be granted more than once.
  std::size_t grants = 0;
  for (const auto& [key, list] : table.allowed) {
    grants += list.size();
    // These three commands carry two equal grants each; a table that merged duplicates would fail
    // here.
    const bool doubled = key == "plugin:window|current_monitor" || key == "plugin:window|outer_position" ||
                         key == "plugin:window|outer_size";
    EXPECT_EQ(list.size(), doubled ? 2u : 1u) << key;
    // Every grant must name both windows, in this order, and local pages only.
    for (const auto& g : list) EXPECT_EQ(g, (Grant{PageOrigin::local, {"pet", "settings"}, {}})) << key;
  }
  // 97 commands with one grant and 3 with two: 97 + 6 = 103.
  EXPECT_EQ(grants, 103u);
  EXPECT_TRUE(table.denied.empty());
}

TEST(Permissions, pages_may_send_what_they_use_and_nothing_of_autostart_or_updater) {
  // Each row is one request and whether it must pass. Window label, origin and command all count:
  // "plugin:event|listen" passes for a local "settings" page but not for "popup", "Pet" or a
  // remote "pet" page.
  struct Case {
    const char* window;
    PageOrigin origin;
    const char* command;
    bool allowed;
  } const cases[] = {
      // What the pages send.
      {"pet", PageOrigin::local, "plugin:window|start_dragging", true},
      {"pet", PageOrigin::local, "plugin:window|outer_position", true},
      {"pet", PageOrigin::local, "plugin:window|set_position", true},
      {"pet", PageOrigin::local, "plugin:window|set_size", true},
      {"pet", PageOrigin::local, "plugin:window|set_always_on_top", true},
      {"pet", PageOrigin::local, "plugin:window|current_monitor", true},
      {"settings", PageOrigin::local, "plugin:window|current_monitor", true},
      {"pet", PageOrigin::local, "plugin:window|primary_monitor", true},
      {"settings", PageOrigin::local, "plugin:event|listen", true},
      {"settings", PageOrigin::local, "plugin:window|close", true},
      {"settings", PageOrigin::local, "plugin:window|internal_toggle_maximize", true},
      // Granted although no page sends them.
      {"pet", PageOrigin::local, "plugin:window|hide", true},
      {"settings", PageOrigin::local, "plugin:window|show", true},
      {"pet", PageOrigin::local, "plugin:window|set_focus", true},
      {"pet", PageOrigin::local, "plugin:app|version", true},
      // The program's own commands never meet the permission test.
      {"pet", PageOrigin::local, "get_state", true},
      {"nobody", PageOrigin::remote, "set_ignore_cursor_events", true},
      // Refused.
      {"pet", PageOrigin::local, "plugin:window|minimize", false},
      {"pet", PageOrigin::local, "plugin:window|set_ignore_cursor_events", false},
      {"pet", PageOrigin::local, "plugin:webview|create_webview_window", false},
      {"settings", PageOrigin::local, "plugin:autostart|enable", false},
      {"settings", PageOrigin::local, "plugin:updater|check", false},
      {"pet", PageOrigin::local, "plugin:core:window|close", false},  // keys drop "core:"
      {"pet", PageOrigin::local, "plugin:window|nonexistent", false},
      {"popup", PageOrigin::local, "plugin:event|listen", false},     // a third label gets nothing
      {"Pet", PageOrigin::local, "plugin:event|listen", false},       // labels match exactly
      {"pet", PageOrigin::remote, "plugin:event|listen", false},      // remote pages get nothing
      {"settings", PageOrigin::remote, "plugin:window|close", false},
  };
  for (const auto& c : cases) {
    const Status s = check_shell_command(program_permissions(), c.window, c.origin, c.command);
    EXPECT_EQ(s.ok(), c.allowed) << c.window << " " << c.command;
    // The message is only read on refusal; a refusal must name the command that was sent, even one
    // that does not exist.
    if (!s.ok()) {
      EXPECT_EQ(s.message(), refusal(c.command));
    }
  }
}

TEST(Permissions, a_deny_permission_overrides_an_allow_for_its_windows) {
  // The core manifest has no commands of its own; its default set only points at the default set
  // of core:window, so resolving has to follow names from one manifest into another.
  const std::vector<PermissionManifest> manifests = {
      make_manifest("core:window", {"show", "hide"}, {"allow-show", "allow-hide"}),
      make_manifest("core", {}, {"core:window:default"}),
  };
  // hide is reached twice: allowed through core:default, core:window:default and allow-hide, and
  // denied by deny-hide. show is only allowed, so it shows that the deny stays with its own
  // command.
  const Capability capability{{"pet"}, PageOrigin::local, {"core:default", "core:window:deny-hide"}};
  const PermissionTable table = resolve_permissions(manifests, capability);
  EXPECT_TRUE(check_shell_command(table, "pet", PageOrigin::local, "plugin:window|show").ok());
  EXPECT_FALSE(check_shell_command(table, "pet", PageOrigin::local, "plugin:window|hide").ok());
}

TEST(Permissions, manifest_names_permissions_after_commands_with_hyphens) {
  const PermissionManifest m = make_manifest("autostart", {"is_enabled"}, {});
  // One command makes one allow and one deny permission; the empty default list adds no third
  // entry.
  ASSERT_EQ(m.permissions.size(), 2u);
  // Only the permission's name swaps the underscore for a hyphen; the command inside stays
  // "is_enabled", as pages send it.
  EXPECT_EQ(m.permissions.at("allow-is-enabled").allow, std::vector<std::string>{"is_enabled"});
  EXPECT_EQ(m.permissions.at("deny-is-enabled").deny, std::vector<std::string>{"is_enabled"});
  // A deny permission must not also allow its command.
  EXPECT_TRUE(m.permissions.at("deny-is-enabled").allow.empty());
}

}  // namespace
}  // namespace ombrel::config
