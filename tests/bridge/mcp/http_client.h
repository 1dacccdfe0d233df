// HttpClient: a blocking HTTP/1.1 client on one keep-alive connection to 127.0.0.1, for tests of
// the MCP server. Every exchange has a generous deadline, so a server that never answers fails
// the test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace ombrel::bridge::testing {

// A default-constructed answer doubles as the failure value, so tests recognise a failed exchange
// by status 0.
struct HttpAnswer {
  unsigned status = 0;  // 0: no answer (connection closed or deadline passed)
  std::string content_type;
  std::string body;
  // Stays nullopt when the header is absent, which differs from a header with an empty value.
  std::optional<std::string> session_id;
  std::vector<std::string> header_names;  // lower case
};

// Connects on the first send and keeps the connection for later ones. After a failed exchange, or
// a response that ends keep-alive, the connection is dropped and the next send opens a new one.
// Exchanges run strictly one after another on the calling thread.
class HttpClient {
 public:
  // Applies to connecting, writing and reading separately, since the timer is set anew before
  // each, so one exchange may take up to three times as long.
  static constexpr std::chrono::seconds kDeadline{30};

  explicit HttpClient(std::uint16_t port) : port_(port), stream_(io_) {}

  // headers: name, value; a "Host" of our own replaces the default "127.0.0.1:port".
  HttpAnswer send(const std::string& method, const std::string& target,
                  const std::vector<std::pair<std::string, std::string>>& headers,
                  const std::optional<std::string>& body) {
    namespace http = boost::beast::http;
    // The handlers store their result here by reference. That holds because run() returns only
    // once the pending operation has completed, while this variable is still alive.
    boost::beast::error_code ec;
    if (!connected_) {
      stream_.expires_after(kDeadline);
      stream_.async_connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port_),
                            [&ec](boost::beast::error_code e) { ec = e; });
      run();
      // connected_ is still false here, so the next send simply tries to connect again.
      if (ec) return {};
      connected_ = true;
    }
    http::request<http::string_body> request;
    request.method_string(method);
    request.target(target);
    request.version(11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    // set() replaces a field of the same name, which is how a caller's Host wins over the default.
    // Of two equal names in the list the last one stays.
    for (const auto& [name, value] : headers) request.set(name, value);
    // Without a body no Content-Length is added. An empty string is still a body: for a POST,
    // prepare_payload then writes a length of 0.
    if (body) {
      request.body() = *body;
      request.prepare_payload();
    }
    stream_.expires_after(kDeadline);
    http::async_write(stream_, request, [&ec](boost::beast::error_code e, std::size_t) { ec = e; });
    run();
    if (ec) return close();
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // 64 MiB, above Beast's default limit for responses. A longer body ends the read with an error
    // and comes back as status 0.
    parser.body_limit(64 * 1024 * 1024);
    stream_.expires_after(kDeadline);
    http::async_read(stream_, buffer, parser, [&ec](boost::beast::error_code e, std::size_t) { ec = e; });
    run();
    if (ec) return close();
    const auto& response = parser.get();
    HttpAnswer answer;
    answer.status = response.result_int();
    answer.content_type = std::string(response[http::field::content_type]);
    answer.body = response.body();
    if (auto it = response.find("mcp-session-id"); it != response.end()) answer.session_id = std::string(it->value());
    for (const auto& field : response) {
      std::string name(field.name_string());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      answer.header_names.push_back(name);
    }
    // The answer holds its own copies by now, and the empty one that close() returns is dropped.
    if (!response.keep_alive()) close();
    return answer;
  }

  HttpAnswer post_json(const std::string& target, const std::string& body,
                       std::vector<std::pair<std::string, std::string>> headers = {}) {
    // Added last, so it replaces any Content-Type the caller passed.
    headers.emplace_back("Content-Type", "application/json");
    return send("POST", target, headers, body);
  }

 private:
  // The timeouts of beast's stream hold for asynchronous operations only.
  void run() {
    // An io_context that has run out of work counts as stopped. Without restart() the next run()
    // would return at once, and the operation's handler would never set its error code.
    io_.restart();
    io_.run();
  }

  HttpAnswer close() {
    // The other side may already have gone, so an error from the shutdown is of no interest.
    boost::beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.close();
    connected_ = false;
    // Lets a failing step in send drop the connection and answer "nothing" in a single return.
    return {};
  }

  std::uint16_t port_;
  boost::asio::io_context io_;
  // Built from io_, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  boost::beast::tcp_stream stream_;
  bool connected_ = false;
};

}  // namespace ombrel::bridge::testing
