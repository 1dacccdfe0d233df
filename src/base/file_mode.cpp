/*
 * Opens a file or folder without following a final link, checks its type and clears the mode bits
 * outside the allowed set.
 */
#include "base/file_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ombrel {

Status remove_wider_access(const std::filesystem::path& path, unsigned allowed) {
  // Changed through the opened descriptor, so a rename between the look and the change cannot
  // redirect it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return make_error("cannot open " + path.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  // Stays a success unless a branch below fails. With 0700 allowed, mode 0755 has the extra bits
  // 055 and becomes 0700, while 0500 has none and is not touched. The mask 07777 takes in
  // set-user-ID, set-group-ID and sticky bits too.
  Status result;
  if (::fstat(fd, &st) != 0) {
    result = make_error("cannot look at " + path.string() + ": " + std::strerror(errno));
  } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    result = make_error(path.string() + " is neither a regular file nor a folder");
  } else if ((st.st_mode & 07777 & ~allowed) != 0 &&
             ::fchmod(fd, static_cast<mode_t>(st.st_mode & allowed & 07777)) != 0) {
    result = make_error("cannot change the mode of " + path.string() + ": " + std::strerror(errno));
  }
  ::close(fd);
  return result;
}

}  // namespace ombrel
