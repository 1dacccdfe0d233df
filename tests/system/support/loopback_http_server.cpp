/*
 * Serves canned HTTP replies from one background thread and records each complete request. The
 * constructor binds, listens and starts the thread; run() accepts one connection at a time and
 * answer() reads the request, picks the reply and sends it whole or through send_chunked(). The
 * mutex guards the routes and the recorded requests, which the tests use from their own threads.
 * The stop eventfd is polled together with the sockets, so that the destructor can end the waits.
 */
#include "system/support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ombrel::testing {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;

// Port 0 lets the kernel choose a free port, and getsockname then tells which one it was.
int bind_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    std::abort();
  port = ntohs(addr.sin_port);
  return fd;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed connection into
// an error instead of a SIGPIPE that would end the test program; the rest is then dropped.
void send_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::size_t content_length(const std::string& head) {
  // The leading line break makes the name match only at the start of a header line, in any letter
  // case. "\r\nContent-Length: 12" gives 12, and no such header gives 0.
  static constexpr std::string_view kName = "\r\ncontent-length:";
  for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    if (head.size() - at >= kName.size() && ::strncasecmp(head.c_str() + at, kName.data(), kName.size()) == 0)
      return std::strtoul(head.c_str() + at + kName.size(), nullptr, 10);
  }
  return 0;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  listener_ = bind_loopback(port_);
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  // Listening begins before the thread starts, so a client may connect as soon as the constructor
  // returns and waits in the backlog until accepted.
  if (::listen(listener_, 16) != 0 || stop_ < 0) std::abort();
  thread_ = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Nothing reads the eventfd, so it stays readable and each later poll on it returns at once.
  const std::uint64_t one = 1;
  (void)!::write(stop_, &one, sizeof one);
  // The thread uses both descriptors, so they may be closed only after it has ended.
  thread_.join();
  ::close(listener_);
  ::close(stop_);
}

void LoopbackHttpServer::serve(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_[path] = {std::move(reply)};
}

void LoopbackHttpServer::serve_in_turn(const std::string& path, std::vector<Reply> replies) {
  // answer() takes the front of the list without checking, so an empty one must not get in.
  if (replies.empty()) std::abort();
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(replies);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> heads;
  for (const Request& r : requests_) heads.push_back(r.head);
  return heads;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::received() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::run() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Stopping is looked at first, so a waiting connection is not accepted any more.
    if (fds[1].revents) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
  }
}

void LoopbackHttpServer::answer(int connection) {
  std::string data;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  // The head may arrive in several parts, so the whole text is searched again after each one. A
  // head without its blank line once kMaxHead bytes are in gets no answer.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos && data.size() < kMaxHead) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  if (head_end == std::string::npos) return;
  // What was read past the blank line is already the start of the body; the loop below fetches
  // only the remainder.
  Request request{data.substr(0, head_end + 4), data.substr(head_end + 4)};
  const std::size_t body_size = content_length(request.head);
  while (request.body.size() < body_size) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  // "POST /path HTTP/1.1"
  const auto first_blank = request.head.find(' ');
  const auto second_blank = request.head.find(' ', first_blank + 1);
  // In the example the blanks are at 4 and 10, so this takes 10 - 4 - 1 = 5 characters from 5 on:
  // "/path". A query string would be part of the key.
  const std::string path = request.head.substr(first_blank + 1, second_blank - first_blank - 1);
  Reply reply{404, "Not Found", "no such file"};
  {
    std::lock_guard lock(mutex_);
    // Recorded before the reply goes out, so a client that has its answer can count on finding its
    // request here.
    requests_.push_back(std::move(request));
    if (const auto it = routes_.find(path); it != routes_.end()) {
      // The reply is copied under the lock and sent without it. Replies A and B answer A, then B,
      // then B again, as the last one is not erased.
      reply = it->second.front();
      if (it->second.size() > 1) it->second.erase(it->second.begin());
    }
  }
  const std::string head_start = "HTTP/1.1 " + std::to_string(reply.status) + (reply.reason.empty() ? "" : " ") +
                                 reply.reason + "\r\nContent-Type: " + reply.content_type +
                                 "\r\nConnection: close\r\n";
  if (reply.pieces.empty()) {
    send_all(connection, head_start + "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body);
    return;
  }
  send_all(connection, head_start + "Transfer-Encoding: chunked\r\n\r\n");
  send_chunked(connection, reply);
}

void LoopbackHttpServer::send_chunked(int connection, const Reply& reply) {
  for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
    if (i > 0 && reply.pause.count() > 0) {
      pollfd stop{stop_, POLLIN, 0};
      // Poll serves as the pause: 0 means the time is up and the next piece follows, more than 0
      // means the server is stopping.
      if (::poll(&stop, 1, static_cast<int>(reply.pause.count())) > 0) return;
    }
    const std::string& piece = reply.pieces[i];
    if (piece.empty()) continue;  // an empty chunk would end the body
    char size[32];
    // Chunk sizes are hex: 26 bytes are announced as 1a, and as 7e (126) when the connection is to
    // be cut within this piece.
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    if (reply.ending == Ending::cut && i + 1 == reply.pieces.size()) {
      // Announce more than is sent, then go away.
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size() + 100);
      send_all(connection, size + piece);
      return;
    }
    send_all(connection, size + piece + "\r\n");
  }
  if (reply.ending == Ending::stall) {
    wait_for_close(connection);
    return;
  }
  // The chunk of size zero tells the client that the body is complete.
  send_all(connection, "0\r\n\r\n");
}

void LoopbackHttpServer::wait_for_close(int connection) {
  char buffer[256];
  for (;;) {
    pollfd fds[2] = {{connection, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    // Bytes that still arrive are thrown away; 0 means the client closed, a negative result that
    // the connection failed.
    if (::recv(connection, buffer, sizeof buffer, 0) <= 0) return;
  }
}

// The socket never listened or connected, so closing it frees the port at once.
std::uint16_t unused_loopback_port() {
  std::uint16_t port = 0;
  ::close(bind_loopback(port));
  return port;
}

}  // namespace ombrel::testing
