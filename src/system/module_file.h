// Opening a module file the program is about to load into itself, so that only code its user (or
// root) put there runs, and a damaged file is refused before the loader maps it.
//
// open_module_file pins the file: the caller loads the opened descriptor itself (through
// /proc/self/fd/N), so nothing can be swapped in between the checks and the load. Blocks on the
// file system; no shared state, callable from any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace ombrel::platform {

// Whether the module and the folder that holds it, as fstat saw them, are safe to load for user:
// both owned by user or root, the file regular and writable by its owner alone, the folder
// writable by its owner alone unless it is sticky (then no one else can rename or remove the
// file, and the file is the user's or root's). The refusal names what is wrong, without prefix;
// folder_shown names the folder in it.
Status check_module_modes(const struct stat& folder, const struct stat& file, uid_t user,
                          std::string_view folder_shown);

// A descriptor of folder/name opened for reading, without following a link at the last step,
// once check_module_modes passed on it; the caller closes it. what names the module in the
// refusals: "cannot load WHAT PATH: REASON" when it cannot be opened (a missing file), "WHAT PATH
// is not safe to load: REASON" when a check fails.
Result<int> open_module_file(const std::filesystem::path& folder, std::string_view name, uid_t user,
                             std::string_view what);

// What the ELF file behind fd looks like before the loader maps it: whole when every byte its
// PT_LOAD segments and its section-header table name lies inside the file (the loader maps a cut
// file and the program dies of SIGBUS when it touches the missing part); foreign when it is no
// 64-bit ELF file of this byte order; damaged otherwise, a file cut inside its header included.
enum class ElfShape { whole, foreign, damaged };
ElfShape elf_shape(int fd);

}  // namespace ombrel::platform
