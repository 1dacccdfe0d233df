// The desktop backend of the platform: GTK 3 windows holding WebKitGTK web views, on X11 (under
// Wayland through XWayland). The only header of the backend that the rest of the program sees:
// it carries no toolkit type.
//
// Pages load from the program's own scheme "ombrel://localhost/…", answered from the asset
// table; navigation anywhere else is refused, and only pages of that scheme may call the native
// side or receive its events. See App for the threading rules; the backend keeps every toolkit
// call on the main thread.
#pragma once

#include <memory>

#include "base/result.h"
#include "platform/app.h"
#include "platform/gtk/gtk_options.h"

namespace ombrel::platform::gtk {

// Whether the pages' console lines go to standard output (end-to-end tests read them there).
// Opens the display (forcing the X11 backend first) and builds the application; fails when no
// display can be opened. Call on the thread that will run the loop.
Result<std::unique_ptr<App>> make_gtk_app(AppConfig config, AppHooks hooks, PlatformOptions options,
                                          GtkOptions gtk_options = {});

// The backend is also built as a module of its own, kGtkModuleFile beside the program file, which
// the program loads only when it shows windows: `ombrel --headless` then maps no desktop library.
// The module's one entry, named kGtkModuleEntry, is make_gtk_app.
using MakeGtkApp = Result<std::unique_ptr<App>>(AppConfig, AppHooks, PlatformOptions, GtkOptions);
inline constexpr const char* kGtkModuleFile = "ombrel-gtk.so";
inline constexpr const char* kGtkModuleEntry = "ombrel_make_gtk_app";

}  // namespace ombrel::platform::gtk
