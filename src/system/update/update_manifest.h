// The update manifest: the JSON object the update server answers, and the choice of what in it is
// offered to this build. Pure; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "system/update/semantic_version.h"

namespace ombrel::platform {

// The platform name under which the manifest's "platforms" lists packages for this build.
#if defined(__x86_64__)
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kUpdatePlatform = "linux-aarch64";
#else
#error "no update platform name for this processor"
#endif

struct UpdatePackageRef {
  std::string url;
  std::string signature;  // base64 text of the package's minisign signature file
};

struct UpdateManifest {
  SemanticVersion version;  // "version", also accepted as "name"
  std::string notes;
  std::string pub_date;
  std::map<std::string, UpdatePackageRef> platforms;
  std::optional<UpdatePackageRef> fallback;  // top-level "url" and "signature"

  // Fails with "Could not fetch a valid release JSON from the remote" for anything that is not a
  // usable manifest. Keys other than those above are ignored.
  static Result<UpdateManifest> parse(std::string_view json_text);
};

// What the manifest offers this build: its "platforms" entry for `platform`, else the top-level
// "url" and "signature".
Result<UpdatePackageRef> package_for(const UpdateManifest& manifest, std::string_view platform);

inline constexpr const char* kInvalidManifestText = "Could not fetch a valid release JSON from the remote";

}  // namespace ombrel::platform
