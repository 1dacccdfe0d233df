// The program's resource folder: the folder that holds the running program file, where shipped
// files (the default animation clips) lie beside it. Read from /proc/self/exe at every call, so it
// follows the file the process runs even when started through a link. Callable from any thread.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace ombrel::platform {

Result<std::filesystem::path> program_folder();

}  // namespace ombrel::platform
