/*
 * Unpacks zip archives to disk through libzip, in two ways. Both walk the entries by index, take
 * each one's name, size and mode from stat_entry, write plain files as they come and hold links
 * back until every file is written. unpack_zip reads an archive from memory with strict names, and
 * the first unsuitable entry ends it. unpack_zip_file_into reads an archive file with lenient
 * names, skips unsuitable entries, holds sizes to caps and works through folder descriptors, so
 * existing content can be replaced without following links.
 */
#include "system/zip_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyChunk = 64 * 1024;
// Masking with this drops the file type, set-id and sticky bits: 0104755 becomes 0755.
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kDefaultFileMode = 0644;
constexpr mode_t kDefaultFolderMode = 0755;

Error unpack_error(const std::string& detail) { return make_error("could not unpack the update package: " + detail); }

std::string errno_text() { return std::strerror(errno); }

// Splits an entry name into its components. Strict: empty when the name could leave the folder
// or holds ".", ".." or an empty part. Lenient, for archives made elsewhere: "\\" separates too,
// "." and empty parts are dropped, ".." goes up as long as it stays inside; nothing when the name
// is absolute, names a drive ("C:") or climbs out.
enum class NameRule { strict, lenient };

// Walks the name part by part, keeping the accepted parts as a stack. Leniently, "a\\..\\b/./c"
// gives {b, c}; strictly, a backslash is an ordinary character of a name. A lenient "." succeeds
// with no parts at all, so callers must check for an empty list as well as for nothing.
std::optional<std::vector<std::string>> entry_components(std::string_view name, NameRule rule) {
  const bool lenient = rule == NameRule::lenient;
  const auto is_separator = [lenient](char c) { return c == '/' || (lenient && c == '\\'); };
  std::vector<std::string> parts;
  if (name.empty() || is_separator(name.front()) || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (lenient && name.size() >= 2 && name[1] == ':') return std::nullopt;
  // Only one closing separator marks a folder and is dropped. "a//" still leaves an empty part,
  // which strict refuses and lenient ignores.
  if (is_separator(name.back())) name.remove_suffix(1);
  for (;;) {
    std::size_t cut = 0;
    while (cut < name.size() && !is_separator(name[cut])) ++cut;
    const auto part = name.substr(0, cut);
    if (!lenient && (part.empty() || part == "." || part == "..")) return std::nullopt;
    // Goes up by removing the last kept part. "a/../.." removes a, then finds nothing left to
    // remove and is refused.
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    if (cut == name.size()) return parts;
    name.remove_prefix(cut + 1);
  }
}

// Folds a refusal into an empty list. That is unambiguous, because a name the strict rule accepts
// has at least one part.
std::vector<std::string> safe_components(std::string_view name) {
  return entry_components(name, NameRule::strict).value_or(std::vector<std::string>{});
}

// Looks at whole components only: "..a" passes, while "lib/../x" is refused even though it would
// stay inside.
bool link_target_is_safe(std::string_view target) {
  if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) return false;
  for (;;) {
    const auto slash = target.find('/');
    if (target.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) return true;
    target.remove_prefix(slash + 1);
  }
}

// Appends only the first count parts: the full size names the entry itself, a smaller count one of
// its parent folders.
fs::path join(const fs::path& folder, const std::vector<std::string>& parts, std::size_t count) {
  fs::path p = folder;
  for (std::size_t i = 0; i < count; ++i) p /= parts[i];
  return p;
}

// Makes the entry's parent folders; none can be a link, since links do not exist yet.
Status make_parents(const fs::path& folder, const std::vector<std::string>& parts) {
  // Stops before the last part, which is the entry itself: for {a, b, c} it makes a and then a/b.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const auto dir = join(folder, parts, i);
    // Earlier entries may have made the folder already, so EEXIST is accepted here and the lstat
    // below decides whether what exists is a real folder.
    if (::mkdir(dir.c_str(), kDefaultFolderMode) != 0 && errno != EEXIST)
      return unpack_error("cannot create " + dir.string() + ": " + errno_text());
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return unpack_error(dir.string() + " is not a folder");
  }
  return {};
}

