/*
 * Checks how the release JSON becomes a manifest and how a package is then picked for a platform.
 * Parsing settles whether the document is usable at all and gives one shared text for every
 * rejected case here. Choosing the package is a second step with its own failure, so a manifest
 * can be valid and still hold nothing for the running platform.
 */
#include "system/update/update_manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::platform {
namespace {

// The unknown key "extra" must not disturb parsing. linux-aarch64 has no entry of its own, so it
// gets the top-level package, while a listed platform keeps its own entry.
TEST(UpdateManifest, reads_the_platform_entries_and_the_top_level_package) {
  const auto manifest = UpdateManifest::parse(R"({
    "version": "0.7.0", "notes": "new hats", "pub_date": "2026-12-01T10:00:00Z", "extra": [1, 2],
    "platforms": {"linux-x86_64": {"url": "https://u/linux.zip", "signature": "c2ln"},
                  "windows-x86_64": {"url": "https://u/setup.exe", "signature": "d2lu"}},
    "url": "https://u/any.zip", "signature": "YW55"})");
  ASSERT_TRUE(manifest.ok()) << manifest.message();
  EXPECT_EQ(manifest->version, SemanticVersion::parse("0.7.0").value());
  EXPECT_EQ(manifest->notes, "new hats");
  EXPECT_EQ(manifest->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(package_for(*manifest, "linux-x86_64")->url, "https://u/linux.zip");
  EXPECT_EQ(package_for(*manifest, "linux-x86_64")->signature, "c2ln");
  EXPECT_EQ(package_for(*manifest, "linux-aarch64")->url, "https://u/any.zip");
}

TEST(UpdateManifest, name_stands_in_for_version) {
  const auto manifest = UpdateManifest::parse(R"({"name": "1.2.3", "url": "u", "signature": "s"})");
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ(manifest->version.major, 1u);
}

// The top-level url has no signature, so it cannot serve as a package. With platforms present that
// is tolerated and leaves fallback unset; without platforms the same lone url makes the manifest
// invalid, as a case further down shows.
TEST(UpdateManifest, a_stray_top_level_url_beside_platforms_is_ignored) {
  const auto manifest = UpdateManifest::parse(
      R"({"version": "0.7.0", "url": "https://u/release-notes", "platforms": {"linux-x86_64": {"url": "u", "signature": "s"}}})");
  ASSERT_TRUE(manifest.ok());
  EXPECT_FALSE(manifest->fallback.has_value());
  EXPECT_EQ(package_for(*manifest, "linux-x86_64")->url, "u");
}

// Parsing succeeds although the entry is for another system. The failure comes from package_for
// and names the platform that was looked up.
TEST(UpdateManifest, a_platform_missing_without_fallback_is_named) {
  const auto manifest = UpdateManifest::parse(
      R"({"version": "0.7.0", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})");
  ASSERT_TRUE(manifest.ok());
  const auto package = package_for(*manifest, kUpdatePlatform);
  ASSERT_FALSE(package.ok());
  EXPECT_EQ(package.message(), "the platform `linux-x86_64` was not found in the response `platforms` object");
}

TEST(UpdateManifest, unusable_manifests_are_not_a_valid_release) {
  // 200 nested arrays in an otherwise complete manifest, so the depth is the one reason to reject
  // it.
  const std::string deep = R"({"version": "0.7.0", "url": "u", "signature": "s", "x": )" + std::string(200, '[') +
                           std::string(200, ']') + "}";
  const std::string cases[] = {
      "",
      "not json",
      deep,                                                                  // nests past the reader's limit
      "[]",
      R"({"url": "u", "signature": "s"})",                                   // no version
      R"({"version": "seven", "url": "u", "signature": "s"})",               // not semantic
      R"({"version": 7, "url": "u", "signature": "s"})",
      R"({"version": "0.7.0"})",                                             // nothing to download
      R"({"version": "0.7.0", "url": "u"})",                                 // url without signature
      R"({"version": "0.7.0", "platforms": []})",
      R"({"version": "0.7.0", "platforms": {"linux-x86_64": {"url": "u"}}})",
      R"({"version": "0.7.0", "notes": 3, "url": "u", "signature": "s"})",
  };
  // A wrong type counts as much as a missing field: a numeric version or notes, or an array for
  // platforms, rejects the whole document.
  for (const std::string& text : cases) {
    const auto manifest = UpdateManifest::parse(text);
    ASSERT_FALSE(manifest.ok()) << text;
    EXPECT_EQ(manifest.message(), "Could not fetch a valid release JSON from the remote") << text;
  }
}

}  // namespace
}  // namespace ombrel::platform
