// Unpacking a zip archive held in memory into an empty folder, for update packages.
//
// Every name must stay inside the folder: no absolute names, no "." or ".." components, no empty
// components. Files and folders get their Unix permission bits (set-id and sticky bits dropped);
// files are never written through a link, because links are made last, and a link must be
// relative and must not climb ("..") so it cannot point out of the folder. Stored and deflated
// entries; libzip checks each entry's CRC. Blocks on disk I/O; any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace ombrel::platform {

// True when `bytes` begin with a zip signature ("PK").
bool looks_like_zip(std::string_view bytes);

// Unpacks into `folder`, which must exist and be empty. On failure the folder may hold part of
// the archive; the caller removes it.
Status unpack_zip(std::string_view archive, const std::filesystem::path& folder);

}  // namespace ombrel::platform
