// The libcurl set-up every HTTP client of the program shares: http and https only, no signals,
// the proxy from the environment except for loopback addresses, which never go through one.
// Internal to src/system; callable from any thread.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace ombrel::platform {

// Runs curl_global_init once per process.
void init_curl_once();

// Sets the shared options on a fresh (or reset) handle for url.
void apply_common_options(CURL* curl, const std::string& url);

// The url as it may be shown or logged: without a user name or password.
std::string url_for_display(std::string_view url);

}  // namespace ombrel::platform
