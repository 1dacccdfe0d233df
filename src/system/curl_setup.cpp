/*
 * Prepares libcurl handles for HTTP transfers and makes URLs fit for display. The loopback test
 * and the display text both rely on libcurl's URL parser instead of searching the string by hand.
 */
#include "system/curl_setup.h"

#include <memory>
#include <mutex>

namespace ombrel::platform {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Gives a null handle when libcurl has none to offer or rejects the text. The copy into a
// std::string is needed because a string_view need not end in a null byte.
UrlHandle parse_url(std::string_view url) {
  UrlHandle handle(curl_url(), &curl_url_cleanup);
  if (handle && curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) handle.reset();
  return handle;
}

// 127.0.0.0/8, ::1 and localhost: a local server must be reached even when a proxy is set.
bool is_loopback_host(std::string_view url) {
  const UrlHandle handle = parse_url(url);
  if (!handle) return false;
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return false;
  // The host text was allocated by libcurl, so it is copied first and then given back through
  // curl_free.
  const std::string name(host);
  curl_free(host);
  return name == "localhost" || name.rfind("127.", 0) == 0 || name == "[::1]" || name == "::1";
}

}  // namespace

void init_curl_once() {
  // Callers arriving together wait here until the first has finished the set-up.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void apply_common_options(CURL* curl, const std::string& url) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Without this, libcurl may use signals to time out name lookups, which does not suit a program
  // with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy overrides the environment's proxy variables for this transfer.
  if (is_loopback_host(url)) curl_easy_setopt(curl, CURLOPT_PROXY, "");
}

std::string url_for_display(std::string_view url) {
  const UrlHandle handle = parse_url(url);
  if (!handle) return std::string(url);
  // Setting a part to null removes it, so user:pw@host is shown as host.
  curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
  char* text = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return std::string(url);
  std::string shown(text);
  curl_free(text);
  return shown;
}

}  // namespace ombrel::platform
