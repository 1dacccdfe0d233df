// Unpacking zip archives: one held in memory into an empty folder, for update packages, and one
// file into an existing folder, for archives made by others.
//
// Every name must stay inside the folder: no absolute names, no "." or ".." components, no empty
// components. Files and folders get their Unix permission bits (set-id and sticky bits dropped);
// files are never written through a link, because links are made last, and a link must be
// relative and must not climb ("..") so it cannot point out of the folder. Stored and deflated
// entries; libzip checks each entry's CRC. Blocks on disk I/O; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace ombrel::platform {

// True when `bytes` begin with a zip signature ("PK").
bool looks_like_zip(std::string_view bytes);

// Unpacks into `folder`, which must exist and be empty. On failure the folder may hold part of
// the archive; the caller removes it.
Status unpack_zip(std::string_view archive, const std::filesystem::path& folder);

// Caps on what one archive may unpack to, on the sizes its entries declare and on the bytes
// actually written.
struct ZipLimits {
  std::uint64_t entry_bytes = 0;
  std::uint64_t total_bytes = 0;
};

// Unpacks an archive file made elsewhere into `folder` (created when missing), keeping what is
// there and replacing files of the same name; an archive that holds one name twice fails whole
// before anything is written (the reader's consistency check). Names may use "\\" as separator
// and "." or ".." as long as they stay inside; absolute names, drive names, names that climb out
// and links that are absolute or climb are passed over. Nothing is written through an existing
// link: a link in the way of a folder fails the unpacking, one in the place of a file is
// replaced. Set-id and sticky bits are dropped, execute bits kept; devices and pipes are
// skipped. Past a cap it fails. The texts are the system's or the reader's own, without a
// prefix; what was written stays.
Status unpack_zip_file_into(const std::filesystem::path& archive, const std::filesystem::path& folder,
                            const ZipLimits& limits);

}  // namespace ombrel::platform
