// Window permissions: which of the shell's own operations ("plugin:window|set_position", ...) a
// page may call. The program's own commands (no "plugin:" prefix) are never refused here.
//
// The data is a list of plug-in manifests (each command has an "allow-" and a "deny-" permission;
// a "default" set names the permissions a plug-in grants by default) and one capability that grants
// permissions to the windows "pet" and "settings" for local pages. resolve_permissions turns them
// into the table the shell consults at each call; check_shell_command is the query. Everything is
// pure: built once at start-up, then read-only and safe to share between threads without locks.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ombrel::config {

// Where a page was loaded from: the program's embedded pages, or any remote address.
enum class PageOrigin { local, remote };

struct Permission {
  std::string identifier;             // "allow-set-position"
  std::vector<std::string> allow;     // commands this permission allows
  std::vector<std::string> deny;      // commands this permission denies
};

struct PermissionManifest {
  std::string name;                       // "core:window"
  std::vector<std::string> default_set;   // identifiers, local ("allow-show") or qualified ("core:path:default")
  std::map<std::string, Permission> permissions;  // by identifier
};

struct Capability {
  std::vector<std::string> windows;       // exact window labels
  PageOrigin context = PageOrigin::local;
  std::vector<std::string> permissions;   // qualified: "core:default", "core:window:allow-close"
};

struct Grant {
  PageOrigin context = PageOrigin::local;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool operator==(const Grant&) const = default;
};

// Keys are "plugin:" + plug-in (a core plug-in without "core:") + "|" + command.
struct PermissionTable {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
};

// A manifest whose every command has its allow- and deny- permission (underscores become hyphens).
PermissionManifest make_manifest(std::string name, const std::vector<std::string>& commands,
                                 std::vector<std::string> default_set);

// The program's twelve plug-in manifests, in build order, and its single capability.
const std::vector<PermissionManifest>& shell_manifests();
const Capability& program_capability();

// Expands the capability's permissions (default sets recursively) into the table. A name that no
// manifest defines is a broken invariant of the built-in data and aborts.
PermissionTable resolve_permissions(const std::vector<PermissionManifest>& manifests,
                                    const Capability& capability);

// The table of the program's own manifests and capability, resolved once.
const PermissionTable& program_permissions();

// Whether the page in window_label, loaded from origin, may call command. A refusal carries the
// shell's text: "Command " + command + " not allowed by ACL".
Status check_shell_command(const PermissionTable& table, std::string_view window_label,
                           PageOrigin origin, std::string_view command);

}  // namespace ombrel::config
