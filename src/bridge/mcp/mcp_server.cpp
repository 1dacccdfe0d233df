#include "bridge/mcp/mcp_server.h"

#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

namespace ombrel::bridge {

namespace net = boost::asio;
using tcp = net::ip::tcp;

struct McpServer::Impl {
  Impl(McpServerOptions opts, McpServerState state) : options(std::move(opts)), acceptor(io) {
    shared.state = std::move(state);
    shared.peer_check = options.peer_check ? options.peer_check : PeerCheck(peer_belongs_to_user);
    shared.max_connections = options.max_connections;
    shared.header_timeout = options.header_timeout;
    shared.settle_time = options.settle_time;
    shared.waiting_calls = &waiting_calls;
  }

  void accept() {
    acceptor.async_accept(net::make_strand(io), [this](boost::system::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (!ec) start_mcp_connection(std::move(socket), shared);
      accept();
    });
  }

  McpServerOptions options;
  McpServerShared shared;  // before io: the connections that io's handlers hold reach it as they go
  // At least one, whatever the options say.
  int thread_count() const { return options.io_threads > 0 ? options.io_threads : 1; }

  net::io_context io{thread_count()};
  tcp::acceptor acceptor;
  std::vector<std::thread> threads;  // those of start()
  // After io: the queued calls hold connections, which must go while io still exists.
  WaitingCalls waiting_calls{options.max_waiting_calls};
};

McpServer::McpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
McpServer::~McpServer() { stop(); }

Result<std::unique_ptr<McpServer>> McpServer::bind(McpServerOptions options, McpServerState state) {
  auto impl = std::make_unique<Impl>(std::move(options), std::move(state));
  boost::system::error_code ec;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), impl->options.port);
  tcp::acceptor& acceptor = impl->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // SO_REUSEADDR only lets us past our own sockets in TIME_WAIT; without SO_REUSEPORT a port
  // that another program listens on still refuses us.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(kListenBacklog, ec);
  if (ec) return make_error(ec.message());
  impl->accept();
  return std::unique_ptr<McpServer>(new McpServer(std::move(impl)));
}

std::uint16_t McpServer::port() const {
  boost::system::error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

void McpServer::run() {
  std::vector<std::thread> others;
  for (int i = 1; i < impl_->thread_count(); ++i) others.emplace_back([this] { impl_->io.run(); });
  impl_->io.run();
  for (auto& thread : others) thread.join();
}

void McpServer::start() {
  for (int i = 0; i < impl_->thread_count(); ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
}

void McpServer::stop() {
  impl_->io.stop();
  for (auto& thread : impl_->threads) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  }
  impl_->threads.clear();
}

}  // namespace ombrel::bridge
