/*
 * Decides whose server answers on a loopback port by parsing the kernel's TCP tables. The short
 * loopback_listener_owner reads both tables and passes their text to the longer one, which runs
 * scan over each with shared counters and turns the totals into an answer. scan relies on hex_word
 * and reaches_loopback to pick the rows that matter. loopback_port_of is separate: it takes the
 * port out of a URL, using libcurl's parser.
 */
#include "system/loopback_listener.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <memory>
#include <sstream>
#include <vector>

#include "base/atomic_file.h"

namespace ombrel::platform {
namespace {

// TCP_LISTEN, which is 10, as the state column prints it in hex.
constexpr std::string_view kListenState = "0A";

std::optional<std::uint32_t> hex_word(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole text must be digits: an empty field, trailing characters or a value over 32 bits
  // gives nothing.
  if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The kernel prints each 32-bit word of the address as it lies in memory, in network order.
bool reaches_loopback(std::string_view address, bool v6) {
  const std::uint32_t loopback = INADDR_LOOPBACK, any = INADDR_ANY;
  if (!v6) {
    const auto word = hex_word(address);
    return word && (ntohl(*word) == loopback || ntohl(*word) == any);
  }
  if (address.size() != 32) return false;
  std::array<std::uint32_t, 4> words{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto word = hex_word(address.substr(i * 8, 8));
    if (!word) return false;
    words[i] = ntohl(*word);
  }
  if (words[0] != 0 || words[1] != 0) return false;
  if (words[2] == 0 && (words[3] == 0 || words[3] == 1)) return true;  // "::" (dual-stack), "::1"
  // IPv4-mapped addresses, which a dual-stack socket can hold: the third word is ffff and the
  // fourth is the IPv4 address.
  return words[2] == 0xffff && (words[3] == loopback || words[3] == any);
}

// Counts the listeners on the port that 127.0.0.1 reaches, and those not owned by user.
void scan(std::string_view table, bool v6, std::uint16_t port, uid_t user, int& mine, int& foreign) {
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    // The queue pair and the timer pair are each joined by a colon into one field, which makes uid
    // the eighth. A shorter row is skipped.
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (state != kListenState) continue;
    const auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    // The port is hex but already in host order, so it needs no ntohl: 1F90 is 8080.
    const auto local_port = hex_word(std::string_view(local).substr(colon + 1));
    if (!local_port || *local_port != port) continue;
    if (!reaches_loopback(std::string_view(local).substr(0, colon), v6)) continue;
    uid_t owner = 0;
    const auto [end, err] = std::from_chars(uid.data(), uid.data() + uid.size(), owner);
    // The uid is decimal. One that does not parse counts as foreign, so a doubtful row can never
    // make the port ours.
    if (err == std::errc() && end == uid.data() + uid.size() && owner == user) {
      ++mine;
    } else {
      ++foreign;
    }
  }
}

// A table that cannot be read (no IPv6) lists no listener.
std::string read_table(const char* path) { return read_regular_file(path).value_or(std::string()); }

}  // namespace

ListenerOwner loopback_listener_owner(std::string_view tcp, std::string_view tcp6, std::uint16_t port, uid_t user) {
  int mine = 0, foreign = 0;
  scan(tcp, false, port, user, mine, foreign);
  scan(tcp6, true, port, user, mine, foreign);
  // A single foreign listener outweighs any number of our own, since a client could reach either.
  if (foreign > 0) return ListenerOwner::foreign;
  return mine > 0 ? ListenerOwner::ours : ListenerOwner::none;
}

ListenerOwner loopback_listener_owner(std::uint16_t port) {
  return loopback_listener_owner(read_table("/proc/net/tcp"), read_table("/proc/net/tcp6"), port, ::getuid());
}

std::optional<std::uint16_t> loopback_port_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  // With no flags libcurl does not guess a scheme, so "localhost:8080" alone gives nothing.
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto part = [&handle](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(handle.get(), which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    // curl_url_get allocates the text, so it is copied and then released with curl_free.
    curl_free(text);
    return out;
  };
  const auto host = part(CURLUPART_HOST, 0);
  if (!host || (*host != "127.0.0.1" && *host != "localhost")) return std::nullopt;
  // The flag supplies the scheme's port when the URL names none: 80 for http, 443 for https.
  const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port) return std::nullopt;
  std::uint16_t value = 0;
  const auto [end, err] = std::from_chars(port->data(), port->data() + port->size(), value);
  if (err != std::errc() || end != port->data() + port->size()) return std::nullopt;
  return value;
}

}  // namespace ombrel::platform
