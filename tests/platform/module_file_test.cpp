/*
 * Tests the checks a module passes before it is loaded. open_module_file is tried on real files
 * whose owner, mode or type has been altered, check_module_modes on stat records edited in memory,
 * and elf_shape on the bytes of a real module after cuts and header changes. The first and third
 * tests run tables: each case builds its own temporary folder, applies one change and compares the
 * outcome with the one in its row. A new rule for modules needs a row that breaks that rule alone,
 * so that a refusal can have only one cause.
 */
#include "system/module_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>
#include <string>

#include "base/atomic_file.h"
#include "base/temp_folder.h"

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "ombrel-gtk.so";
// The refusal texts in the case table spell this number out as "uid 65534", so the two change
// together.
constexpr uid_t kStranger = 65534;  // nobody

// The module in a program folder of its own, as a build or an install lays it out.
struct ProgramFolder {
  // Members are initialised in the order they are declared, and folder and module are each built
  // from the one before, so this order has to stay.
  ombrel::testing::TempFolder base;
  fs::path folder = base.make_folder("program");
  fs::path module = folder / kName;
  ProgramFolder() {
    // The modes are set outright so that the umask has no say: under a umask of 002 a new folder
    // could come out as 0775, which one of the cases below expects to be refused.
    fs::permissions(folder, fs::perms(0755));
    fs::copy_file(OMBREL_NO_ENTRY_MODULE, module);
    fs::permissions(module, fs::perms(0755));
  }
};

// ASSERT_EQ returns from this helper only, and needs it to be void. After a failed chmod the
// failure is recorded, but the caller goes on.
void set_mode(const fs::path& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }
// lchown acts on a link itself and not on its target. Giving a file away takes privileges, hence
// needs_root in the cases that call this.
void give_to_stranger(const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), kStranger, kStranger), 0) << path; }

// Only a regular file that the user or root alone can change, in a folder only they can change
// (or a sticky one), is opened; anything else is refused with its reason before a byte is mapped.
TEST(ModuleFile, only_a_module_that_no_one_else_can_change_is_opened) {
  struct Case {
    // Shown by SCOPED_TRACE with each failure, as all the cases share the same assertions.
    const char* name;
    bool needs_root;  // planting as another owner takes chown
    std::function<void(const ProgramFolder&)> plant;
    // Only a part of the expected message, looked up with find, so the wording around it may
    // change freely.
    const char* refusal;  // nullptr: opened
  };
  const Case cases[] = {
      {"yours, as built", false, [](const ProgramFolder&) {}, nullptr},
      {"in a sticky shared folder, yours", false, [](const ProgramFolder& p) { set_mode(p.folder, 01777); }, nullptr},
      {"read-only, yours", false, [](const ProgramFolder& p) { set_mode(p.module, 0444); }, nullptr},
      {"planted by another owner", true, [](const ProgramFolder& p) { give_to_stranger(p.module); },
       "is not safe to load: it belongs to uid 65534, neither yours nor root's"},
      {"planted by another owner in a sticky shared folder", true,
       [](const ProgramFolder& p) { set_mode(p.folder, 01777); give_to_stranger(p.module); },
       "is not safe to load: it belongs to uid 65534, neither yours nor root's"},
      {"in another owner's folder", true, [](const ProgramFolder& p) { give_to_stranger(p.folder); },
       "belongs to uid 65534, neither yours nor root's"},
      {"writable by its group", false, [](const ProgramFolder& p) { set_mode(p.module, 0775); },
       "is not safe to load: its group or others can write it"},
      {"writable by others", false, [](const ProgramFolder& p) { set_mode(p.module, 0757); },
       "is not safe to load: its group or others can write it"},
      {"in a folder its group can write", false, [](const ProgramFolder& p) { set_mode(p.folder, 0775); },
       "which is not sticky"},
      {"in a folder others can write", false, [](const ProgramFolder& p) { set_mode(p.folder, 0777); },
       "which is not sticky"},
      {"a link to a sound module", false,
       [](const ProgramFolder& p) {
         // The module itself moves unchanged to the base folder and a link takes its old name, so
         // the link is the one thing left to refuse.
         fs::rename(p.module, p.base.path() / "real.so");
         fs::create_symlink(p.base.path() / "real.so", p.module);
       },
       "is not safe to load: it is a symbolic link"},
      // A FIFO would hold a plain open forever.
      {"a FIFO", false, [](const ProgramFolder& p) { fs::remove(p.module); ASSERT_EQ(::mkfifo(p.module.c_str(), 0600), 0); },
       "is not safe to load: it is not a regular file"},
      {"a folder", false, [](const ProgramFolder& p) { fs::remove(p.module); fs::create_directory(p.module); },
       "is not safe to load: it is not a regular file"},
      {"missing", false, [](const ProgramFolder& p) { fs::remove(p.module); },
       "cannot load the desktop backend "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without root the chown would fail and the case would test nothing, so it is passed over with
    // a note on stderr and the others still run.
    if (c.needs_root && ::geteuid() != 0) {
      std::fprintf(stderr, "left out, as it takes root: %s\n", c.name);
      continue;
    }
    // Made anew for each case, so that a chmod, rename or removal in one does not reach the next.
    ProgramFolder p;
    c.plant(p);
    // The effective user is the one who has just created the files, so an unaltered folder counts
    // as "yours".
    auto opened = open_module_file(p.folder, kName, ::geteuid(), "the desktop backend");
    if (c.refusal == nullptr) {
      ASSERT_TRUE(opened.ok()) << opened.message();
      struct stat seen {}, there {};
      ASSERT_EQ(::fstat(*opened, &seen), 0);
      ASSERT_EQ(::stat(p.module.c_str(), &there), 0);
      // Equal inode numbers tie the descriptor to the file at the module's path, which a
      // successful open alone would not show.
      EXPECT_EQ(seen.st_ino, there.st_ino);
      ::close(*opened);
      continue;
    }
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.message().find(c.refusal), std::string::npos) << opened.message();
    EXPECT_NE(opened.message().find(p.module.string()), std::string::npos) << opened.message();
  }
}

