/*
 * Performs one GET on a fresh libcurl handle and gathers the answer in memory. http_get builds the
 * header list, sets the options and blocks in curl_easy_perform, which passes the body piece by
 * piece to on_body. The two share a Transfer on http_get's stack, holding the text so far and
 * whether the limit was broken. The handle and the header list belong to unique_ptrs, so every
 * early return frees them. http_status_text stands apart and only words a status number.
 */
#include "system/http_get.h"

#include <memory>

#include "system/curl_setup.h"

namespace ombrel::platform {
namespace {

constexpr long kMaxRedirects = 10;

struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Checked before the append, so body never grows past limit, and a body of exactly limit bytes
  // passes: with limit 10 and 8 bytes held, a piece of 2 is kept and one of 3 is refused. A limit
  // of 0 refuses the first non-empty piece.
  if (t.body.size() + n > t.limit) {
    t.too_large = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  t.body.append(data, n);
  return n;
}

}  // namespace

Result<HttpResponse> http_get(const std::string& url, const HttpGetOptions& options) {
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return make_error("could not start an HTTP request");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  std::vector<std::string> lines = options.headers;
  if (!options.accept.empty()) lines.insert(lines.begin(), "Accept: " + options.accept);
  for (const auto& line : lines) {
    // curl_slist_append copies the line, and starts a new list when given null. When it fails, the
    // old list is unchanged and headers still frees it.
    curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
    if (!longer) return make_error("could not start an HTTP request");
    (void)headers.release();
    // Appending to a non-empty list returns the same head, hence the release first: reset alone
    // would free the list it had just been given.
    headers.reset(longer);
  }

  Transfer transfer;
  transfer.limit = options.max_body_bytes;
  // Zeroed so that an empty text can be told from one libcurl wrote. libcurl keeps the pointer, so
  // the buffer must last as long as the transfer.
  char detail[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  apply_common_options(c, url);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  if (!options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  // This bound is in milliseconds, while the connect and stall bounds above are in whole seconds.
  if (options.total_timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);

  const CURLcode code = curl_easy_perform(c);
  // Looked at before code: the refused piece also ends the transfer with CURLE_WRITE_ERROR, whose
  // text would not mention the size.
  if (transfer.too_large)
    return make_error("the answer of " + url_for_display(url) + " is larger than " + std::to_string(options.max_body_bytes) +
                      " bytes");
  if (code != CURLE_OK)
    return make_error("request to " + url_for_display(url) + " failed: " + (detail[0] ? detail : curl_easy_strerror(code)));
  HttpResponse response;
  // After redirects this is the status of the last answer, not of the 3xx ones before it.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  return response;
}

std::string http_status_text(long status) {
  struct Reason {
    long code;
    const char* text;
  };
  static constexpr Reason kReasons[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
      {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
      {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {426, "Upgrade Required"},
      {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
      {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& r : kReasons)
    if (r.code == status) return std::to_string(status) + " " + r.text;
  // A code outside the table, such as 599, comes back as its bare number.
  return std::to_string(status);
}

}  // namespace ombrel::platform
