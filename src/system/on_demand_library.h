// A shared library the program opens on its first use instead of linking it, so that a start maps
// neither it nor the libraries under it. symbol() opens the library once, whatever thread asks
// first, and looks a name up in it; a library or name that cannot be found is told on standard
// error and gives nullptr. The library is never closed. Callable from any thread.
// Internal to src/system (curl_on_demand.cpp, zip_on_demand.cpp).
#pragma once

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "base/stderr_line.h"

namespace ombrel::platform {

class OnDemandLibrary {
 public:
  explicit OnDemandLibrary(const char* file) : file_(file) {}
  OnDemandLibrary(const OnDemandLibrary&) = delete;
  OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

  void* symbol(const char* name) {
    std::call_once(opened_, [this] {
      handle_ = dlopen(file_, RTLD_NOW | RTLD_LOCAL);
      if (handle_ == nullptr) tell("cannot load " + std::string(file_));
    });
    if (handle_ == nullptr) return nullptr;
    void* found = dlsym(handle_, name);
    if (found == nullptr) tell(std::string(file_) + " lacks " + name);
    return found;
  }

  // symbol() as a pointer to the function of that name.
  template <typename Function>
  Function* function(const char* name) {
    return reinterpret_cast<Function*>(symbol(name));
  }

 private:
  static void tell(const std::string& what) {
    const char* why = dlerror();
    write_stderr_line("ombrel: " + what + (why ? ": " + std::string(why) : std::string()));
  }

  const char* const file_;
  std::once_flag opened_;
  void* handle_ = nullptr;
};

}  // namespace ombrel::platform

// Defines the C function `name`, forwarding to the function of that name in `library` (an
// OnDemandLibrary), looked up once; `fallback` is returned when there is none. The name stands in
// parentheses so that a function-like macro of the same name (curl's type checks) is not expanded.
#define OMBREL_FORWARD_TO(library, result, name, params, args, fallback)    \
  extern "C" result(name) params {                                          \
    static auto* const real = (library).function<decltype(name)>(#name);    \
    if (real == nullptr) return fallback;                                   \
    return real args;                                                       \
  }
