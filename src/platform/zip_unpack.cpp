/*
 * Unpacks a zip held in memory into a folder that must already exist. Entries are handled in
 * archive order: the name is checked and split, parent folders are made, then a file is written at
 * once while links and folder modes are put aside. Links are made after the files so that no write
 * can pass through one, and folder modes are set last. The first error stops the work and leaves
 * what was already written in place.
 */
#include "platform/zip_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyChunk = 64 * 1024;
// Masking with this drops the file type and also the setuid, setgid and sticky bits.
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kDefaultFileMode = 0644;
constexpr mode_t kDefaultFolderMode = 0755;

Error unpack_error(const std::string& detail) { return make_error("could not unpack the update package: " + detail); }

std::string errno_text() { return std::strerror(errno); }

// Splits an entry name into its components; empty when the name could leave the folder.
std::vector<std::string> safe_components(std::string_view name) {
  // "bin/app" gives {bin, app} and "bin/" gives {bin}; "/etc", "a//b" and "a/../b" give an empty
  // list, which the caller treats as an error.
  std::vector<std::string> parts;
  if (name.empty() || name.front() == '/') return {};
  // Just one trailing slash, the mark of a folder, is allowed; "a//" still fails on its empty
  // component.
  if (name.back() == '/') name.remove_suffix(1);
  for (;;) {
    const auto slash = name.find('/');
    const auto part = name.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return {};
    parts.emplace_back(part);
    if (slash == std::string_view::npos) return parts;
    name.remove_prefix(slash + 1);
  }
}

bool link_target_is_safe(std::string_view target) {
  // symlink takes a C string and would cut the target at a NUL, so the checked text and the link
  // made would differ.
  if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) return false;
  for (;;) {
    const auto slash = target.find('/');
    // Whole components are compared, so "a..b" passes, while "lib/../x" is refused even though it
    // would stay inside.
    if (target.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) return true;
    target.remove_prefix(slash + 1);
  }
}

fs::path join(const fs::path& folder, const std::vector<std::string>& parts, std::size_t count) {
  fs::path p = folder;
  for (std::size_t i = 0; i < count; ++i) p /= parts[i];
  return p;
}

// Makes the entry's parent folders; none can be a link, since links do not exist yet.
Status make_parents(const fs::path& folder, const std::vector<std::string>& parts) {
  // For "a/b/c" this makes a and then a/b; a name of one component needs nothing.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const auto dir = join(folder, parts, i);
    if (::mkdir(dir.c_str(), kDefaultFolderMode) != 0 && errno != EEXIST)
      return unpack_error("cannot create " + dir.string() + ": " + errno_text());
    struct stat st;
    // EEXIST also comes when a file or a link has that name. lstat does not follow links, so a
    // link to a folder is refused too.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return unpack_error(dir.string() + " is not a folder");
  }
  return {};
}

struct ZipCloser {
  // Discarding closes the archive without writing anything back.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

Result<std::string> read_entry(zip_t* archive, zip_uint64_t index, zip_uint64_t size) {
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) return unpack_error(zip_strerror(archive));
  std::string data;
  data.reserve(size);
  char chunk[kCopyChunk];
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
    if (n < 0) return unpack_error(zip_file_strerror(file.get()));
    if (n == 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  // A length that differs in either direction is refused.
  if (data.size() != size) return unpack_error("an entry is shorter than its recorded size");
  return data;
}

Status write_new_file(const fs::path& path, std::string_view data, mode_t mode) {
  // O_EXCL makes a repeated entry or a file left from before an error instead of overwriting it.
  // The file stays private to its owner until its final mode is set.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return unpack_error("cannot create " + path.string() + ": " + errno_text());
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The text is taken before close, which may change errno.
      const auto why = errno_text();
      ::close(fd);
      return unpack_error("cannot write " + path.string() + ": " + why);
    }
    done += static_cast<std::size_t>(n);
  }
  // fchmod after writing: the umask must not strip the program's execute bits.
  if (::fchmod(fd, mode) != 0 || ::close(fd) != 0)
    return unpack_error("cannot finish " + path.string() + ": " + errno_text());
  return {};
}

}  // namespace

