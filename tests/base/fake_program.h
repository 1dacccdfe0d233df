// Fake programs for tests that run children: a small shell script written into a test folder and
// made executable. Only the child is a script; the code under test never runs a shell.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/temp_folder.h"

namespace ombrel::testing {

// Writes folder.path() / relative as "#!/bin/sh" plus body and makes it executable; answers its path.
inline std::filesystem::path write_fake_program(const TempFolder& folder, const std::filesystem::path& relative,
                                                const std::string& body) {
  auto path = folder.write(relative, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// The process ids a fake program wrote into `file` (by `echo $$` or `echo $!`), in order.
inline std::vector<pid_t> read_process_ids(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<pid_t> ids;
  for (pid_t id; in >> id;) ids.push_back(id);
  return ids;
}

// Whether every listed process has ended within a generous bound. A zombie counts as ended:
// nothing may reap a reparented grandchild in a container.
inline bool processes_end(const std::vector<pid_t>& ids) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (pid_t id : ids) {
    for (;;) {
      std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
      std::string line;
      if (!stat || !std::getline(stat, line)) break;
      const auto close = line.rfind(')');
      if (close == std::string::npos || line.substr(close + 2, 1) == "Z") break;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
  }
  return true;
}

}  // namespace ombrel::testing
