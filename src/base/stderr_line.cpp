/*
 * Converts a line to valid UTF-8 and writes it straight to the descriptor, giving up silently on
 * an error.
 */
#include "base/stderr_line.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/text.h"

namespace ombrel {

void write_stderr_line(std::string_view line) {
  std::string text = utf8_lossy(line);
  text.push_back('\n');
  std::size_t done = 0;
  while (done < text.size()) {
    // The system may take only part of the text; the loop goes on after the bytes already taken.
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace ombrel
