// Who listens on a loopback port, from the kernel's socket tables (/proc/net/tcp, /proc/net/tcp6).
//
// A server that another user started first on our port could read everything we send it, so a
// loopback server counts as ours only when there is a listener on the port that a loopback client
// reaches (127.0.0.1, 0.0.0.0, ::, ::1, ::ffff:127.0.0.1, ::ffff:0.0.0.0) and every such listener
// belongs to this user. Blocks only on reading the two small files; any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::platform {

enum class ListenerOwner {
  none,     // nothing listens there
  ours,     // every listener belongs to the user
  foreign,  // at least one belongs to someone else
};

// From the tables' text as the kernel writes them (either may be empty).
ListenerOwner loopback_listener_owner(std::string_view tcp, std::string_view tcp6, std::uint16_t port, uid_t user);

// The same from this machine's tables, for this process's real user.
ListenerOwner loopback_listener_owner(std::uint16_t port);

// The port of an http(s) address whose host is 127.0.0.1 or localhost (the default port when it
// names none); nothing for any other address.
std::optional<std::uint16_t> loopback_port_of(const std::string& url);

}  // namespace ombrel::platform
