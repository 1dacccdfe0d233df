/*
 * Streams an HTTP exchange through callbacks on one libcurl handle that is kept between requests.
 * post and get only pack their arguments into a Request; perform resets the handle, sets its
 * options and blocks in curl_easy_perform. Meanwhile on_header, on_body and on_progress record in
 * a shared Exchange how far the answer got and whether the caller or the deadline ended it.
 * perform then reads those flags to sort a failure, because libcurl's code alone does not tell
 * these cases apart.
 */
#include "system/http_stream.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/stderr_line.h"
#include "system/curl_setup.h"

namespace ombrel::platform {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

// The state of one perform call, on its stack; libcurl hands its address to the three callbacks,
// which run inside curl_easy_perform.
struct Exchange {
  CURL* curl = nullptr;
  const OnHttpHead* on_head = nullptr;
  const OnHttpPiece* on_piece = nullptr;
  bool head_complete = false;  // a final (non-1xx) status line and its headers arrived
  bool head_delivered = false;
  bool stopped = false;
  bool following = false;  // redirects are followed: a 3xx head is not the answer
  Deadline deadline{};
  bool late = false;  // the whole-exchange deadline passed while a callback ran or waited

  bool past_deadline() {
    // late is never cleared, so once a callback has seen the deadline pass, perform can still tell
    // after the transfer has ended.
    if (std::chrono::steady_clock::now() >= deadline) late = true;
    return late;
  }
};

// Reached from on_body before the first piece, and from perform once a transfer succeeds, which
// covers an answer without a body. The flag makes the second call do nothing.
void deliver_head(Exchange& x) {
  if (x.head_delivered) return;
  x.head_delivered = true;
  long status = 0;
  char* type = nullptr;
  curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
  // The text belongs to libcurl, so on_head gets a view it must copy to keep.
  curl_easy_getinfo(x.curl, CURLINFO_CONTENT_TYPE, &type);
  (*x.on_head)(status, type ? std::string_view(type) : std::string_view());
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  // The blank line ends one head, and an exchange may have several: 100 then 200, or 302 then 200
  // when redirects are followed. Only the 200 sets head_complete, so a connection lost after the
  // 302 counts as no_response.
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
    const bool redirect = x.following && status >= 300 && status < 400;
    if (status >= 200 && !redirect) x.head_complete = true;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  // Body bytes prove that the answer began, even for a 3xx that on_header passed over, such as one
  // without a Location.
  x.head_complete = true;
  deliver_head(x);
  // libcurl looks at its own time-out only between callbacks, however long they take.
  if (x.past_deadline()) return 0;
  if (!(*x.on_piece)(std::string_view(data, n))) {
    x.stopped = true;
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  // on_piece may itself have run past the deadline. Returning 0 for a non-empty piece ends the
  // transfer even though the piece was delivered.
  return x.past_deadline() ? 0 : n;
}

// libcurl also calls this while no data arrives, so a silent server cannot outlast the deadline; a
// non-zero answer aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(user)->past_deadline() ? 1 : 0;
}

}  // namespace

struct HttpStreamClient::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

// The libcurl handle is made by the first request, so a client made at start costs nothing then.
HttpStreamClient::HttpStreamClient(HttpStreamTimeouts timeouts)
    : handle_(std::make_unique<Handle>()), timeouts_(timeouts) {}

// Defaulted here, where Handle is complete, as unique_ptr needs that to delete it.
HttpStreamClient::~HttpStreamClient() = default;

// Borrows everything from the caller, so it must not outlive the perform call it is made for.
struct HttpStreamClient::Request {
  const std::string& url;
  const std::vector<std::string>* headers = nullptr;  // post only
  std::optional<std::string_view> body;               // post only
  const HttpGetRoute* route = nullptr;                // get only
};

