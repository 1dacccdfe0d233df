/*
 * Finds the installed folder of a program and replaces it as a whole. find_installed_program
 * splits a program path into the folder and file name that replace_and_start takes as its target,
 * while the two running_program functions read the current process's path and arguments from
 * /proc. The new folder is filled and checked under a temporary name, so the installed name
 * changes hands in the swap and not file by file. One mutex for the process keeps replacements
 * from interleaving.
 */
#include "system/update/program_install.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>

#include "system/folder_lock.h"
#include "system/spawn_setup.h"
#include "system/zip_unpack.h"

extern char** environ;

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int err) { return std::strerror(err); }

bool is_plain_file(const fs::path& path) {
  // lstat does not follow links, so a symbolic link in place of the marker or the program does not
  // count.
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Swaps two paths in one step where the file system can, else by two renames.
Status exchange(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  // These two codes say that the kernel or file system cannot exchange names; other errors are
  // reported at once. The way round moves a to a.swap, then b to a, then a.swap to b, so for a
  // moment nothing stands at a.
  if (errno != EINVAL && errno != ENOSYS)
    return make_error("could not swap " + a.string() + " and " + b.string() + ": " + errno_text(errno));
  const fs::path aside = a.string() + ".swap";
  if (::rename(a.c_str(), aside.c_str()) != 0)
    return make_error("could not move " + a.string() + " aside: " + errno_text(errno));
  if (::rename(b.c_str(), a.c_str()) != 0) {
    // Saved first, because the rename that puts a back may change errno.
    const int err = errno;
    ::rename(aside.c_str(), a.c_str());
    return make_error("could not move " + b.string() + " into place: " + errno_text(err));
  }
  if (::rename(aside.c_str(), b.c_str()) != 0)
    return make_error("could not move " + aside.string() + " away: " + errno_text(errno));
  return {};
}

// Our environment, marked so that the new program waits for the folder's lock while we end.
std::vector<std::string> replacing_environment() {
  const std::string mark = std::string(kReplacingVariable) + "=";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited mark is dropped so that the variable occurs once. The "=" in `mark` spares
    // variables whose names merely begin the same.
    if (std::string_view(*e).substr(0, mark.size()) != mark) env.emplace_back(*e);
  }
  env.push_back(mark + "1");
  return env;
}


// Starts `program` detached from our descriptors, with default signal handling.
Status spawn_program(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv = null_terminated(argv_text);
  std::vector<std::string> env_text = replacing_environment();
  std::vector<char*> env = null_terminated(env_text);

  SpawnSetup setup;
  // Our listening sockets and files must not outlive us in the new program.
  setup.close_inherited();
  pid_t pid;
  // posix_spawn returns its error number, so errno is not read here.
  const int err = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), env.data());
  if (err != 0) return make_error("could not start " + program.string() + ": " + errno_text(err));
  return {};
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::mutex& replace_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

Result<fs::path> running_program_path() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot find the running program: " + ec.message());
  return path;
}

Result<std::vector<std::string>> running_program_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return make_error("cannot read the running program's arguments");
  std::vector<std::string> args;
  // Arguments end in a zero byte, so blanks and empty arguments survive: "ombrel\0--a\0\0" reads
  // as "ombrel", "--a" and "", of which the last two are returned.
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(std::move(arg));
  if (!args.empty()) args.erase(args.begin());  // the program path
  return args;
}

Result<InstalledProgram> find_installed_program(const fs::path& program) {
  const fs::path folder = program.parent_path();
  if (program.filename().empty() || !is_plain_file(folder / kInstallMarker))
    return make_error("This copy of Ombrel was not installed by its install step (" + folder.string() +
                      " is not an installed program folder); only an installed copy can be updated");
  return InstalledProgram{folder, program.filename().string()};
}

Status replace_and_start(const InstalledProgram& program, std::string_view package,
                         const std::vector<std::string>& args) {
  std::lock_guard lock(replace_mutex());
  const fs::path installed = program.folder;
  // For /opt/ombrel this gives /opt/.ombrel-update-XXXXXX, where mkdtemp overwrites the X's in
  // place. The folder must be a sibling because rename cannot cross file systems.
  std::string staging_template = (installed.parent_path() / ("." + installed.filename().string() + "-update-XXXXXX")).string();
  if (::mkdtemp(staging_template.data()) == nullptr)
    return make_error("could not unpack the update beside " + installed.string() + ": " + errno_text(errno));
  const fs::path staging = staging_template;
  ::chmod(staging.c_str(), 0755);  // mkdtemp makes it 0700; it becomes the program folder

  if (auto unpacked = unpack_zip(package, staging); !unpacked) {
    remove_quietly(staging);
    return unpacked;
  }
  // Checked before the swap, while giving up still costs nothing but the staging folder. The
  // package must hold the program under its present file name.
  if (!is_plain_file(staging / program.program_name) || !is_plain_file(staging / kInstallMarker)) {
    remove_quietly(staging);
    return make_error("the update package is not an installed program folder: it lacks " + program.program_name +
                      " or " + kInstallMarker);
  }

  if (auto swapped = exchange(installed, staging); !swapped) {
    remove_quietly(staging);
    return swapped;
  }
  // From here `staging` holds the old program, `installed` the new one.
  if (auto started = spawn_program(installed / program.program_name, args); !started) {
    // Staging is deleted only after the swap back succeeds; otherwise it may still hold the old
    // program.
    if (exchange(installed, staging)) remove_quietly(staging);
    return started;
  }
  // Linux keeps the file of a running program until it ends, so the old folder can go while this
  // process still runs from it. A failed removal does not fail the update.
  remove_quietly(staging);
  return {};
}

}  // namespace ombrel::platform