// The owner is judged against the user given, not the process's own, and root's files are trusted.
TEST(ModuleFile, the_file_is_the_users_or_roots) {
  // Real stat records supply a plausible type and mode. After that only st_uid is edited in
  // memory, so this test needs no chown and runs without root.
  ProgramFolder p;
  struct stat folder {}, file {};
  ASSERT_EQ(::stat(p.folder.c_str(), &folder), 0);
  ASSERT_EQ(::stat(p.module.c_str(), &file), 0);
  folder.st_uid = 0;
  file.st_uid = 1000;
  // With a root folder and a file of uid 1000, user 1000 passes and user 2000 is refused because
  // of the file. Once the file is root's too, user 2000 passes.
  EXPECT_TRUE(check_module_modes(folder, file, 1000, "F").ok());
  EXPECT_EQ(check_module_modes(folder, file, 2000, "F").message(), "it belongs to uid 1000, neither yours nor root's");
  file.st_uid = 0;
  EXPECT_TRUE(check_module_modes(folder, file, 2000, "F").ok());
  // The file is root's by now, so only the folder can cause the refusal, and the message has to
  // name it by the label "F" passed in.
  folder.st_uid = 1000;
  EXPECT_EQ(check_module_modes(folder, file, 2000, "F").message(), "its folder F belongs to uid 1000, neither yours nor root's");
}

// Aborts when the module cannot be read: the function returns a value, so an ASSERT cannot be used
// here, and every case of the test that calls it is derived from these bytes.
std::string real_module() {
  auto bytes = read_regular_file(OMBREL_GTK_MODULE);
  if (!bytes.ok()) std::abort();
  return *std::move(bytes);
}

// Copies the bytes out instead of casting a pointer, since an offset in a string need not be
// aligned for T. The caller makes sure that at + sizeof(T) lies within the string.
template <class T>
T header_of(const std::string& bytes, std::size_t at = 0) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Overwrites bytes in place and never lengthens the string, so the range has to exist already, as
// for header_of.
template <class T>
void put(std::string& bytes, const T& value, std::size_t at = 0) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Where the last byte of the last PT_LOAD segment lies: a cut there keeps every segment whole.
std::size_t end_of_segments(const std::string& bytes) {
  const auto header = header_of<Elf64_Ehdr>(bytes);
  std::size_t end = 0;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    const auto segment = header_of<Elf64_Phdr>(bytes, header.e_phoff + i * sizeof(Elf64_Phdr));
    // Uses p_filesz and not p_memsz, because the zero-filled tail of a segment takes no room in
    // the file. A segment at offset 8192 with 768 bytes in the file ends at 8960.
    if (segment.p_type == PT_LOAD) end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
  }
  return end;
}

