/*
 * The port is read from the environment on each call, so the URL built and the URL recognised
 * agree while the variable stays the same.
 */
#include "brain/local_brain_port.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace ombrel::brain {

std::uint16_t local_brain_port() {
  const char* text = std::getenv(kLocalBrainPortVariable);
  if (text == nullptr) return kLocalBrainPort;
  const std::string_view value(text);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
  // The whole value must be the number: "9500x" parses as 9500 but stops before the x, so the
  // default is used.
  if (ec != std::errc() || end != value.data() + value.size() || port == 0 || port > 65535) return kLocalBrainPort;
  return static_cast<std::uint16_t>(port);
}

std::string local_brain_url() { return "http://127.0.0.1:" + std::to_string(local_brain_port()) + "/v1"; }

bool is_local_brain_url(std::string_view url) {
  // The "/" ends the port, so ":9421/" does not match ":94210/".
  const std::string port = ":" + std::to_string(local_brain_port()) + "/";
  for (const std::string_view host : {"http://127.0.0.1", "http://localhost"})
    if (url.starts_with(host) && url.substr(host.size()).starts_with(port)) return true;
  return false;
}

}  // namespace ombrel::brain
