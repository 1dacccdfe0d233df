/*
 * Decides from header text whether a request names this machine's loopback, and from the kernel's
 * socket tables whether a connection's client end belongs to the process's effective user. The two
 * header checks share one parser of host and port. The user check writes both ends as the tables
 * print them, scans the table text for a row with exactly those ends and compares its uid. Nothing
 * is kept between calls, and a row that is not found counts as another user's.
 */
#include "bridge/loopback_guard.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "base/text.h"

namespace ombrel::bridge {

namespace {

// "127.0.0.1" or "localhost", optionally followed by ":" and a port.
bool loopback_authority(std::string_view authority) {
  const auto colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host != "127.0.0.1" && !equal_ignoring_ascii_case(host, "localhost")) return false;
  if (colon == std::string_view::npos) return true;
  // A colon needs one to five digits after it: "localhost:9420" passes, "localhost:" and
  // "localhost:9420/" do not.
  const std::string_view port = authority.substr(colon + 1);
  return !port.empty() && port.size() <= 5 &&
         std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The table's form of one end: the address word as the kernel prints it (hex of the 32-bit value
// in host order; this is x86 and ARM little-endian) and the port.
std::string table_end_v4(const Ipv4Endpoint& end) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X:%04X", end.address[3], end.address[2], end.address[1],
                end.address[0], end.port);
  return text;
}

std::string table_end_v4_mapped(const Ipv4Endpoint& end) {
  return "0000000000000000FFFF0000" + table_end_v4(end);
}

std::optional<std::uint32_t> find_uid(std::string_view table, const std::string& local, const std::string& remote) {
  while (!table.empty()) {
    const auto newline = table.find('\n');
    std::string_view line = table.substr(0, newline);
    table = newline == std::string_view::npos ? std::string_view() : table.substr(newline + 1);
    // Fields: sl, local, remote, st, tx:rx, tr:when, retrnsmt, uid, ...
    std::string_view fields[8];
    std::size_t count = 0;
    while (count < 8) {
      const auto start = line.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const auto end = line.find(' ');
      fields[count++] = line.substr(0, end);
      line = end == std::string_view::npos ? std::string_view() : line.substr(end);
    }
    // The table's heading row and short rows drop out here, since their fields cannot equal both
    // ends.
    if (count < 8 || !equal_ignoring_ascii_case(fields[1], local) || !equal_ignoring_ascii_case(fields[2], remote)) continue;
    std::uint32_t uid = 0;
    const auto [at, error] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    // The uid must fill its whole field; a row where it does not parse is passed over and the scan
    // goes on.
    if (error == std::errc() && at == fields[7].data() + fields[7].size()) return uid;
  }
  return std::nullopt;
}

std::string read_small_file(const char* path) {
  // Files under /proc report size 0, so this reads to the end instead of asking the length; one
  // that cannot be opened gives an empty text.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool loopback_host(std::string_view host) { return loopback_authority(host); }

bool loopback_origin(std::optional<std::string_view> origin) {
  if (!origin) return true;
  constexpr std::string_view kScheme = "http://";
  if (origin->size() < kScheme.size() || !equal_ignoring_ascii_case(origin->substr(0, kScheme.size()), kScheme)) return false;
  return loopback_authority(origin->substr(kScheme.size()));
}

std::optional<std::uint32_t> socket_uid(std::string_view proc_net_tcp, const Ipv4Endpoint& local,
                                        const Ipv4Endpoint& remote) {
  if (auto uid = find_uid(proc_net_tcp, table_end_v4(local), table_end_v4(remote))) return uid;
  return find_uid(proc_net_tcp, table_end_v4_mapped(local), table_end_v4_mapped(remote));
}

bool peer_belongs_to_user(const Ipv4Endpoint& ours, const Ipv4Endpoint& peer) {
  // The client's socket has the peer end as its local end.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    // The first table with a matching row decides, even when its uid is foreign.
    if (auto uid = socket_uid(read_small_file(table), peer, ours)) return *uid == ::geteuid();
  }
  return false;
}

}  // namespace ombrel::bridge
