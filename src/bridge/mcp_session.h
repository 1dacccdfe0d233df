// McpSession: one accepted connection of the MCP server, served one request at a time (keep-
// alive; no pipelining overlap): header read, refusals, body read, the handler, the answer.
// Lives on its own strand, kept alive by its pending operations; closed on idle time-out, on a
// refusal that leaves the body unread, and when the peer ends. No exception leaves it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "bridge/loopback_guard.h"
#include "bridge/mcp_rpc.h"

namespace ombrel::bridge {

inline constexpr const char* kMcpPath = "/mcp";
inline constexpr std::size_t kMaxBodyBytes = 2'097'152;
inline constexpr std::uint32_t kMaxHeaderBytes = 64 * 1024;
// Agents keep their connection between calls; one idle this long is closed.
inline constexpr std::chrono::seconds kIdleTimeout{120};

// Runs one request that may wait, off the I/O threads.
using BlockingRunner = std::function<void(std::function<void()> work)>;
// Whether the connection's peer (client end) may be served; ours is the server end.
using PeerCheck = std::function<bool(const Ipv4Endpoint& ours, const Ipv4Endpoint& peer)>;

// What all connections of one server share; lives as long as the server.
struct McpServerShared {
  McpServerState state;
  BlockingRunner run_blocking;
  PeerCheck peer_check;
  std::atomic<std::size_t> connections{0};
};

// Starts serving the socket; the session keeps itself alive until the connection ends.
void start_mcp_session(boost::asio::ip::tcp::socket socket, McpServerShared& shared);

}  // namespace ombrel::bridge
