/*
 * Turns a name into a path below a folder in two steps: a check of the text alone, then, for a
 * symbolic link, a check of where it leads. Longer relative paths repeat both for each component,
 * and reading goes through the same check first.
 */
#include "base/folder_entry.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "base/atomic_file.h"

namespace ombrel {
namespace fs = std::filesystem;

// The explicit length 2 makes the NUL part of the searched set; a plain literal would end before
// it.
bool is_single_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

Result<fs::path> entry_in_folder(const fs::path& folder, std::string_view name) {
  if (!is_single_entry_name(name))
    return make_error("\"" + std::string(name) + "\" is not a name directly inside the folder");
  fs::path entry = folder / fs::path(std::string(name));

  std::error_code ec;
  const fs::file_status link_status = fs::symlink_status(entry, ec);
  if (ec || link_status.type() == fs::file_type::not_found) return entry;  // the caller's "missing"
  if (link_status.type() != fs::file_type::symlink) return entry;          // a plain entry stays put

  const fs::path resolved = fs::canonical(entry, ec);
  if (ec) return make_error(entry.string() + ": " + ec.message());
  const fs::path base = fs::canonical(folder, ec);
  if (ec) return make_error(folder.string() + ": " + ec.message());
  // Inside means: the folder's components are a proper prefix of the resolved entry's.
  const auto [base_end, resolved_end] =
      std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
  // Comparing components and not text keeps /a/bc/x out of /a/b. A link that resolves to the
  // folder itself is refused as well, since nothing of the resolved path remains.
  if (base_end != base.end() || resolved_end == resolved.end())
    return make_error(entry.string() + " leads out of its folder");
  return entry;
}

Result<fs::path> path_in_folder(const fs::path& folder, const fs::path& relative) {
  if (relative.empty()) return make_error("an empty name is not inside the folder");
  fs::path reached = folder;
  // An absolute path fails at its first component, which is the root "/".
  for (const fs::path& component : relative) reached = OMBREL_TRY(entry_in_folder(reached, component.native()));
  return reached;
}

Result<std::string> read_entry_in_folder(const fs::path& folder, std::string_view name) {
  const fs::path path = OMBREL_TRY(entry_in_folder(folder, name));
  return read_regular_file(path);
}

}  // namespace ombrel
