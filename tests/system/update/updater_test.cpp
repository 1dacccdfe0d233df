/*
 * Runs the updater end to end against a loopback server and an installed copy in a temporary
 * prefix. A test publishes a manifest and a package, then run_update creates the updater, checks
 * for an offer and installs it, handing back the text of the first step that fails. Afterwards the
 * tests look at the installed folder, the requests the server saw and the recorded exit codes. A
 * refused or failed update has to leave the old program in place, with no cleanup and no exit.
 */
#include "system/update/updater.h"

#include <gtest/gtest.h>

#include "base/base64.h"

#include "system/folder_lock.h"
#include "system/support/child_process.h"
#include "system/update/update_fixture.h"

namespace ombrel::platform {
namespace {

namespace fs = std::filesystem;

// The fixture's exit hook only records the code instead of ending the process, so control returns
// here even after a successful install and the test can inspect the result.
class UpdaterTest : public testing::UpdateFixture {
 protected:
  // The failure text of a whole check-and-install, or "" when it went through.
  std::string run_update() {
    auto updater = Updater::create(options());
    if (!updater) return updater.message();
    auto offered = updater->check();
    if (!offered) return offered.message();
    // The check itself succeeded but holds no offer; the fixed text keeps that apart from both a
    // failure and a finished install.
    if (!*offered) return "nothing offered";
    auto installed = updater->download_and_install(**offered);
    return installed ? "" : installed.message();
  }
};

// The running version is 0.6.3. A release candidate of it ranks below it, and build metadata does
// not order, so 0.6.3+rebuild counts as equal. The packages are validly signed, so the version is
// the one reason to hold back.
TEST_F(UpdaterTest, a_version_that_is_not_newer_is_not_offered) {
  for (const char* version : {"0.6.3", "0.6.2", "0.6.3-rc.1", "0.6.3+rebuild"}) {
    offer(version, new_version_package());
    EXPECT_EQ(run_update(), "nothing offered") << version;
  }
  expect_old_program_in_place();
}

TEST_F(UpdaterTest, a_missing_platform_entry_falls_back_to_the_top_level_package) {
  const auto package = new_version_package();
  server_.serve("/any.zip", {200, "OK", package});
  server_.serve(kManifestPath, {200, "OK",
                                R"({"version": "0.7.0", "platforms": {}, "url": ")" + server_.url("/any.zip") +
                                    R"(", "signature": ")" + sign(package, keys_) + R"("})"});
  auto offered = Updater::create(options())->check();
  ASSERT_TRUE(offered.ok()) << offered.message();
  ASSERT_TRUE(offered->has_value());
  EXPECT_EQ((*offered)->package.url, server_.url("/any.zip"));
  EXPECT_EQ((*offered)->version, SemanticVersion::parse("0.7.0").value());
}

// With nothing listening on the port there is no answer to judge, so the message carries the
// connection error with the host, not the text for an invalid release.
TEST_F(UpdaterTest, an_unreachable_server_fails_with_the_connection_error) {
  auto o = options();
  o.settings.endpoints = {"http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/pet/files/latest.json"};
  const auto offered = Updater::create(o)->check();
  ASSERT_FALSE(offered.ok());
  EXPECT_NE(offered.message().find("127.0.0.1"), std::string::npos) << offered.message();
}

TEST_F(UpdaterTest, a_manifest_that_cannot_be_fetched_is_no_valid_release) {
  // Nothing is served at the manifest path: 404.
  EXPECT_EQ(run_update(), "Could not fetch a valid release JSON from the remote");
  server_.serve(kManifestPath, {200, "OK", "<html>maintenance</html>"});
  EXPECT_EQ(run_update(), "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdaterTest, a_package_that_answers_404_is_a_failed_download) {
  // The signature belongs to other bytes, which does not matter: the 404 ends the update before
  // there is a package to verify.
  offer_manifest("0.7.0", server_.url("/pkg/gone.zip"), sign("x", keys_));
  EXPECT_EQ(run_update(), "Download request failed with status: 404 Not Found");
  expect_old_program_in_place();
}

// The content is useless on purpose, as the request alone is checked. The first request fetches
// the manifest and the second the package; the closing line break in the search makes sure the
// header value ends there.
TEST_F(UpdaterTest, the_package_is_asked_for_as_octet_stream) {
  offer("0.7.0", "not even a zip");
  (void)run_update();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].find("Accept: application/octet-stream\r\n"), std::string::npos) << requests[1];
}

// Cases share the same server paths, so each one publishes right before its run and replaces what
// the case before it served.
TEST_F(UpdaterTest, packages_that_must_not_be_installed_are_refused) {
  const auto stranger = testing::minisign_generate(folder_.path(), "stranger");
  struct Case {
    const char* what;
    std::function<void()> publish;
    const char* text;
  };
  const Case cases[] = {
      {"signed with another key", [&] { offer("0.7.0", new_version_package(), &stranger); },
       "The signature was created with a different key than the one provided"},
      {"tampered after signing",
       [&] {
         auto package = new_version_package();
         // The signature is made over the intact package. The bit is flipped afterwards, so the
         // served bytes no longer match it.
         offer_manifest("0.7.0", server_.url("/pkg/ombrel.zip"), sign(package, keys_));
         package[package.size() / 2] ^= 1;
         server_.serve("/pkg/ombrel.zip", {200, "OK", package});
       },
       "The signature verification failed"},
      {"not a zip archive", [&] { offer("0.7.0", "\x7f" "ELF a program, not a package"); },
       "invalid updater binary format"},
      {"signature not base64",
       [&] {
         offer("0.7.0", new_version_package());
         // Replaces the valid manifest that offer has just published, leaving the package itself
         // in place.
         offer_manifest("0.7.0", server_.url("/pkg/ombrel.zip"), "%%%");
       },
       "The signature is not valid base64"},
  };
  for (const auto& c : cases) {
    c.publish();
    EXPECT_EQ(run_update(), c.text) << c.what;
    expect_old_program_in_place();
  }
}

