// McpSession: one accepted connection of the MCP server, served one request at a time (keep-
// alive; no pipelining overlap): header read, refusals, body read, the handler, the answer.
// Lives on its own strand, kept alive by its pending operations; closed on idle time-out, on a
// refusal that leaves the body unread, and when the peer ends. No exception leaves it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "bridge/mcp_server.h"

namespace ombrel::bridge {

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
