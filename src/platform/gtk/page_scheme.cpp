/*
 * Serves pages to WebKit out of the asset table and decides which addresses count as the program's
 * own. Registration hands WebKit a SchemeData, which comes back to answer with each request;
 * answer checks the address, looks up the path and finishes the request with either the bytes or
 * an empty 404.
 */
#include "platform/gtk/page_scheme.h"

#include <libsoup/soup.h>

namespace ombrel::platform::gtk {

namespace {

// Shares ownership of the assets, so they live as long as the registration; with a null pointer
// every request ends as a 404.
struct SchemeData {
  std::shared_ptr<const AssetSource> assets;
};

void finish_not_found(WebKitURISchemeRequest* request) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const SchemeData*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (uri == nullptr || path == nullptr || !is_own_page(uri)) return finish_not_found(request);
  auto bytes = scheme->assets ? scheme->assets->get(path) : std::nullopt;
  if (!bytes) return finish_not_found(request);

  // WebKit may read the stream after this function returns, so the bytes move to a heap string
  // that the GBytes points into without copying. The string is deleted with the last reference to
  // the GBytes; the unrefs below drop only this function's own.
  auto* held = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(held->data(), held->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  const std::string type = scheme->assets->content_type(path);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Headers given here replace all of them: Content-Type must be among them, or WebAssembly
  // streaming refuses the module.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

std::string page_uri(std::string_view page) {
  std::string uri(kPageOrigin);
  if (page.empty() || page.front() != '/') uri += '/';
  uri += page;
  return uri;
}

bool is_own_page(std::string_view uri) {
  if (uri.substr(0, kPageOrigin.size()) != kPageOrigin) return false;
  std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

void register_page_scheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> assets) {
  auto* data = new SchemeData{std::move(assets)};
  webkit_web_context_register_uri_scheme(
      context, kPageScheme, answer, data, [](gpointer p) { delete static_cast<SchemeData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace ombrel::platform::gtk
