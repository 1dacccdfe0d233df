#include "platform/desktop_backend.h"

#include <dlfcn.h>

#include <string>

namespace ombrel::platform {

Result<gtk::MakeGtkApp*> load_desktop_backend(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / gtk::kGtkModuleFile;
  // Bound at once, so a module that does not fit this program fails here and not mid-run; never
  // closed, as the toolkit cannot be unloaded.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    return make_error("cannot load the desktop backend " + file.string() + ": " + (why ? why : "unknown error"));
  }
  void* entry = dlsym(module, gtk::kGtkModuleEntry);
  if (!entry) {
    dlclose(module);
    return make_error("the desktop backend " + file.string() + " lacks its entry " + gtk::kGtkModuleEntry);
  }
  return reinterpret_cast<gtk::MakeGtkApp*>(entry);
}

}  // namespace ombrel::platform
