/*
 * Checks version parsing, the built-in icon's pixels and the context generated from an empty
 * argument. The tests share no state, so each can run alone.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

namespace ombrel::config {
namespace {

TEST(AppConfig, semantic_version_takes_three_plain_numbers_only) {
  // nullopt marks text the parser must refuse: a missing or fourth part, a leading zero, a prefix,
  // a trailing dot or space, and 99999999999, which does not fit in 32 bits.
  struct Case {
    const char* text;
    std::optional<SemanticVersion> version;
  } const cases[] = {
      {"0.6.3", SemanticVersion{0, 6, 3}}, {"10.0.12", SemanticVersion{10, 0, 12}},
      {"0.6", std::nullopt},  {"0.6.3.1", std::nullopt}, {"0.06.3", std::nullopt},
      {"v0.6.3", std::nullopt}, {"0.6.", std::nullopt}, {"", std::nullopt},
      {"0.6.3 ", std::nullopt}, {"1.2.99999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_semantic_version(c.text), c.version) << c.text;
}

TEST(AppConfig, icon_is_an_opaque_violet_disc_on_a_transparent_ground) {
  const WindowIcon& icon = default_window_icon();
  // Four bytes per pixel. This is an ASSERT because the lambda below indexes the buffer without a
  // bounds check.
  ASSERT_EQ(icon.width * icon.height * 4, static_cast<int>(icon.rgba.size()));
  // The row length is fixed at 16 pixels, so pixel(3, 9) starts at byte (9 * 16 + 3) * 4 = 588.
  const auto pixel = [&](int x, int y) { return &icon.rgba[static_cast<std::size_t>(y * 16 + x) * 4]; };
  for (const auto& [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(pixel(x, y)[c], 0) << x << "," << y;  // straight alpha: clear is 0,0,0,0
  }
  const std::uint8_t* cheek = pixel(3, 9);
  EXPECT_EQ(cheek[3], 255);
  EXPECT_GT(cheek[2], cheek[1]);  // violet: more blue than green
  EXPECT_GT(cheek[0], cheek[1]);
  const std::uint8_t* edge = pixel(8, 0);  // the rim is partly covered
  EXPECT_GT(edge[3], 0);
  EXPECT_LT(edge[3], 255);
}

TEST(AppConfig, context_declares_the_pet_window_alone) {
  const AppConfig config = generated_context({});
  EXPECT_EQ(config.identity.identifier, "com.corvane.desktop");
  // Stops the test before windows[0] is read from an empty list.
  ASSERT_EQ(config.windows.size(), 1u);
  EXPECT_EQ(config.windows[0].label, "pet");
  EXPECT_EQ(config.windows[0].page, "index.html");
  EXPECT_EQ(config.package.version, (SemanticVersion{0, 6, 3}));
  EXPECT_EQ(config.updater.install_mode, "passive");
  EXPECT_TRUE(config.updater.endpoints.empty());  // a deployment value, not given in this build
}

}  // namespace
}  // namespace ombrel::config
