// Narrowing who may use a file or folder the program keeps: the per-user folder is the owner's
// alone (0700), a file that can hold a secret too (0600). Blocks on disk I/O; no shared state.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace ombrel {

// Takes from an existing regular file or folder every permission bit outside allowed (0700,
// 0600); a narrower mode stays as the owner set it. A missing path is left alone and succeeds.
// A symbolic link is not followed: what it points at is not ours to change.
Status remove_wider_access(const std::filesystem::path& path, unsigned allowed);

}  // namespace ombrel
