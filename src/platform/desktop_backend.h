// Loads the desktop backend's module (platform/gtk/gtk_app.h) from the program's folder, so that
// only a program that shows windows maps GTK, WebKitGTK and the libraries under them.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "platform/gtk/gtk_app.h"

namespace ombrel::platform {

// The module's entry, from the module file in folder; a clear error when the file is missing, is
// not safe to load (open_module_file: a link, someone else's, writable by others), is damaged (cut
// short), is no loadable module, or lacks the entry. The module stays loaded for the life of the
// process.
Result<gtk::MakeGtkApp*> load_desktop_backend(const std::filesystem::path& folder);

}  // namespace ombrel::platform
