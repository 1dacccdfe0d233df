// UpdateFixture: what an update test needs around the updater: a maker's key pair made by the
// real minisign, a loopback update server, and an installed copy of the program in a temporary
// prefix (PREFIX/libexec/ombrel with the install marker). The "new version" is a tiny stand-in
// program that writes its arguments to the file named by its first argument.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/temp_folder.h"
#include "system/support/files.h"
#include "system/support/loopback_http_server.h"
#include "system/support/minisign_tool.h"
#include "system/support/zip_builder.h"
#include "system/update/program_install.h"
#include "system/update/updater.h"

namespace ombrel::testing {

inline constexpr const char* kRunningVersion = "0.6.3";
inline constexpr const char* kStandInProgram = "#!/bin/sh\nprintf '%s\\n' \"new version\" \"$@\" > \"$1\"\n";

class UpdateFixture : public ::testing::Test {
 protected:
  UpdateFixture()
      : keys_(minisign_generate(folder_.path(), "maker")),
        installed_(folder_.path() / "prefix/libexec/ombrel") {
    write_file(installed_ / "ombrel", "old program");
    write_file(installed_ / platform::kInstallMarker, "installed\n");
  }

  // A package of the new version's installed folder.
  static std::string new_version_package(unsigned program_mode = 0755) {
    return make_zip({{"ombrel", kStandInProgram, program_mode}, {platform::kInstallMarker, "installed\n", 0644}});
  }

  std::string sign(std::string_view bytes, const MinisignKeyPair& keys) {
    return base64_encode(minisign_sign(keys, bytes, SignatureForm::prehashed, folder_.path()));
  }

  // Publishes `package` as version `version`, signed with `keys` (the maker's when null).
  void offer(const std::string& version, const std::string& package, const MinisignKeyPair* keys = nullptr) {
    server_.serve("/pkg/ombrel.zip", {200, "OK", package});
    offer_manifest(version, server_.url("/pkg/ombrel.zip"), sign(package, keys ? *keys : keys_));
  }

  void offer_manifest(const std::string& version, const std::string& url, const std::string& signature) {
    server_.serve(kManifestPath, {200, "OK",
                                  R"({"version": ")" + version + R"(", "notes": "n", "pub_date": "2026-12-01T00:00:00Z",
                                  "platforms": {"linux-x86_64": {"url": ")" + url + R"(", "signature": ")" +
                                      signature + R"("}}})"});
  }

  platform::UpdaterOptions options() {
    platform::UpdaterOptions o;
    o.settings.endpoints = {server_.url(kManifestPath)};
    o.settings.pubkey = keys_.public_key_base64();
    o.current_version = kRunningVersion;
    o.args = {(folder_.path() / "started.txt").string(), "--from-update"};
    o.program = installed_ / "ombrel";
    o.before_exit = [this] { ++cleanups_; };
    o.exit = [this](int code) { exit_codes_.push_back(code); };
    return o;
  }

  // The old program is still in place and nothing was left beside it.
  void expect_old_program_in_place() {
    EXPECT_EQ(read_file(installed_ / "ombrel"), "old program");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installed_.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(exit_codes_.empty());
    EXPECT_EQ(cleanups_, 0);
  }

  static constexpr const char* kManifestPath = "/pet/files/latest.json";
  TempFolder folder_;
  MinisignKeyPair keys_;
  std::filesystem::path installed_;
  LoopbackHttpServer server_;
  std::vector<int> exit_codes_;
  int cleanups_ = 0;
};

}  // namespace ombrel::testing
