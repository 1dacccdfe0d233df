// http_get: one blocking HTTP(S) GET whose whole body is held in memory; the updater's own client.
//
// Follows redirects over http and https only (a manifest cannot point it at file:// or other
// schemes), takes the proxy from the environment as libcurl does, and gives up on a stalled
// transfer. A body over the limit fails the request rather than growing without bound.
// Blocks on the network; callable from any thread, any number at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"

namespace ombrel::platform {

struct HttpGetOptions {
  std::string accept;             // the Accept header; empty sends none
  // Further request headers as "Name: value" lines. They may carry a secret: none of them is
  // ever part of an error text.
  std::vector<std::string> headers{};
  std::string user_agent = "Ombrel-Updater";  // empty sends none
  std::size_t max_body_bytes = 0; // required
  std::chrono::seconds connect_timeout{30};
  // The transfer fails when less than one byte a second arrives for this long.
  std::chrono::seconds stall_timeout{60};
  // The whole request, connection included, within this; zero: no such bound.
  std::chrono::milliseconds total_timeout{0};
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Fails only when no HTTP answer arrives (name lookup, connection, TLS, time-out, body limit);
// any status, 404 included, is an answer.
Result<HttpResponse> http_get(const std::string& url, const HttpGetOptions& options);

// "404 Not Found": the code, a blank and its standard reason phrase (the code alone when the code
// has none).
std::string http_status_text(long status);

}  // namespace ombrel::platform
