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
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
// An idle or header-waiting connection younger than this makes room only after the bodies: an
// agent between two calls, or whose header has yet to be read, shows no sign of holding its slot.
inline constexpr std::chrono::milliseconds kSettleTime{1000};
// Tool calls waiting for the brain lock, the one running included.
inline constexpr std::size_t kMaxWaitingCalls = 64;

// Whether the connection's peer (client end) may be served; ours is the server end.
using PeerCheck = std::function<bool(const Ipv4Endpoint& ours, const Ipv4Endpoint& peer)>;

// What a connection is doing, as far as making room for a new one goes.
enum class SlotUse {
  busy,    // its request is being handled or waits in the queue: never closed to make room
  idle,    // answering its request or waiting for the next one
  header,  // reading a request header
  body,    // reading a request body
  answer,  // writing its last answer and closing after it
};

struct SlotState {
  SlotUse use = SlotUse::busy;
  std::chrono::steady_clock::time_point since;  // when the use began
  std::uint64_t bytes = 0;                      // body bytes read since then
};

// Whether a goes before b when a slot is wanted: the one idle longest between requests, then the
// one waiting longest on its header, then the body arriving slowest (fewest bytes per time since
// it began), then idle and header-waiting ones younger than settle_time (longest first), then the
// answer unread longest; a busy one never goes.
bool closes_before(const SlotState& a, const SlotState& b, std::chrono::steady_clock::time_point now,
                   std::chrono::milliseconds settle_time);

// A connection holding one of the server's slots.
class SlotHolder {
 public:
  virtual ~SlotHolder() = default;
  // Closes the connection (on its own strand; may be called from any thread).
  virtual void make_room() = 0;

 private:
  friend class SlotHolders;
  // Guarded by the SlotHolders' mutex.
  SlotState state_;
  bool listed_ = false;
  bool closing_ = false;  // chosen once to make room: not chosen again
  std::size_t index_ = 0;  // in SlotHolders::holders_
  std::weak_ptr<SlotHolder> self_;
};

// Every connection of a server with what it is doing, so that past the limit a new connection
// takes the slot of the one that needs it least (closes_before), whatever the others do. A
// choice scans them all: O(n) for the few hundred slots. Thread-safe.
class SlotHolders {
 public:
  void enter(const std::shared_ptr<SlotHolder>& holder);  // as busy
  void set(SlotHolder& holder, SlotUse use, std::chrono::steady_clock::time_point now);
  void add_body_bytes(SlotHolder& holder, std::uint64_t bytes);
  void leave(SlotHolder& holder);  // also for one that never entered
  // Closes the connection that goes first; false when every one is busy or already closing.
  bool close_first(std::chrono::steady_clock::time_point now, std::chrono::milliseconds settle_time);

 private:
  std::mutex mutex_;
  // Each leaves (in its destructor) before it goes, so the pointers stay valid while listed.
  std::vector<SlotHolder*> holders_;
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
  std::chrono::milliseconds settle_time = kSettleTime;
  WaitingCalls* waiting_calls = nullptr;
  std::atomic<std::size_t> connections{0};
  SlotHolders slots;
};

// Serves the accepted socket: another user's peer is closed unread; past max_connections the
// connection that goes first (closes_before) makes room, and when every one is busy the new
// socket is closed unread. The connection keeps itself alive until the connection ends.
void start_mcp_connection(boost::asio::ip::tcp::socket socket, McpServerShared& shared);

}  // namespace ombrel::bridge
