#include "system/module_file.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ombrel::platform {
namespace {

// A module has about ten; far more is a header that lies about itself.
constexpr std::uint16_t kMaxProgramHeaders = 1024;
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;
constexpr unsigned char kNativeByteOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

bool trusted_owner(uid_t owner, uid_t user) { return owner == user || owner == 0; }

std::string owner_text(uid_t owner) { return "uid " + std::to_string(owner) + ", neither yours nor root's"; }

// Whether length bytes from offset lie inside a file of size bytes, without overflowing.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// Reads up to length bytes at offset; answers how many came, or -1.
ssize_t read_at(int fd, void* into, std::size_t length, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, static_cast<char*>(into) + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool read_exactly(int fd, void* into, std::size_t length, std::uint64_t offset) {
  return read_at(fd, into, length, offset) == static_cast<ssize_t>(length);
}

}  // namespace

Status check_module_modes(const struct stat& folder, const struct stat& file, uid_t user,
                          std::string_view folder_shown) {
  if (!S_ISREG(file.st_mode)) return make_error("it is not a regular file");
  if (!trusted_owner(file.st_uid, user)) return make_error("it belongs to " + owner_text(file.st_uid));
  if ((file.st_mode & kWritableByOthers) != 0) return make_error("its group or others can write it");
  const std::string in = "its folder " + std::string(folder_shown);
  if (!trusted_owner(folder.st_uid, user)) return make_error(in + " belongs to " + owner_text(folder.st_uid));
  // In a sticky folder only the file's owner (checked above) and the folder's can rename or remove it.
  if ((folder.st_mode & kWritableByOthers) != 0 && (folder.st_mode & S_ISVTX) == 0)
    return make_error("its group or others can write " + in + ", which is not sticky");
  return {};
}

Result<int> open_module_file(const std::filesystem::path& folder, std::string_view name, uid_t user,
                             std::string_view what) {
  const std::filesystem::path file = folder / name;
  const std::string shown = std::string(what) + " " + file.string();
  const auto cannot = [&](int err) { return make_error("cannot load " + shown + ": " + std::strerror(err)); };
  const auto unsafe = [&](const std::string& reason) { return make_error(shown + " is not safe to load: " + reason); };

  // The file is opened inside the folder that is checked, so both checks are of one pair. O_PATH:
  // a folder one may enter but not list (0711) serves as it does the loader.
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return cannot(errno);
  // O_NONBLOCK: a FIFO planted under the name must not hang the open; it fails the check below.
  const int fd = ::openat(dir, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int open_errno = errno;
  struct stat folder_st {};
  const bool folder_seen = ::fstat(dir, &folder_st) == 0;
  const int folder_errno = errno;
  ::close(dir);
  if (fd < 0) return open_errno == ELOOP ? unsafe("it is a symbolic link") : cannot(open_errno);

  struct stat file_st {};
  Status modes;
  if (!folder_seen) modes = make_error(std::string("cannot look at its folder: ") + std::strerror(folder_errno));
  else if (::fstat(fd, &file_st) != 0) modes = make_error(std::string("cannot look at it: ") + std::strerror(errno));
  else modes = check_module_modes(folder_st, file_st, user, folder.string());
  if (!modes.ok()) {
    ::close(fd);
    return unsafe(modes.message());
  }
  return fd;
}

ElfShape elf_shape(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return ElfShape::damaged;
  const auto size = static_cast<std::uint64_t>(st.st_size);

  Elf64_Ehdr header {};
  const ssize_t got = read_at(fd, &header, sizeof header, 0);
  if (got < 0) return ElfShape::damaged;
  // A file cut inside the magic is a cut module; other first bytes are no module at all.
  if (std::memcmp(header.e_ident, ELFMAG, std::min<std::size_t>(static_cast<std::size_t>(got), SELFMAG)) != 0)
    return ElfShape::foreign;
  if (static_cast<std::size_t>(got) < sizeof header) return ElfShape::damaged;
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != kNativeByteOrder) return ElfShape::foreign;

  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > kMaxProgramHeaders)
    return ElfShape::damaged;
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  const std::size_t segment_bytes = segments.size() * sizeof(Elf64_Phdr);
  if (!inside(header.e_phoff, segment_bytes, size) || !read_exactly(fd, segments.data(), segment_bytes, header.e_phoff))
    return ElfShape::damaged;
  bool loads = false;
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type != PT_LOAD) continue;
    loads = true;
    if (!inside(segment.p_offset, segment.p_filesz, size)) return ElfShape::damaged;
  }
  if (!loads) return ElfShape::damaged;

  // The section headers sit at the very end of a linked module: a cut anywhere takes them away.
  if (header.e_shoff != 0) {
    if (header.e_shentsize != sizeof(Elf64_Shdr)) return ElfShape::damaged;
    std::uint64_t sections = header.e_shnum;
    if (sections == 0) {  // more than fit the header's field: the first section header holds the count
      Elf64_Shdr first {};
      if (!inside(header.e_shoff, sizeof first, size) || !read_exactly(fd, &first, sizeof first, header.e_shoff))
        return ElfShape::damaged;
      sections = first.sh_size;
    }
    if (sections > size / sizeof(Elf64_Shdr) || !inside(header.e_shoff, sections * sizeof(Elf64_Shdr), size))
      return ElfShape::damaged;
  }
  return ElfShape::whole;
}

}  // namespace ombrel::platform