HttpStreamOutcome HttpStreamClient::post(const std::string& url, const std::vector<std::string>& headers,
                                         std::string_view body, const OnHttpHead& on_head,
                                         const OnHttpPiece& on_piece) {
  return perform(Request{url, &headers, body, nullptr}, on_head, on_piece);
}

HttpStreamOutcome HttpStreamClient::get(const std::string& url, const HttpGetRoute& route, const OnHttpHead& on_head,
                                        const OnHttpPiece& on_piece) {
  return perform(Request{url, nullptr, std::nullopt, &route}, on_head, on_piece);
}

std::optional<std::uint64_t> HttpStreamClient::declared_length() const {
  // libcurl reports -1 for an unknown length, which the test below turns into nothing; a declared
  // length of 0 is still returned as 0.
  curl_off_t length = -1;
  if (handle_->curl == nullptr) return std::nullopt;
  if (curl_easy_getinfo(handle_->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

HttpStreamOutcome HttpStreamClient::perform(const Request& request, const OnHttpHead& on_head,
                                            const OnHttpPiece& on_piece) {
  // The deadline counts from the call, the first one's opening of libcurl included.
  const Deadline deadline = std::chrono::steady_clock::now() + timeouts_.whole_exchange;
  if (handle_->curl == nullptr) {
    init_curl_once();
    handle_->curl = curl_easy_init();
    if (handle_->curl == nullptr) {
      // Nothing can talk to an endpoint without it; the program cannot go on meaningfully.
      write_stderr_line("could not create an HTTP client");
      std::abort();
    }
  }
  CURL* c = handle_->curl;
  // A reset keeps the handle's open connections and caches, and forgets the last request's options.
  curl_easy_reset(c);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, &curl_slist_free_all);
  auto append = [&list](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list.get(), line.c_str())) {
      list.release();
      list.reset(grown);
    }
  };
  if (request.headers)
    for (const std::string& header : *request.headers) append(header);
  // A name with no value makes libcurl leave out its own Expect header, so a larger POST does not
  // pause for a 100 answer.
  append("Expect:");

  Exchange exchange{c, &on_head, &on_piece};
  exchange.deadline = deadline;
  char detail[CURL_ERROR_SIZE] = {};
  apply_common_options(c, request.url);
  if (request.body) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so the caller's bytes must stay in place until perform
    // returns. The explicit size lets them contain zero bytes and lack a terminator.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  // Set after apply_common_options, so the route's schemes replace any set there. Without redirect
  // schemes following stays false, and a 3xx is then the answer itself.
  if (request.route) {
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.route->schemes.c_str());
    if (!request.route->redirect_schemes.empty()) {
      curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.route->redirect_schemes.c_str());
      exchange.following = true;
    }
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.whole_exchange.count()));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &exchange);
  // libcurl skips the progress callback unless this is 0, and the deadline check during silence
  // would go with it.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);

  const CURLcode code = curl_easy_perform(c);
  HttpStreamOutcome outcome;
  // Read before the result is judged, so a broken or stopped stream still reports its status.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &outcome.status);
  if (code == CURLE_OK) {
    deliver_head(exchange);
    return outcome;
  }
  // stopped is tested first because on_body has set head_complete by the time on_piece can refuse
  // a piece.
  outcome.failure = exchange.stopped         ? HttpStreamOutcome::Failure::stopped
                    : exchange.head_complete ? HttpStreamOutcome::Failure::broken_stream
                                             : HttpStreamOutcome::Failure::no_response;
  // A deadline noticed in a callback reaches libcurl as a write error or an abort, so its text
  // would mislead; with the default timeouts this one says 45000 milliseconds.
  if (exchange.late && !exchange.stopped) {
    outcome.error = "Operation timed out after " + std::to_string(timeouts_.whole_exchange.count()) + " milliseconds";
    return outcome;
  }
  outcome.error = detail[0] ? detail : curl_easy_strerror(code);
  return outcome;
}

}  // namespace ombrel::platform