// A quick test of the first two bytes; the archive's structure is checked when unpack_zip opens
// it.
bool looks_like_zip(std::string_view bytes) { return bytes.starts_with("PK"); }

Status unpack_zip(std::string_view archive_bytes, const fs::path& folder) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 means libzip does not free the buffer; it reads from it in place, so archive_bytes must
  // stay valid while the archive is open.
  zip_source_t* source = zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
  if (!source) {
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return unpack_error(why);
  }
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    const std::string why = zip_error_strerror(&error);
    // An archive that opened owns its source; after a failed open the source is still ours to
    // free.
    zip_source_free(source);
    zip_error_fini(&error);
    return unpack_error(why);
  }
  zip_error_fini(&error);

  struct Link {
    fs::path path;
    std::string target;
  };
  std::vector<Link> links;
  std::vector<std::pair<fs::path, mode_t>> folders;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
      return unpack_error(zip_strerror(archive.get()));
    const std::string_view name = st.name;
    const auto parts = safe_components(name);
    if (parts.empty()) return unpack_error("the entry name \"" + std::string(name) + "\" leaves the folder");

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes);
    // Unix archivers keep st_mode in the upper 16 bits: 0x81ED0000 gives 0100755, a regular file
    // with mode 0755. A zero there counts as no mode, and the defaults apply.
    const bool unix_mode = system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0;
    const mode_t mode = unix_mode ? static_cast<mode_t>(attributes >> 16) : 0;
    const bool is_folder = name.back() == '/' || (unix_mode && S_ISDIR(mode));
    const bool is_link = unix_mode && S_ISLNK(mode);

    // Done for each entry, since an archive need not list its folders or list them before their
    // contents.
    OMBREL_TRY(make_parents(folder, parts));
    const fs::path path = join(folder, parts, parts.size());
    if (is_folder) {
      // The folder may already exist as the parent of an earlier entry.
      if (::mkdir(path.c_str(), kDefaultFolderMode) != 0 && errno != EEXIST)
        return unpack_error("cannot create " + path.string() + ": " + errno_text());
      struct stat existing;
      if (::lstat(path.c_str(), &existing) != 0 || !S_ISDIR(existing.st_mode))
        return unpack_error(path.string() + " is not a folder");
      // The owner keeps full access until unpacking has finished writing inside.
      folders.emplace_back(path, unix_mode ? ((mode & kPermissionBits) | 0700) : kDefaultFolderMode);
      continue;
    }
    auto data = OMBREL_TRY(read_entry(archive.get(), index, st.size));
    if (is_link) {
      // A link entry's data is its target path.
      if (!link_target_is_safe(data))
        return unpack_error("the link \"" + std::string(name) + "\" points out of the folder");
      links.push_back({path, std::move(data)});
      continue;
    }
    if (unix_mode && !S_ISREG(mode))
      return unpack_error("the entry \"" + std::string(name) + "\" is not a file, folder or link");
    OMBREL_TRY(write_new_file(path, data, unix_mode ? (mode & kPermissionBits) : kDefaultFileMode));
  }
  // symlink does not replace anything, so a link sharing its name with an unpacked file or folder
  // fails here.
  for (const auto& link : links)
    if (::symlink(link.target.c_str(), link.path.c_str()) != 0)
      return unpack_error("cannot create the link " + link.path.string() + ": " + errno_text());
  // A folder recorded as 0555 ends as 0755, because the owner bits were added above; that also
  // keeps nested folders reachable when their parent is changed first.
  for (const auto& [path, mode] : folders)
    if (::chmod(path.c_str(), mode) != 0) return unpack_error("cannot set the mode of " + path.string());
  return {};
}

}  // namespace ombrel::platform
