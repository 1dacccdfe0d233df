// Updater: the shell's updater. It fetches the update manifest from the configured endpoint,
// downloads the offered package into memory, verifies its minisign signature against the
// configured public key before anything is written, and installs it over the installed program
// folder; then it starts the new program with the same arguments and ends this process with
// exit code 0.
//
// An install that cannot complete (not an installed copy, unpack or swap fails, the new program
// cannot start) leaves the old program in place and running and answers the failure text. Every
// failure is a text meant to be passed on unchanged.
// Blocks on the network and the disk; callable from any thread, several calls at once.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "system/process_exit.h"
#include "system/update/minisign.h"
#include "system/update/semantic_version.h"
#include "system/update/update_manifest.h"

namespace ombrel::platform {

// The updater settings of the built-in configuration.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // addresses of the update manifest, tried in order
  std::string pubkey;                  // base64 text of a minisign public-key file
};

// Reads the settings under "updater" in the configuration's plug-in settings. Missing or
// mistyped values stay empty, so that obtaining the updater fails with its own text.
UpdaterSettings updater_settings_from(const nlohmann::json& plugins);

// What obtaining the updater answers in a build given no update address; the settings page shows
// it to the user, so it is in the interface's language.
inline constexpr const char* kNoUpdateAddressText = "本程序构建时没有给出更新地址";

struct UpdaterOptions {
  UpdaterSettings settings;
  std::string current_version;    // the running version, a semantic version
  std::vector<std::string> args;  // the program's arguments after its path, for the new program
  // The running program; empty means this process's own (/proc/self/exe).
  std::filesystem::path program;
  std::function<void()> before_exit;  // the shell's clean-up; may be empty
  // Ends the process. Tests replace it; when it returns, the install call returns success.
  std::function<void(int exit_code)> exit;
};

// An update the server offers: a newer version than the running one.
struct Update {
  SemanticVersion version;
  std::string notes;
  std::string pub_date;
  UpdatePackageRef package;
};


class Updater {
 public:
  // Fails with a text when no endpoint or public key is configured or either is malformed.
  static Result<Updater> create(UpdaterOptions options);

  // Nothing when the server offers no newer version.
  Result<std::optional<Update>> check() const;

  // Downloads, verifies and installs `update`, then ends the process through options.exit.
  Status download_and_install(const Update& update) const;

 private:
  Updater(UpdaterOptions options, SemanticVersion current, MinisignPublicKey key)
      : options_(std::move(options)), current_(std::move(current)), key_(key) {}

  UpdaterOptions options_;
  SemanticVersion current_;
  MinisignPublicKey key_;
};

}  // namespace ombrel::platform
