#include "bridge/mcp/mcp_connection.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/json_sort.h"
#include "base/text.h"
#include "base/strict_json.h"

namespace ombrel::bridge {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

Ipv4Endpoint ipv4_endpoint(const tcp::endpoint& endpoint) {
  Ipv4Endpoint out;
  if (endpoint.address().is_v4()) out.address = endpoint.address().to_v4().to_bytes();
  out.port = endpoint.port();
  return out;
}

std::string_view text(beast::string_view s) { return {s.data(), s.size()}; }

// "application/json", or any application type with the suffix "+json"; parameters allowed.
bool json_media_type(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  const auto slash = type.find('/');
  if (slash == std::string_view::npos || !equal_ignoring_ascii_case(type.substr(0, slash), "application")) return false;
  const std::string_view subtype = type.substr(slash + 1);
  if (equal_ignoring_ascii_case(subtype, "json")) return true;
  return subtype.size() > 5 && equal_ignoring_ascii_case(subtype.substr(subtype.size() - 5), "+json");
}

// How long and how much a closing connection reads and drops of an unread body.
constexpr std::chrono::seconds kLingerTimeout{5};
constexpr std::size_t kMaxLingerBytes = 2 * kMaxBodyBytes;
// The read that waits for the first bytes of a later request.
constexpr std::size_t kFirstReadBytes = 4096;

// Where a connection stands in the order of closes_before; busy last.
int closing_rank(const SlotState& slot, std::chrono::steady_clock::time_point now,
                 std::chrono::milliseconds settle_time) {
  const bool settled = now - slot.since >= settle_time;
  switch (slot.use) {
    case SlotUse::idle: return settled ? 0 : 3;
    case SlotUse::header: return settled ? 1 : 3;
    case SlotUse::body: return 2;
    case SlotUse::answer: return 4;
    case SlotUse::busy: break;
  }
  return 5;
}

// Closes with a reset: a peer that kept a slot unused or belongs to another user gets no orderly
// end, and the socket tables, which an accept reads where netlink cannot answer, keep no TIME_WAIT
// entry of it.
void reset_socket(tcp::socket& socket) {
  beast::error_code ec;
  socket.set_option(net::socket_base::linger(true, 0), ec);
  socket.close(ec);
}

class Connection : public SlotHolder, public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, McpServerShared& shared) : stream_(std::move(socket)), shared_(shared) {
    ++shared_.connections;
  }
  ~Connection() override {
    shared_.slots.leave(*this);
    --shared_.connections;
  }

  void start() {
    shared_.slots.enter(shared_from_this());
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
  }

  void make_room() override {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->reset(); });
  }

 private:
  void read_header() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    // Between requests an agent may stay quiet for the idle time; the header deadline runs from
    // the first byte of its next request (from accept for the first).
    if (served_ && buffer_.size() == 0) {
      stream_.expires_after(kIdleTimeout);
      stream_.async_read_some(buffer_.prepare(kFirstReadBytes),
                              [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                if (ec) return self->close();
                                self->buffer_.commit(n);
                                self->read_rest_of_header();
                              });
      return;
    }
    read_rest_of_header();
  }

  void read_rest_of_header() {
    use(SlotUse::header);
    stream_.expires_after(shared_.header_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    use(SlotUse::busy);
    if (ec == beast::error::timeout) return reset();
    if (ec == http::error::body_limit) return refuse(413, "Failed to buffer the request body: length limit exceeded");
    if (ec) return close();
    const auto& request = parser_->get();
    keep_alive_ = request.keep_alive();
    // Before anything else: a page reached through DNS rebinding, or another user's program.
    const auto origin = request.find(http::field::origin);
    if (!loopback_host(text(request[http::field::host])) ||
        !loopback_origin(origin == request.end() ? std::nullopt : std::optional<std::string_view>(text(origin->value())))) {
      return refuse(403, "forbidden");
    }
    const std::string_view target = text(request.target());
    if (target != kMcpPath && !target.starts_with(std::string(kMcpPath) + "?")) {
      not_found_ = true;
    }
    const auto type = request.find(http::field::content_type);
    has_type_ = type != request.end();
    if (!not_found_ && has_type_ && !json_media_type(text(type->value()))) {
      return refuse(415, "Expected request with `Content-Type: application/json`");
    }
    // From here, also while the 100 goes out: a peer that has read it may be sending the body.
    use(SlotUse::body);
    if (beast::iequals(request[http::field::expect], "100-continue")) {
      auto proceed = std::make_shared<http::response<http::empty_body>>(http::status::continue_, request.version());
      http::async_write(stream_, *proceed, [self = shared_from_this(), proceed](beast::error_code write_ec, std::size_t) {
        if (write_ec) return self->close();
        self->read_body();
      });
      return;
    }
    read_body();
  }

  // In pieces, each counted, so the slowest body can be told; one deadline for the whole body.
  void read_body() {
    stream_.expires_after(kIdleTimeout);
    read_body_piece();
  }

  void read_body_piece() {
    if (parser_->is_done()) return on_body({});
    http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->on_body(ec);
      self->shared_.slots.add_body_bytes(*self, n);
      self->read_body_piece();
    });
  }

  void on_body(beast::error_code ec) {
    use(SlotUse::busy);
    if (ec == http::error::body_limit) return refuse(413, "Failed to buffer the request body: length limit exceeded");
    if (ec) return close();
    if (not_found_) return answer({404, "", "", std::nullopt});
    auto message = parser_->release();
    McpRequest request;
    request.method = std::string(text(message.method_string()));
    request.target = std::string(text(message.target()));
    for (const auto& field : message) request.headers.emplace_back(text(field.name_string()), text(field.value()));
    if (has_type_) {
      // A key given twice would let the reader here and the agent's own mean different requests.
      auto parsed = parse_strict_json(message.body());
      auto body = parsed ? sorted_json_without_repeats(*parsed) : Result<nlohmann::json>(parsed.error());
      if (!body) {
        return answer({400, kPlainText, "Failed to parse the request body as JSON: " + body.message(), std::nullopt});
      }
      request.body = std::move(*body);
    }
    // The token, the gate and the tool's own checks first, here: a call they refuse answers at once
    // and takes no place in the queue.
    auto admitted = admit(shared_.state, std::move(request));
    if (auto* refused = std::get_if<McpResponse>(&admitted)) return answer(std::move(*refused));
    auto call = std::make_shared<AdmittedRequest>(std::move(std::get<AdmittedRequest>(admitted)));
    if (!call->waits) return answer(run(shared_.state, *call));
    // Off the I/O threads: it may wait for a whole chat reply.
    std::function<void()> queued = [self = shared_from_this(), call] {
      McpResponse response = run(self->shared_.state, *call);
      net::post(self->stream_.get_executor(),
                [self, response = std::move(response)]() mutable { self->answer(std::move(response)); });
    };
    if (shared_.waiting_calls->try_post(std::move(queued))) return;
    // The queue is full: the tool answers at once that the pet is busy.
    McpServerState busy = shared_.state;
    busy.tools.brain_busy = true;
    answer(run(busy, *call));
  }

  // A handler that throws is answered 500 with the text of what it threw.
  static std::variant<McpResponse, AdmittedRequest> admit(const McpServerState& state, McpRequest&& request) {
    try {
      return admit_mcp_request(state, std::move(request));
    } catch (const std::exception& e) {
      return McpResponse{500, kPlainText, e.what(), std::nullopt};
    }
  }

  static McpResponse run(const McpServerState& state, AdmittedRequest& call) {
    try {
      return answer_admitted(state, std::move(call));
    } catch (const std::exception& e) {
      return {500, kPlainText, e.what(), std::nullopt};
    }
  }

  void refuse(unsigned status, std::string text) {
    keep_alive_ = false;  // the body, if any, is left unread
    answer({status, kPlainText, std::move(text), std::nullopt});
  }

  void answer(McpResponse response) {
    auto reply = std::make_shared<http::response<http::string_body>>();
    reply->version(11);
    reply->result(response.status);
    if (!response.content_type.empty()) reply->set(http::field::content_type, response.content_type);
    if (response.session_id) reply->set("mcp-session-id", *response.session_id);
    reply->body() = std::move(response.body);
    reply->keep_alive(keep_alive_);
    reply->prepare_payload();
    // Idle from the answer on, not from the end of its write: a peer that has read it may come
    // back at once, and one that never reads it holds the slot as an idle one would.
    use(keep_alive_ ? SlotUse::idle : SlotUse::answer);
    stream_.expires_after(kIdleTimeout);
    http::async_write(stream_, *reply, [self = shared_from_this(), reply](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (!self->keep_alive_) return self->linger();
      self->not_found_ = false;
      self->served_ = true;
      self->read_header();
    });
  }

  // After an answer that leaves a body unread: stop sending, then read and drop what the peer is
  // still sending, so that closing does not reset the connection before it reads the answer.
  void linger() {
    use(SlotUse::answer);  // a reset now could take the answer from a peer that has not read it
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(kLingerTimeout);
    drain();
  }

  void drain() {
    stream_.async_read_some(boost::asio::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kMaxLingerBytes) return self->close();
      self->drain();
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  // Ends a connection that kept its slot unused or makes room: at once, leaving no TIME_WAIT.
  void reset() {
    beast::error_code ec;
    stream_.socket().set_option(net::socket_base::linger(true, 0), ec);
    stream_.close();  // also ends the stream's timer
  }

  void use(SlotUse what) { shared_.slots.set(*this, what, std::chrono::steady_clock::now()); }

  beast::tcp_stream stream_;
  McpServerShared& shared_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool served_ = false;  // an answer went out: the connection now waits between requests
  bool keep_alive_ = true;
  bool not_found_ = false;
  bool has_type_ = false;
  std::array<char, 16 * 1024> discard_{};
  std::size_t drained_ = 0;
};

}  // namespace

