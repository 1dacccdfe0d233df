// Zip archives for tests, made with libzip the way the release process makes packages: Unix
// permission bits in the external attributes, deflated files.
#pragma once

#include <string>
#include <vector>

namespace ombrel::testing {

struct ZipEntry {
  enum class Kind { file, folder, link };
  std::string name;
  std::string data;  // a link's target
  unsigned mode = 0644;
  Kind kind = Kind::file;
};

std::string make_zip(const std::vector<ZipEntry>& entries);

}  // namespace ombrel::testing
