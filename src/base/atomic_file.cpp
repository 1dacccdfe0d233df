/*
 * Replaces a file whole by writing a temporary file beside it and renaming that over the target,
 * clears away temporaries left by killed writers, and reads regular files. The writer and the
 * cleaner build the temporary name with the same helpers, so a change to the name pattern reaches
 * both. The functions share no state, and each reports failure through its result instead of
 * leaving a partial target.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace ombrel {
namespace {

// Reads errno, so it has to run before any clean-up call such as close or unlink, which may
// overwrite the value.
Error errno_error(const std::string& what) { return make_error(what + ": " + std::strerror(errno)); }

// The temporary file of a write of NAME is ".NAME." and the six characters mkstemp puts in place
// of the X's (letters and digits).
constexpr std::string_view kUniqueSuffix = "XXXXXX";

std::string temporary_prefix(const std::filesystem::path& file) { return "." + file.filename().string() + "."; }

bool has_unique_suffix(std::string_view name, std::string_view prefix) {
  // For a file a.json the prefix .a.json. has 8 characters, so only names of exactly 14 can match.
  // The length test also guarantees that the loop below sees exactly six characters.
  if (name.size() != prefix.size() + kUniqueSuffix.size() || name.substr(0, prefix.size()) != prefix) return false;
  for (const char c : name.substr(prefix.size())) {
    // Spelled out: isalnum depends on the locale, which the toolkit sets.
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) return false;
  }
  return true;
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               FileAccess access) {
  std::error_code ec;
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::filesystem::create_directories(folder, ec);  // a failure shows at open

  // The temporary sits in the target's own folder because rename cannot move a file across file
  // systems.
  std::string tmpl = (folder / (temporary_prefix(path) + std::string(kUniqueSuffix))).string();
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) return errno_error("cannot create " + tmpl);
  // mkstemp creates the file with mode 0600, and fchmod ignores the umask, so the normal mode has
  // to subtract it here: umask 027 gives 0640.
  const mode_t mode = access == FileAccess::private_ ? 0600 : [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0644 & ~mask);
  }();
  fchmod(fd, mode);

  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // An interrupted write stored nothing, so the same bytes are tried again.
      if (errno == EINTR) continue;
      Error e = errno_error("cannot write " + tmpl);
      ::close(fd);
      ::unlink(tmpl.c_str());
      return e;
    }
    // write may take fewer bytes than asked: if 4 of 10 go out, the next round starts at the fifth
    // with 6 left.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Flushing comes before the rename, otherwise a crash could leave the new name on data that
  // never reached the disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    Error e = errno_error("cannot flush " + tmpl);
    ::unlink(tmpl.c_str());
    return e;
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    Error e = errno_error("cannot replace " + path.string());
    ::unlink(tmpl.c_str());
    return e;
  }
  return {};
}

int remove_left_over_temporary_files(const std::filesystem::path& file) {
  const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  return remove_files_with_unique_suffix(folder, temporary_prefix(file));
}

int remove_files_with_unique_suffix(const std::filesystem::path& folder, std::string_view prefix) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  // A folder that cannot be opened, a missing one included, counts as holding nothing to remove.
  if (ec) return 0;
  int removed = 0;
  for (const auto& entry : entries) {
    // symlink_status: a link with the right name is not ours to follow or remove.
    std::error_code type_ec;
    if (!has_unique_suffix(entry.path().filename().string(), prefix) ||
        !std::filesystem::is_regular_file(entry.symlink_status(type_ec)))
      continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

Result<std::string> read_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK so a FIFO named like a file cannot hang the caller before the type check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno_error("cannot open " + path.string());
  struct stat st {};
  // The type is asked of the open descriptor, so the answer concerns the very file that is read
  // below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return make_error(path.string() + " is not a regular file");
  }
  std::string out;
  // The size is only a hint for the allocation; the loop reads until end of file, even if the file
  // has grown since.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = errno_error("cannot read " + path.string());
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace ombrel