TEST_F(UpdaterTest, a_build_tree_is_never_updated) {
  fs::remove(installed_ / kInstallMarker);
  offer("0.7.0", new_version_package());
  const auto text = run_update();
  EXPECT_NE(text.find("not installed by its install step"), std::string::npos) << text;
  // The single request is the manifest, so the missing marker is noticed before the download
  // starts.
  EXPECT_EQ(server_.requests().size(), 1u) << "the package must not even be downloaded";
  EXPECT_EQ(testing::read_file(installed_ / "ombrel"), "old program");
  EXPECT_TRUE(exit_codes_.empty());
}

TEST_F(UpdaterTest, a_valid_update_starts_the_new_version_and_ends_with_exit_code_0) {
  offer("0.7.0", new_version_package());
  ASSERT_EQ(run_update(), "");
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
  EXPECT_EQ(cleanups_, 1);
  // The new program runs as a child of the test. Waiting for it to end guarantees that started.txt
  // is complete before it is read.
  ASSERT_EQ(testing::wait_for_any_child(), 0);
  const auto started = folder_.path() / "started.txt";
  EXPECT_EQ(testing::read_file(started), "new version\n" + started.string() + "\n--from-update\n");
  EXPECT_EQ(testing::read_file(installed_ / "ombrel"), testing::kStandInProgram);
  EXPECT_TRUE(fs::is_regular_file(installed_ / kInstallMarker));
  EXPECT_EQ(std::distance(fs::directory_iterator(installed_.parent_path()), fs::directory_iterator()), 1)
      << "the old folder is gone";
}

TEST_F(UpdaterTest, the_new_program_is_told_it_replaces_a_running_one) {
  // It waits for the per-user folder's lock only when marked; a mark we inherited is not doubled.
  ::setenv(kReplacingVariable, "stale", 1);
  // Reports two things: the value the new program sees, and how many environment lines define the
  // variable. The expected "1\n1\n" means that "stale" was replaced and not joined by a second
  // definition.
  const char* reporter = "#!/bin/sh\nprintf '%s\\n' \"$OMBREL_REPLACING_PROGRAM\" > \"$1\"\nenv | grep -c '^OMBREL_REPLACING_PROGRAM=' >> \"$1\"\n";
  offer("0.7.0", testing::make_zip({{"ombrel", reporter, 0755}, {kInstallMarker, "installed\n", 0644}}));
  ASSERT_EQ(run_update(), "");
  ::unsetenv(kReplacingVariable);
  ASSERT_EQ(testing::wait_for_any_child(), 0);
  EXPECT_EQ(testing::read_file(folder_.path() / "started.txt"), "1\n1\n");
}

// All four packages carry a valid signature, so they fail only while being unpacked or started.
// The cases reuse one installation, so each failure must leave it whole for the next.
TEST_F(UpdaterTest, an_install_that_cannot_complete_keeps_the_old_program_running) {
  const struct {
    const char* what;
    std::string package;
  } cases[] = {
      {"new program cannot start", new_version_package(0644)},
      {"no program in the package", testing::make_zip({{"README", "hello"}, {kInstallMarker, "installed\n"}})},
      {"unsafe name", testing::make_zip({{"../ombrel", "evil", 0755}})},
      {"damaged archive", "PK\x03\x04 signed but broken"},
  };
  for (const auto& c : cases) {
    offer("0.7.0", c.package);
    const auto text = run_update();
    EXPECT_NE(text, "") << c.what;
    expect_old_program_in_place();
  }
}

// Settings are checked in create, before anything is requested. Each block starts from complete
// options again, so one setting at a time is at fault.
TEST_F(UpdaterTest, missing_settings_fail_when_the_updater_is_obtained) {
  auto o = options();
  o.settings.endpoints.clear();
  EXPECT_EQ(Updater::create(o).message(), "本程序构建时没有给出更新地址");
  o = options();
  o.settings.pubkey.clear();
  EXPECT_EQ(Updater::create(o).message(), "Updater does not have a public key set.");
  o = options();
  // This decodes as base64, but the text inside is no key, so the error comes from parsing the
  // key.
  o.settings.pubkey = base64_encode("untrusted comment: x\nshort\n");
  EXPECT_EQ(Updater::create(o).message(), "Invalid encoding in minisign data");
}

// Settings live under the "updater" key. The unrelated "windows" entry is ignored, and a document
// without "updater" yields no endpoints rather than an error.
TEST(UpdaterSettings, are_read_from_the_updater_plugin_settings) {
  const auto settings = updater_settings_from(nlohmann::json::parse(
      R"({"updater": {"endpoints": ["https://u/pet/files/latest.json"], "pubkey": "a2V5", "windows": {}}})"));
  EXPECT_EQ(settings.endpoints, std::vector<std::string>{"https://u/pet/files/latest.json"});
  EXPECT_EQ(settings.pubkey, "a2V5");
  EXPECT_TRUE(updater_settings_from(nlohmann::json::object()).endpoints.empty());
  EXPECT_TRUE(updater_settings_from(nlohmann::json::parse(R"({"updater": {"endpoints": [""]}})")).endpoints.empty());
}

}  // namespace
}  // namespace ombrel::platform
