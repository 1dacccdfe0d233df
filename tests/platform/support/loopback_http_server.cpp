/*
 * Runs a small HTTP server on one thread. The constructor binds, listens and starts run, which
 * polls for a connection or the stop event and hands each connection to answer. The test's threads
 * and the serving thread share routes_ and requests_, both guarded by mutex_.
 */
#include "platform/support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace ombrel::testing {
namespace {

// Tested before each read, so a head may pass it by less than one buffer.
constexpr std::size_t kMaxHead = 64 * 1024;

// Port 0 in the zeroed address lets the kernel pick a free port; getsockname then reads it back.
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

// send may take only part of the data, so the loop goes on from done. MSG_NOSIGNAL turns a
// connection closed by the client into an error return, where SIGPIPE would end the test program.
void send_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  listener_ = bind_loopback(port_);
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  if (::listen(listener_, 16) != 0 || stop_ < 0) std::abort();
  // Started last, because run uses both descriptors at once.
  thread_ = std::thread([this] { run(); });
}

// The write makes stop_ readable and so ends the poll in run. The descriptors are closed only
// after the join, as the thread polls them until then.
LoopbackHttpServer::~LoopbackHttpServer() {
  const std::uint64_t one = 1;
  (void)!::write(stop_, &one, sizeof one);
  thread_.join();
  ::close(listener_);
  ::close(stop_);
}

void LoopbackHttpServer::serve(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(reply);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::run() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Looked at before the listener, so stopping wins over connections still waiting.
    if (fds[1].revents) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
  }
}

void LoopbackHttpServer::answer(int connection) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    // A client that leaves before its head is complete gets no answer and is not recorded.
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // "GET /path HTTP/1.1"
  const auto first_blank = head.find(' ');
  const auto second_blank = head.find(' ', first_blank + 1);
  // In "GET /a HTTP/1.1" the blanks are at 3 and 6, so two characters from 4 on give "/a".
  const std::string path = head.substr(first_blank + 1, second_blank - first_blank - 1);
  Reply reply{404, "Not Found", "no such file"};
  {
    // The reply is copied under the lock and sent after it is released, so a slow client does not
    // block serve or requests. The head is recorded before sending, so a client that has its
    // answer finds it in requests.
    std::lock_guard lock(mutex_);
    requests_.push_back(head);
    if (const auto it = routes_.find(path); it != routes_.end()) reply = it->second;
  }
  send_all(connection, "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                           "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                           "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" + reply.body);
}

std::uint16_t unused_loopback_port() {
  std::uint16_t port = 0;
  ::close(bind_loopback(port));
  return port;
}

}  // namespace ombrel::testing
