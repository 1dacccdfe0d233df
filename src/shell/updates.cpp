#include "shell/updates.h"

#include <unistd.h>

namespace ombrel {

std::optional<std::string> install_update(const UpdaterOptions& options) {
  auto updater = Updater::create(options);
  if (!updater) return updater.message();
  auto offered = updater->check();
  if (!offered) return offered.message();
  if (!*offered) return std::nullopt;
  if (auto installed = updater->download_and_install(**offered); !installed) return installed.message();
  return std::nullopt;
}

Result<std::string> check_update_now(const UpdaterOptions& options) {
  if (auto failure = install_update(options)) return make_error(std::move(*failure));
  return std::string(kUpToDateText);
}

void background_update_loop(const InstallUpdate& install, Sleeper& sleeper, const WriteErrorLine& write_line) {
  if (!sleeper.sleep_for(kFirstUpdateCheckDelay)) return;
  for (;;) {
    if (auto failure = install()) write_line("[updater] background update failed: " + *failure);
    if (!sleeper.sleep_for(kUpdateCheckInterval)) return;
  }
}

void write_stderr_line(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace ombrel
