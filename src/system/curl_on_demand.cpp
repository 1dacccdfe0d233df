// The libcurl functions the program calls, each forwarding to libcurl opened on the first call
// (on_demand_library.h): libcurl is not linked, so a start maps none of it, nor the TLS,
// compression and name libraries under it. Without libcurl every call fails as libcurl's own
// would when it has nothing to work with: no handle, no list, an error code.
#include <curl/curl.h>

#include <cstdarg>

#include "system/on_demand_library.h"

namespace {

ombrel::platform::OnDemandLibrary& curl_library() {
  static ombrel::platform::OnDemandLibrary library(OMBREL_CURL_SONAME);
  return library;
}

}  // namespace

#define OMBREL_CURL_FORWARD(...) OMBREL_FORWARD_TO(curl_library(), __VA_ARGS__)

OMBREL_CURL_FORWARD(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
OMBREL_CURL_FORWARD(CURL*, curl_easy_init, (void), (), nullptr)
OMBREL_CURL_FORWARD(void, curl_easy_cleanup, (CURL * curl), (curl), void())
OMBREL_CURL_FORWARD(void, curl_easy_reset, (CURL * curl), (curl), void())
OMBREL_CURL_FORWARD(CURLcode, curl_easy_perform, (CURL * curl), (curl), CURLE_FAILED_INIT)
OMBREL_CURL_FORWARD(const char*, curl_easy_strerror, (CURLcode code), (code), "libcurl could not be loaded")
OMBREL_CURL_FORWARD(void, curl_free, (void* p), (p), void())
OMBREL_CURL_FORWARD(curl_slist*, curl_slist_append, (curl_slist * list, const char* text), (list, text), nullptr)
OMBREL_CURL_FORWARD(void, curl_slist_free_all, (curl_slist * list), (list), void())
OMBREL_CURL_FORWARD(CURLU*, curl_url, (void), (), nullptr)
OMBREL_CURL_FORWARD(void, curl_url_cleanup, (CURLU * url), (url), void())
OMBREL_CURL_FORWARD(CURLUcode, curl_url_get, (CURLU * url, CURLUPart what, char** part, unsigned int flags),
                    (url, what, part, flags), CURLUE_BAD_HANDLE)
OMBREL_CURL_FORWARD(CURLUcode, curl_url_set, (CURLU * url, CURLUPart what, const char* part, unsigned int flags),
                    (url, what, part, flags), CURLUE_BAD_HANDLE)

// The option's one argument is read as libcurl reads it: its type follows from the option's number.
extern "C" CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
  static auto* const real = curl_library().function<decltype(curl_easy_setopt)>("curl_easy_setopt");
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    code = real(curl, option, va_arg(arguments, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT || option >= CURLOPTTYPE_BLOB)
    code = real(curl, option, va_arg(arguments, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    code = real(curl, option, va_arg(arguments, void (*)()));
  else
    code = real(curl, option, va_arg(arguments, curl_off_t));
  va_end(arguments);
  return code;
}

// Every kind of information is written through a pointer.
extern "C" CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
  static auto* const real = curl_library().function<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, info);
  void* const out = va_arg(arguments, void*);
  va_end(arguments);
  return real(curl, info, out);
}
