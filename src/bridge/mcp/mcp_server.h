// McpServer: the HTTP side of the MCP endpoint, on Boost.Beast: the listener on 127.0.0.1 (never
// a wildcard, no SO_REUSEPORT, so a second program on the port fails to bind and the first keeps
// its sessions), one McpConnection per accepted socket, and the shared state every request is
// handled with (mcp_rpc.h).
//
// A connection from another user's program is closed at accept, unread, and takes no slot.
// Before handle_mcp_request sees a request, the server refuses: a foreign Host or Origin
// (403 "forbidden"), a Content-Type that is not JSON (415), a body over kMaxBodyBytes (413), a
// body that is not JSON or names a key twice (400); a path other than "/mcp" gets an empty 404.
// No CORS header is ever sent. Requests run on kIoThreads I/O threads; those that may wait for
// the brain lock queue on one worker of their own (at most kMaxWaitingCalls; past that such a
// call is answered at once that the pet is busy), so a long chat reply stalls no other agent.
// Only calls that passed the token, the approval gate and their tool's own checks are queued.
//
// bind() and port() may be called from any thread; run() blocks until stop(), which any thread
// may call; start() serves on threads of the server's own instead. What McpServerState points to (pet, brain, registry, sessions) must outlive it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "bridge/mcp/loopback_guard.h"
#include "bridge/mcp/mcp_connection.h"

namespace ombrel::bridge {

inline constexpr int kListenBacklog = 128;
inline constexpr int kIoThreads = 4;

struct McpServerOptions {
  std::uint16_t port = 0;  // 0: any free port (tests)
  PeerCheck peer_check = peer_belongs_to_user;
  int io_threads = kIoThreads;
  std::size_t max_connections = kMaxConnections;
  std::chrono::milliseconds header_timeout = kHeaderTimeout;
  std::chrono::milliseconds settle_time = kSettleTime;
  std::size_t max_waiting_calls = kMaxWaitingCalls;
};

class McpServer {
 public:
  // Binds and listens; the error carries the system's text ("Address already in use").
  static Result<std::unique_ptr<McpServer>> bind(McpServerOptions options, McpServerState state);
  ~McpServer();

  std::uint16_t port() const;
  // Serves until stop(); blocks the calling thread, which is one of the I/O threads.
  void run();
  // Serves on io_threads threads of its own, which stop() (or the destructor) ends and joins.
  void start();
  void stop();

  struct Impl;

 private:
  explicit McpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrel::bridge
