// The program's own URI scheme: pages and their files are served from the asset table under
// "ombrel://localhost/<path>", with the Content-Type the table names. The scheme is registered
// secure and CORS-enabled, so module scripts, fetch and WebAssembly streaming behave as on https.
// Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/app_config.h"

namespace ombrel::platform::gtk {

inline constexpr const char* kPageScheme = "ombrel";
inline constexpr std::string_view kPageOrigin = "ombrel://localhost";

// The address of an embedded page ("index.html" → "ombrel://localhost/index.html").
std::string page_uri(std::string_view page);

// True only for addresses of the program's own pages: the scheme and host above, nothing else
// (no user part, no port).
bool is_own_page(std::string_view uri);

// Answers every request of the scheme in this context from the assets.
void register_page_scheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> assets);

}  // namespace ombrel::platform::gtk