// zip_discard closes the archive without writing anything back, which suits archives that are only
// read.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// One directory entry: its name, size and Unix mode (0 when the archive records none).
struct EntryStat {
  // Points into memory the archive holds, so it must not be used after the archive is closed.
  std::string_view name;
  zip_uint64_t size = 0;
  mode_t mode = 0;
  bool unix_mode = false;
};

Result<EntryStat> stat_entry(zip_t* archive, zip_uint64_t index) {
  zip_stat_t st;
  // libzip flags which fields it filled in; without a name and a size the entry cannot be placed
  // or checked.
  if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
    return make_error(zip_strerror(archive));
  EntryStat entry{st.name, st.size};
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
  // Archives made on Unix keep the file's mode in the upper 16 bits: 0x81ED0000 gives 0100755, a
  // regular file with mode 0755. If nothing was filled in, the zeros set above leave unix_mode
  // false and the default modes apply.
  entry.unix_mode = system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0;
  entry.mode = entry.unix_mode ? static_cast<mode_t>(attributes >> 16) : 0;
  return entry;
}

// Its texts are the reader's own; the update package's unpacking adds its prefix.
Result<std::string> read_entry(zip_t* archive, zip_uint64_t index, zip_uint64_t size) {
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) return make_error(zip_strerror(archive));
  std::string data;
  data.reserve(size);
  char chunk[kCopyChunk];
  // One read may return less than asked for, so it goes on until libzip reports the end with 0.
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
    if (n < 0) return make_error(zip_file_strerror(file.get()));
    if (n == 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  if (data.size() != size) return make_error("an entry is shorter than its recorded size");
  return data;
}

Status write_new_file(const fs::path& path, std::string_view data, mode_t mode) {
  // O_EXCL makes an existing file or link of that name an error, so a repeated entry name fails
  // instead of overwriting. The file stays private to its owner until its final mode is set.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return unpack_error("cannot create " + path.string() + ": " + errno_text());
  std::size_t done = 0;
  // write may take only part of the data or be interrupted by a signal; done marks where to carry
  // on.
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

bool looks_like_zip(std::string_view bytes) { return bytes.starts_with("PK"); }

Status unpack_zip(std::string_view archive_bytes, const fs::path& folder) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves ownership of the bytes with the caller. libzip reads from them in place, so they
  // must stay valid until the archive is closed.
  zip_source_t* source = zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
  if (!source) {
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return unpack_error(why);
  }
  // On success the archive takes over the source and frees it with itself; on failure the source
  // is still ours, which is why only the branch below frees it.
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    const std::string why = zip_error_strerror(&error);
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
  // Modes to set at the end, since mkdir's mode is cut by the umask and chmod's is not.
  std::vector<std::pair<fs::path, mode_t>> folders;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const auto st = stat_entry(archive.get(), index);
    if (!st) return unpack_error(st.message());
    const std::string_view name = st->name;
    const auto parts = safe_components(name);
    if (parts.empty()) return unpack_error("the entry name \"" + std::string(name) + "\" leaves the folder");
    const bool unix_mode = st->unix_mode;
    const mode_t mode = st->mode;
    // A closing slash marks a folder even when the archive records no Unix mode.
    const bool is_folder = name.back() == '/' || (unix_mode && S_ISDIR(mode));
    const bool is_link = unix_mode && S_ISLNK(mode);

    OMBREL_TRY(make_parents(folder, parts));
    const fs::path path = join(folder, parts, parts.size());
    if (is_folder) {
      // The folder may already exist as the parent of an earlier entry, so EEXIST is accepted if
      // lstat finds a real folder.
      if (::mkdir(path.c_str(), kDefaultFolderMode) != 0 && errno != EEXIST)
        return unpack_error("cannot create " + path.string() + ": " + errno_text());
      struct stat existing;
      if (::lstat(path.c_str(), &existing) != 0 || !S_ISDIR(existing.st_mode))
        return unpack_error(path.string() + " is not a folder");
      // The owner keeps full access until unpacking has finished writing inside.
      folders.emplace_back(path, unix_mode ? ((mode & kPermissionBits) | 0700) : kDefaultFolderMode);
      continue;
    }
    auto read = read_entry(archive.get(), index, st->size);
    if (!read) return unpack_error(read.message());
    std::string data = std::move(read).value();
    // A link's target is stored as the entry's content, so it has been read like a file's.
    if (is_link) {
      if (!link_target_is_safe(data))
        return unpack_error("the link \"" + std::string(name) + "\" points out of the folder");
      links.push_back({path, std::move(data)});
      continue;
    }
    if (unix_mode && !S_ISREG(mode))
      return unpack_error("the entry \"" + std::string(name) + "\" is not a file, folder or link");
    OMBREL_TRY(write_new_file(path, data, unix_mode ? (mode & kPermissionBits) : kDefaultFileMode));
  }
  // Until this point the folder holds no link from the archive, which is what make_parents and
  // write_new_file rely on.
  for (const auto& link : links)
    if (::symlink(link.target.c_str(), link.path.c_str()) != 0)
      return unpack_error("cannot create the link " + link.path.string() + ": " + errno_text());
  for (const auto& [path, mode] : folders)
    if (::chmod(path.c_str(), mode) != 0) return unpack_error("cannot set the mode of " + path.string());
  return {};
}