bool closes_before(const SlotState& a, const SlotState& b, std::chrono::steady_clock::time_point now,
                   std::chrono::milliseconds settle_time) {
  const int a_rank = closing_rank(a, now, settle_time);
  const int b_rank = closing_rank(b, now, settle_time);
  if (a_rank != b_rank) return a_rank < b_rank;
  if (a.use == SlotUse::body && b.use == SlotUse::body) {
    // a.bytes / a's time against b.bytes / b's time, without dividing by a time that may be 0.
    const double a_rate = static_cast<double>(a.bytes) * static_cast<double>((now - b.since).count());
    const double b_rate = static_cast<double>(b.bytes) * static_cast<double>((now - a.since).count());
    if (a_rate != b_rate) return a_rate < b_rate;
  }
  return a.since < b.since;
}

void SlotHolders::enter(const std::shared_ptr<SlotHolder>& holder) {
  std::lock_guard lock(mutex_);
  if (holder->listed_) return;
  holder->self_ = holder;
  holder->index_ = holders_.size();
  holder->listed_ = true;
  holders_.push_back(holder.get());
}

void SlotHolders::set(SlotHolder& holder, SlotUse use, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  holder.state_ = {use, now, 0};
}

void SlotHolders::add_body_bytes(SlotHolder& holder, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  holder.state_.bytes += bytes;
}

