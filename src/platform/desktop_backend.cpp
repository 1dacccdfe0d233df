#include "platform/desktop_backend.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "system/module_file.h"

namespace ombrel::platform {
namespace {

constexpr const char* kWhat = "the desktop backend";

// The loader's words name the descriptor's path; the user knows the file by its own.
std::string with_file_name(std::string text, const std::string& opened, const std::string& file) {
  for (std::size_t at = text.find(opened); at != std::string::npos; at = text.find(opened, at + file.size()))
    text.replace(at, opened.size(), file);
  return text;
}

}  // namespace

Result<gtk::MakeGtkApp*> load_desktop_backend(const std::filesystem::path& folder) {
  const std::string file = (folder / gtk::kGtkModuleFile).string();
  const int fd = OMBREL_TRY(open_module_file(folder, gtk::kGtkModuleFile, ::geteuid(), kWhat));
  switch (elf_shape(fd)) {
    case ElfShape::whole:
      break;
    case ElfShape::foreign:
      ::close(fd);
      return make_error(std::string("cannot load ") + kWhat + " " + file + ": not a 64-bit ELF module");
    case ElfShape::damaged:
      ::close(fd);
      return make_error(std::string(kWhat) + " " + file + " is damaged");
  }
  // The checked file itself is loaded, through its descriptor, so nothing can be swapped in
  // between. Bound at once, so a module that does not fit this program fails here and not mid-run;
  // never closed, as the toolkit cannot be unloaded. Its mappings outlive the descriptor.
  const std::string opened = "/proc/self/fd/" + std::to_string(fd);
  void* module = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* why = module ? nullptr : dlerror();
  const std::string failure = why ? with_file_name(why, opened, file) : "unknown error";
  ::close(fd);
  if (!module) return make_error(std::string("cannot load ") + kWhat + " " + file + ": " + failure);
  void* entry = dlsym(module, gtk::kGtkModuleEntry);
  if (!entry) {
    dlclose(module);
    return make_error(std::string(kWhat) + " " + file + " lacks its entry " + gtk::kGtkModuleEntry);
  }
  return reinterpret_cast<gtk::MakeGtkApp*>(entry);
}

}  // namespace ombrel::platform
