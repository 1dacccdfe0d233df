// The per-user folders, named the freedesktop way: the application folder
// ${XDG_DATA_HOME:-$HOME/.local/share}/<identifier>, the home folder ($HOME, else the password
// database) and the configuration home ${XDG_CONFIG_HOME:-$HOME/.config}. A relative XDG value is
// ignored, as the XDG rules ask. Pure over the given environment; callable from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ombrel::platform {

// The environment the folders are named from; tests pass their own.
struct FolderEnvironment {
  std::optional<std::string> home;             // $HOME
  std::optional<std::string> xdg_data_home;    // $XDG_DATA_HOME
  std::optional<std::string> xdg_config_home;  // $XDG_CONFIG_HOME

  static FolderEnvironment from_process();  // reads the process environment
};

Result<std::filesystem::path> home_folder(const FolderEnvironment& env);
Result<std::filesystem::path> config_home_folder(const FolderEnvironment& env);

// Names the application folder and creates it (parents included) with mode 0700 when missing;
// an existing folder keeps its mode.
Result<std::filesystem::path> app_data_folder(const FolderEnvironment& env,
                                              std::string_view identifier);

}  // namespace ombrel::platform