void SlotHolders::leave(SlotHolder& holder) {
  std::lock_guard lock(mutex_);
  if (!holder.listed_) return;
  SlotHolder* last = holders_.back();
  holders_[holder.index_] = last;
  last->index_ = holder.index_;
  holders_.pop_back();
  holder.listed_ = false;
}

bool SlotHolders::close_first(std::chrono::steady_clock::time_point now, std::chrono::milliseconds settle_time) {
  std::shared_ptr<SlotHolder> first;
  {
    std::lock_guard lock(mutex_);
    while (!first) {
      SlotHolder* best = nullptr;
      for (SlotHolder* holder : holders_) {
        if (holder->closing_ || holder->state_.use == SlotUse::busy) continue;
        if (best == nullptr || closes_before(holder->state_, best->state_, now, settle_time)) best = holder;
      }
      if (best == nullptr) return false;
      best->closing_ = true;
      // Empty for a connection being destroyed, which leaves by itself: the next one goes.
      first = best->self_.lock();
    }
  }
  // Outside the lock: the last owner may be this one, and the connection leaves as it goes.
  first->make_room();
  return true;
}

WaitingCalls::~WaitingCalls() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool WaitingCalls::try_post(std::function<void()>&& call) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || calls_.size() + (running_ ? 1 : 0) >= max_calls_) return false;
    calls_.push_back(std::move(call));
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
  return true;
}

void WaitingCalls::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !calls_.empty(); });
    if (stopping_) break;
    std::function<void()> call = std::move(calls_.front());
    calls_.pop_front();
    running_ = true;
    lock.unlock();
    call();
    call = nullptr;  // the connection it holds may go now, outside the lock
    lock.lock();
    running_ = false;
  }
  // Dropped outside the lock: the connections they hold end their waits and close.
  std::deque<std::function<void()>> dropped = std::move(calls_);
  lock.unlock();
}

void start_mcp_connection(tcp::socket socket, McpServerShared& shared) {
  beast::error_code ec;
  const auto ours = socket.local_endpoint(ec);
  const auto peer = ec ? tcp::endpoint() : socket.remote_endpoint(ec);
  // Another user's program learns nothing and holds nothing: closed before a byte is read.
  if (ec || !shared.peer_check(ipv4_endpoint(ours), ipv4_endpoint(peer))) return reset_socket(socket);
  // Over the limit the connection that needs its slot least goes; when every one is busy the new
  // connection is dropped unread, and the agents retry.
  if (shared.connections.load() >= shared.max_connections &&
      !shared.slots.close_first(std::chrono::steady_clock::now(), shared.settle_time)) {
    return reset_socket(socket);
  }
  std::make_shared<Connection>(std::move(socket), shared)->start();
}

}  // namespace ombrel::bridge
