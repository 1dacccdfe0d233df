/*
 * Small file-system and name helpers that report failure through their return values: error_code
 * overloads stand in for the throwing ones when a folder is opened, stepped through or tested.
 */
#include "config/file_names.h"

#include <algorithm>
#include <system_error>

namespace ombrel::config {
namespace fs = std::filesystem;

Result<std::vector<std::string>> list_entry_names(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return make_error(folder.string() + ": " + ec.message());
  std::vector<std::string> names;
  // A failed step ends the listing with what was read so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
  // Directory iteration has no specified order, so without the sort a caller that takes the first
  // match could choose differently from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

bool has_extension(std::string_view name, std::string_view extension) {
  const auto dot = name.rfind('.');
  // A dot at position 0 marks a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view found = name.substr(dot + 1);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return found.size() == extension.size() &&
         std::equal(found.begin(), found.end(), extension.begin(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace ombrel::config