// A module cut anywhere, or one whose headers name bytes it does not have, is damaged; the loader
// would map it and the program die of SIGBUS when it ran into the missing part.
TEST(ModuleFile, a_module_cut_short_or_lying_about_its_length_is_damaged) {
  const std::string whole = real_module();
  // Above 8192 bytes, the cut to 4096 loses more than half of the module, and the cut to about
  // half keeps at least 4096 bytes.
  ASSERT_GT(whole.size(), 2 * 4096u);
  struct Case {
    std::string name;
    std::function<std::string()> make;
    ElfShape shape;
  };
  // The whole module with its ELF header changed.
  const auto with_header = [&whole](std::function<void(Elf64_Ehdr&)> change) {
    // change is captured by value because the parameter is gone by the time the case runs; whole
    // outlives the cases and is taken by reference.
    return [&whole, change] {
      std::string bytes = whole;
      auto header = header_of<Elf64_Ehdr>(bytes);
      change(header);
      put(bytes, header);
      return bytes;
    };
  };
  std::vector<Case> cases = {
      {"the real module", [&] { return whole; }, ElfShape::whole},
      {"no section headers, every segment whole", [&] {
         std::string bytes = whole.substr(0, end_of_segments(whole));
         auto header = header_of<Elf64_Ehdr>(bytes);
         // Both section fields are cleared so that the header no longer refers to the table cut
         // off. Left as they were, these would be the bytes of the case "cut at the end of its
         // segments", which is damaged.
         header.e_shoff = 0;
         header.e_shnum = 0;
         put(bytes, header);
         return bytes;
       }, ElfShape::whole},
      {"not ELF", [] { return std::string("not ELF"); }, ElfShape::foreign},
      {"a 32-bit class", [&] { std::string bytes = whole; bytes[EI_CLASS] = ELFCLASS32; return bytes; }, ElfShape::foreign},
      {"cut to 0 bytes", [] { return std::string(); }, ElfShape::damaged},
      {"cut inside the magic", [&] { return whole.substr(0, 3); }, ElfShape::damaged},
      {"cut inside the header", [&] { return whole.substr(0, sizeof(Elf64_Ehdr) - 1); }, ElfShape::damaged},
      {"cut after the header", [&] { return whole.substr(0, sizeof(Elf64_Ehdr)); }, ElfShape::damaged},
      {"cut to 4096 bytes", [&] { return whole.substr(0, 4096); }, ElfShape::damaged},
      {"cut to about half", [&] { return whole.substr(0, whole.size() / 2); }, ElfShape::damaged},
      {"cut by one byte", [&] { return whole.substr(0, whole.size() - 1); }, ElfShape::damaged},
      // Only the section-header table is missing: the segments alone would pass.
      {"cut at the end of its segments", [&] { return whole.substr(0, end_of_segments(whole)); }, ElfShape::damaged},
      // The section table is whole: only the segment check sees this one.
      {"a segment longer than the file", [&] {
         std::string bytes = whole;
         const auto header = header_of<Elf64_Ehdr>(bytes);
         for (std::size_t i = 0; i < header.e_phnum; ++i) {
           const std::size_t at = header.e_phoff + i * sizeof(Elf64_Phdr);
           auto segment = header_of<Elf64_Phdr>(bytes, at);
           if (segment.p_type != PT_LOAD) continue;
           // One byte too many: in a file of 10000 bytes, a segment at offset 4096 gets 5905 bytes
           // and ends at 10001.
           segment.p_filesz = bytes.size() - segment.p_offset + 1;
           put(bytes, segment, at);
           break;
         }
         return bytes;
       }, ElfShape::damaged},
      {"a program-header count past any module", with_header([](Elf64_Ehdr& h) { h.e_phnum = 0xffff; }), ElfShape::damaged},
      {"no program headers", with_header([](Elf64_Ehdr& h) { h.e_phnum = 0; }), ElfShape::damaged},
      {"section headers past the end", with_header([&](Elf64_Ehdr& h) { h.e_shoff = whole.size() - 8; }), ElfShape::damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ombrel::testing::TempFolder folder;
    const fs::path file = folder.write(kName, c.make());
    // elf_shape takes a descriptor, so the bytes made in memory go through a real file first.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(elf_shape(fd), c.shape);
    ::close(fd);
  }
}

}  // namespace
}  // namespace ombrel::platform