namespace {

// Reads errno, so call it straight after the failed call, before anything that could change it.
std::string file_error_text(const std::string& what, const fs::path& path) {
  return "cannot " + what + " " + path.string() + ": " + errno_text();
}

// Closes its descriptor at the end of the scope; setting fd to -1 gives the descriptor up.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens the folder of the entry inside root, creating the missing parts; a part that exists as
// anything but a real folder (a link included) is an error, so nothing is written through a link.
Result<int> open_parent(int root, const std::vector<std::string>& parts, std::size_t count, const fs::path& base) {
  // Works on a duplicate, so the loop can close each folder as it descends without closing the
  // caller's root. The caller owns the returned descriptor, and with a count of 0 it is simply
  // this duplicate.
  int dir = ::dup(root);
  if (dir < 0) return make_error(file_error_text("open", base));
  fs::path shown = base;
  for (std::size_t i = 0; i < count; ++i) {
    shown /= parts[i];
    if (::mkdirat(dir, parts[i].c_str(), kDefaultFolderMode) != 0 && errno != EEXIST) {
      const auto why = file_error_text("create", shown);
      ::close(dir);
      return make_error(why);
    }
    // Each part is opened relative to the folder already held, so swapping a parent's path
    // meanwhile does not redirect the descent. O_NOFOLLOW refuses a link in this part.
    const int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    ::close(dir);
    if (next < 0) {
      // close may have changed errno, and file_error_text reads it.
      errno = saved;
      return make_error(saved == ELOOP || saved == ENOTDIR ? shown.string() + " is not a folder"
                                                          : file_error_text("open", shown));
    }
    dir = next;
  }
  return dir;
}

// Writes the entry beside its target and renames it over: a running program of that name keeps
// its old file, and a link of that name is replaced, never followed.
Status write_entry_file(zip_t* archive, zip_uint64_t index, int dir, const std::string& name, const fs::path& shown,
                        mode_t mode, std::uint64_t entry_cap, std::uint64_t& total_written, std::uint64_t total_cap) {
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) return make_error(zip_strerror(archive));
  const std::string temporary = "." + name + ".unpacking";
  // O_TRUNC reuses a temporary file left by an interrupted run, while O_NOFOLLOW refuses a link of
  // that name.
  FdCloser out{::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.fd < 0) return make_error(file_error_text("create", shown));
  const auto fail = [&](std::string why) -> Status {
    ::unlinkat(dir, temporary.c_str(), 0);
    return make_error(std::move(why));
  };
  std::uint64_t written = 0;
  char chunk[kCopyChunk];
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
    if (n < 0) return fail(zip_file_strerror(file.get()));
    if (n == 0) break;
    written += static_cast<std::uint64_t>(n);
    total_written += static_cast<std::uint64_t>(n);
    // Counts the bytes really unpacked, whatever the entry declared, and checks before writing
    // them. Reaching a cap exactly is allowed; one byte more fails. total_written carries on from
    // entry to entry.
    if (written > entry_cap || total_written > total_cap)
      return fail("the entry " + shown.filename().string() + " unpacks to more than the archive may hold");
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(n)) {
      const ssize_t w = ::write(out.fd, chunk + done, static_cast<std::size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return fail(file_error_text("write", shown));
      done += static_cast<std::size_t>(w);
    }
  }
  if (::fchmod(out.fd, mode) != 0) return fail(file_error_text("set the mode of", shown));
  // Taken out of the closer so it is not closed twice. The result of close matters, since a write
  // error can surface only there, and it must be known before the rename replaces the old file.
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return fail(file_error_text("write", shown));
  if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) return fail(file_error_text("replace", shown));
  return {};
}

}  // namespace

