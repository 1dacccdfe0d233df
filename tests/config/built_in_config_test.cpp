/*
 * Checks the built-in identity, icon and generated context in the form the platform layer takes
 * them. The context test passes in its own one-file table and reads it back through config.assets,
 * which shows that the assets come from the argument and not from the program's embedded pages.
 */
#include "config/built_in_config.h"

#include <gtest/gtest.h>

namespace ombrel::config {
namespace {

TEST(AppConfig, the_program_version_is_a_plain_release_version) {
  const auto version = platform::SemanticVersion::parse(kIdentity.version);
  // The result is dereferenced below, so a version that fails to parse must end the test here,
  // with the parser's message.
  ASSERT_TRUE(version.ok()) << version.message();
  EXPECT_TRUE(version->prerelease.empty());
  EXPECT_EQ(package_info().version, *version);
}

TEST(AppConfig, icon_is_an_opaque_violet_disc_on_a_transparent_ground) {
  const platform::Icon& icon = default_window_icon();
  // Checked before any pixel is read, because the lambda indexes the buffer without a bounds
  // check.
  ASSERT_EQ(icon.width * icon.height * 4, icon.rgba.size());
  // Rows are 16 pixels long: pixel(8, 0) starts at byte 8 * 4 = 32.
  const auto pixel = [&](int x, int y) { return &icon.rgba[static_cast<std::size_t>(y * 16 + x) * 4]; };
  for (const auto& [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(pixel(x, y)[c], 0) << x << "," << y;  // straight alpha: clear is 0,0,0,0
  }
  const unsigned char* cheek = pixel(3, 9);
  EXPECT_EQ(cheek[3], 255);
  EXPECT_GT(cheek[2], cheek[1]);  // violet: more blue than green
  EXPECT_GT(cheek[0], cheek[1]);
  const unsigned char* rim = pixel(8, 0);  // partly covered
  EXPECT_GT(rim[3], 0);
  EXPECT_LT(rim[3], 255);
}

TEST(AppConfig, context_declares_the_pet_window_alone_and_serves_the_given_table) {
  const EmbeddedFile table[] = {{"/index.html", "<p>"}};
  const platform::AppConfig config = generated_context(table);
  EXPECT_EQ(config.identifier, "com.corvane.desktop");
  ASSERT_EQ(config.windows.size(), 1u);
  EXPECT_EQ(config.windows[0].label, "pet");
  EXPECT_EQ(config.windows[0].page, "index.html");
  // get answers an optional, so an empty file and a missing one stay distinct; the missing path
  // below must give no value.
  EXPECT_EQ(config.assets->get("/index.html"), std::optional<std::string>("<p>"));
  EXPECT_EQ(config.assets->paths(), std::vector<std::string>{"/index.html"});
  EXPECT_FALSE(config.assets->get("/missing.html"));
  // Deployment values are not given in this build; the shape is the updater's own.
  EXPECT_EQ(config.plugins.at("updater"),
            (nlohmann::json{{"endpoints", nlohmann::json::array()}, {"pubkey", ""},
                            {"windows", {{"installMode", "passive"}}}}));
}

}  // namespace
}  // namespace ombrel::config
