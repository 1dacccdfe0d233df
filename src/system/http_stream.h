// HttpStreamClient: POSTs whose answer is handed over piece by piece as it arrives, for a
// language-model endpoint that streams its reply.
//
// One client keeps one libcurl handle, so consecutive requests to one server reuse its connection.
// A whole exchange, from connecting to the last byte of the body, has one deadline, kept on the
// steady clock however long the callbacks take (a callback that returns late ends the exchange
// as it returns); no User-Agent is sent unless a header line names one. Failures come
// in two kinds the caller words apart: no response at all, or a stream broken after the answer
// began. Blocks on the network; not thread-safe: its owner serialises the calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::platform {

struct HttpStreamTimeouts {
  std::chrono::milliseconds connect{2000};
  std::chrono::milliseconds whole_exchange{45000};
};

// Called once with the status and the Content-Type ("" when none) before any piece of the body.
using OnHttpHead = std::function<void(long status, std::string_view content_type)>;
// Called with each piece of the body as it arrives, the bytes as received; false stops the transfer.
using OnHttpPiece = std::function<bool(std::string_view bytes)>;

struct HttpStreamOutcome {
  enum class Failure {
    none,
    no_response,    // nothing of an answer arrived: connection, name, TLS, time-out, bad URL
    broken_stream,  // the answer began, then reading its body failed or ran out of time
    stopped,        // on_piece asked to stop
  };
  Failure failure = Failure::none;
  std::string error;  // the client's description of the failure; never holds the URL's password
  long status = 0;    // of the answer, when one began

  bool ok() const { return failure == Failure::none; }
};

// How a GET may travel: the schemes of its address and of any redirect it follows ("https";
// "http,https"). An empty redirect list follows no redirect.
struct HttpGetRoute {
  std::string schemes = "http,https";
  std::string redirect_schemes;
};

class HttpStreamClient {
 public:
  explicit HttpStreamClient(HttpStreamTimeouts timeouts = {});
  ~HttpStreamClient();
  HttpStreamClient(const HttpStreamClient&) = delete;
  HttpStreamClient& operator=(const HttpStreamClient&) = delete;

  // Sends body with the given header lines ("Name: value"); libcurl's "Expect: 100-continue" is
  // never sent. Redirects are not followed. on_head runs before the first on_piece, and also for
  // an answer without a body.
  HttpStreamOutcome post(const std::string& url, const std::vector<std::string>& headers, std::string_view body,
                         const OnHttpHead& on_head, const OnHttpPiece& on_piece);

  // A GET, streamed the same way; its status is that of the last answer after redirects.
  HttpStreamOutcome get(const std::string& url, const HttpGetRoute& route, const OnHttpHead& on_head,
                        const OnHttpPiece& on_piece);

  // The length the answer in progress declares, for on_head and on_piece; nothing when none.
  std::optional<std::uint64_t> declared_length() const;

  const HttpStreamTimeouts& timeouts() const { return timeouts_; }
  void set_timeouts_for_testing(HttpStreamTimeouts timeouts) { timeouts_ = timeouts; }

 private:
  struct Handle;
  struct Request;
  HttpStreamOutcome perform(const Request& request, const OnHttpHead& on_head, const OnHttpPiece& on_piece);

  std::unique_ptr<Handle> handle_;
  HttpStreamTimeouts timeouts_;
};

}  // namespace ombrel::platform