Status unpack_zip_file_into(const fs::path& archive_path, const fs::path& folder, const ZipLimits& limits) {
  int open_error = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(archive_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &open_error));
  if (!archive) {
    zip_error_t error;
    // zip_open reports only a number; an error record is built from it to get the text.
    zip_error_init_with_code(&error, open_error);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return make_error(why);
  }
  std::error_code made;
  fs::create_directories(folder, made);
  if (made) return make_error(made.message());
  // The destination itself may be reached through a link; everything below it is opened relative
  // to this descriptor.
  FdCloser root{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (root.fd < 0) return make_error(file_error_text("open", folder));

  struct Link {
    std::vector<std::string> parts;
    std::string target;
  };
  std::vector<Link> links;
  std::uint64_t declared_total = 0, written_total = 0;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const EntryStat st = OMBREL_TRY(stat_entry(archive.get(), index));
    const std::string_view name = st.name;
    const auto parts = entry_components(name, NameRule::lenient);
    if (!parts || parts->empty()) continue;  // a name that would leave the folder is passed over
    // The declared total grows only if the entry's own size fits. With a total cap of 100, entries
    // of 60 and 50 fail at the second, before it is written. Folders, links and devices count too.
    if (st.size > limits.entry_bytes || (declared_total += st.size) > limits.total_bytes)
      return make_error("the entry " + std::string(name) + " declares more than the archive may hold");
    const bool unix_mode = st.unix_mode;
    const mode_t mode = st.mode;
    const bool is_folder = name.back() == '/' || name.back() == '\\' || (unix_mode && S_ISDIR(mode));
    if (is_folder) {
      // Passes every part, so the last one is created as well; the descriptor is not needed
      // afterwards.
      const int dir = OMBREL_TRY(open_parent(root.fd, *parts, parts->size(), folder));
      ::close(dir);
      continue;
    }
    if (unix_mode && S_ISLNK(mode)) {
      auto target = OMBREL_TRY(read_entry(archive.get(), index, st.size));
      if (link_target_is_safe(target)) links.push_back({*parts, std::move(target)});
      continue;  // a link that is absolute or climbs is passed over
    }
    if (unix_mode && !S_ISREG(mode)) continue;  // devices, pipes: nothing a runtime needs
    // Leaves out the last part, the file's own name, which write_entry_file creates inside this
    // folder.
    const int dir = OMBREL_TRY(open_parent(root.fd, *parts, parts->size() - 1, folder));
    FdCloser parent{dir};
    OMBREL_TRY(write_entry_file(archive.get(), index, dir, parts->back(), join(folder, *parts, parts->size()),
                                unix_mode ? (mode & kPermissionBits) : kDefaultFileMode, limits.entry_bytes,
                                written_total, limits.total_bytes));
  }
  // Links last, so no entry of the archive is written through one of its own links.
  for (const auto& link : links) {
    const int dir = OMBREL_TRY(open_parent(root.fd, link.parts, link.parts.size() - 1, folder));
    FdCloser parent{dir};
    const std::string& name = link.parts.back();
    // symlinkat never replaces an existing name, so the link is made under a temporary name,
    // cleared of leftovers first, and renamed over the target.
    const std::string temporary = "." + name + ".unpacking";
    ::unlinkat(dir, temporary.c_str(), 0);
    const fs::path shown = join(folder, link.parts, link.parts.size());
    if (::symlinkat(link.target.c_str(), dir, temporary.c_str()) != 0)
      return make_error(file_error_text("create the link", shown));
    if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
      // The text is built before unlinkat, which may change errno.
      const auto why = file_error_text("create the link", shown);
      ::unlinkat(dir, temporary.c_str(), 0);
      return make_error(why);
    }
  }
  return {};
}

}  // namespace ombrel::platform
