// Fake programs for tests that run children: a small shell script written into a test folder and
// made executable. Only the child is a script; the code under test never runs a shell.
#pragma once

#include <filesystem>
#include <string>

#include "base/temp_folder.h"

namespace ombrel::testing {

// Writes folder.path() / relative as "#!/bin/sh" plus body and makes it executable; answers its path.
inline std::filesystem::path write_fake_program(const TempFolder& folder, const std::filesystem::path& relative,
                                                const std::string& body) {
  auto path = folder.write(relative, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

}  // namespace ombrel::testing
