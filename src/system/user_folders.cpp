/*
 * Works out the per-user home, configuration and data folders from environment values and the
 * password database. The functions take a FolderEnvironment and do not read variables themselves,
 * so a caller can pass its own values. Only app_data_folder creates folders; the other two just
 * name them.
 */
#include "system/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ombrel::platform {
namespace fs = std::filesystem;

namespace {

// A variable that is set but empty comes back as an empty string, not nullopt; the folder
// functions treat both as missing.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// XDG base directories must be absolute; anything else counts as unset.
std::optional<fs::path> absolute_or_none(const std::optional<std::string>& value) {
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return fs::path(*value);
}

Result<fs::path> password_database_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it knows no limit, and 16384 bytes are used then. The entry's strings
  // live in this buffer, so the path is copied out before it goes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
  // An unknown user is no error to getpwuid_r: it returns 0 and leaves `found` null.
  if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return make_error("cannot name the home folder: HOME is unset and the user has no home entry");
  return fs::path(found->pw_dir);
}

// Creates every missing folder of path with mode 0700.
Status create_private_folders(const fs::path& path) {
  fs::path partial;
  for (const auto& part : path) {
    partial /= part;
    // For /home/u/x this tries /, /home, /home/u and /home/u/x in turn. Folders that exist answer
    // EEXIST and keep their mode.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return make_error("cannot create " + partial.string() + ": " + std::strerror(errno));
  }
  std::error_code ec;
  // EEXIST is also the answer when the last name is a plain file, so the result is checked once
  // more.
  if (!fs::is_directory(path, ec))
    return make_error("cannot create " + path.string() + ": not a folder");
  return {};
}

}  // namespace

FolderEnvironment FolderEnvironment::from_process() {
  return {env_value("HOME"), env_value("XDG_DATA_HOME"), env_value("XDG_CONFIG_HOME")};
}

Result<fs::path> home_folder(const FolderEnvironment& env) {
  if (env.home && !env.home->empty()) return fs::path(*env.home);
  return password_database_home();
}

Result<fs::path> config_home_folder(const FolderEnvironment& env) {
  if (auto xdg = absolute_or_none(env.xdg_config_home)) return *xdg;
  auto home = OMBREL_TRY(home_folder(env));
  return home / ".config";
}

Result<fs::path> app_data_folder(const FolderEnvironment& env, std::string_view identifier) {
  fs::path base;
  if (auto xdg = absolute_or_none(env.xdg_data_home)) {
    base = *xdg;
  } else {
    base = OMBREL_TRY(home_folder(env)) / ".local" / "share";
  }
  // The identifier must be relative, because joining an absolute path would discard `base`.
  fs::path folder = base / std::string(identifier);
  OMBREL_TRY(create_private_folders(folder));
  return folder;
}

}  // namespace ombrel::platform
