// McpConnection: one accepted connection of the MCP server, served one request at a time (keep-
// alive; no pipelining overlap): header read, refusals, body read, the handler, the answer.
// Lives on its own strand, kept alive by its pending operations; closed on idle time-out, on a
// header not complete within the header deadline, on a refusal that leaves the body unread, when
// it makes room for a new connection, and when the peer ends. No exception leaves it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "bridge/mcp/loopback_guard.h"
#include "bridge/mcp/mcp_rpc.h"

namespace ombrel::bridge {

inline constexpr const char* kMcpPath = "/mcp";
inline constexpr std::size_t kMaxConnections = 256;
inline constexpr std::size_t kMaxBodyBytes = 2'097'152;
inline constexpr std::uint32_t kMaxHeaderBytes = 64 * 1024;
// Agents keep their connection between calls; one idle this long is closed.
inline constexpr std::chrono::seconds kIdleTimeout{120};
// From accept, or from the first byte of a later request, to the end of its header; not renewed
// by the bytes that come in between.
inline constexpr std::chrono::milliseconds kHeaderTimeout{10'000};
// Tool calls waiting for the brain lock, the one running included.
inline constexpr std::size_t kMaxWaitingCalls = 64;

// Whether the connection's peer (client end) may be served; ours is the server end.
using PeerCheck = std::function<bool(const Ipv4Endpoint& ours, const Ipv4Endpoint& peer)>;

// A connection that has begun a request header and not finished it: the first to go when every
// slot is taken, so whoever holds slots with unfinished headers cannot lock the agents out.
class HeaderWaiter {
 public:
  virtual ~HeaderWaiter() = default;
  // Closes the connection (on its own strand; may be called from any thread).
  virtual void make_room() = 0;

 private:
  friend class HeaderWaits;
  bool waiting_ = false;  // guarded by the HeaderWaits' mutex
  std::list<std::weak_ptr<HeaderWaiter>>::iterator at_;
};

// The connections with an unfinished header, longest waiting first. Thread-safe.
class HeaderWaits {
 public:
  void begin(const std::shared_ptr<HeaderWaiter>& waiter);
  void end(HeaderWaiter& waiter);  // also for one that is not waiting
  // Closes the connection that has waited longest; false when none waits.
  bool close_longest();

 private:
  std::mutex mutex_;
  std::list<std::weak_ptr<HeaderWaiter>> order_;
};

// Tool calls that may wait for the brain lock (a whole chat reply), run one after another on one
// thread of their own, so they take neither an I/O thread nor a thread each. Bounded: a call past
// the bound is not taken. The destructor ends the worker after the call it runs and drops the
// calls still queued.
class WaitingCalls {
 public:
  explicit WaitingCalls(std::size_t max_calls) : max_calls_(max_calls == 0 ? 1 : max_calls) {}
  ~WaitingCalls();
  // Queues the call, or leaves it untouched and answers false when max_calls are queued or running.
  bool try_post(std::function<void()>&& call);

 private:
  void run();
  std::size_t max_calls_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> calls_;
  bool running_ = false;  // the worker is inside a call
  bool stopping_ = false;
  std::thread worker_;  // started by the first call
};

// What all connections of one server share; lives as long as the server.
struct McpServerShared {
  McpServerState state;
  PeerCheck peer_check;
  std::size_t max_connections = kMaxConnections;
  std::chrono::milliseconds header_timeout = kHeaderTimeout;
  WaitingCalls* waiting_calls = nullptr;
  std::atomic<std::size_t> connections{0};
  HeaderWaits header_waits;
};

// Serves the accepted socket: another user's peer is closed unread; past max_connections the
// connection that has waited longest on its header makes room, and without one the new socket is
// closed unread. The connection keeps itself alive until the connection ends.
void start_mcp_connection(boost::asio::ip::tcp::socket socket, McpServerShared& shared);

}  // namespace ombrel::bridge
