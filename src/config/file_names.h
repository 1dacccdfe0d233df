// Folder listings for skin and clip folders: entry names, and the extension rule both use.
// Blocks on file-system reads; callable from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ombrel::config {

// The names of the entries directly inside folder, of any kind, sorted in byte order (the order in
// which "the first .riv file" is chosen). An entry that cannot be read is passed over; a folder
// that cannot be listed answers the system's description of the failure.
Result<std::vector<std::string>> list_entry_names(const std::filesystem::path& folder);

// Whether name's extension is extension, ignoring ASCII letter case. The extension is the text
// after the last dot, when that dot is not the name's first character: "a.RIV" has "RIV", ".riv"
// and "a.rive" do not have "riv".
bool has_extension(std::string_view name, std::string_view extension);

// Whether something exists at path, of any kind; a link counts by what it points to. A failed
// look-up counts as absent.
bool path_exists(const std::filesystem::path& path);

}  // namespace ombrel::config
