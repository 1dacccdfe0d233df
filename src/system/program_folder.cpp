/*
 * Follows the kernel's link to the running program and returns its parent folder, or an error when
 * the link cannot be read.
 */
#include "system/program_folder.h"

#include <system_error>

namespace ombrel::platform {

Result<std::filesystem::path> program_folder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot find the program file: " + ec.message());
  return program.parent_path();
}

}  // namespace ombrel::platform
