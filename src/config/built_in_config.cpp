/*
 * Assembles the constant configuration the program starts from. generated_context joins the
 * identity strings, the pet window's options, the drawn icon and the updater's JSON, and wraps the
 * given file table as an asset source. The two updater values are macros fixed when the program is
 * built, while the icon is computed from circles on first use and then kept. package_info stands
 * apart: generated_context does not call it.
 */
#include "config/built_in_config.h"

#include <cstdlib>
#include <memory>

#include "config/asset_table.h"

#ifndef OMBREL_UPDATER_ENDPOINT
// A value given by the build must be a quoted string literal, because it initialises a string_view
// below.
#define OMBREL_UPDATER_ENDPOINT ""
#endif
#ifndef OMBREL_UPDATER_PUBKEY
#define OMBREL_UPDATER_PUBKEY ""
#endif

namespace ombrel::config {
namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr Rgb kFaceViolet{139, 92, 246};
constexpr Rgb kFeatureInk{46, 16, 101};
constexpr int kSamples = 4;  // per axis: 16 samples per pixel smooth the edge

// Distances in pixels from the icon's top left corner, measured to pixel centres.
bool in_disc(double x, double y, double cx, double cy, double r) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

bool on_feature(double x, double y) {
  const bool eye = in_disc(x, y, 5.3, 6.6, 1.3) || in_disc(x, y, 10.7, 6.6, 1.3);
  // The smile: the lower half of a thin ring under the eyes.
  const bool ring = in_disc(x, y, 8, 9.2, 3.0) && !in_disc(x, y, 8, 9.2, 2.0);
  return eye || (ring && y > 10.0);
}

// Counts, for each pixel, how many of its 16 samples fall in the face disc and how many of those
// are also ink. The counts give colour and alpha without a separate smoothing pass. Pixel (0, 0)
// has no sample within 7.5 of the centre (8, 8), so it keeps the buffer's initial zeros.
platform::Icon draw_icon() {
  platform::Icon icon{kIconSize, kIconSize, std::vector<unsigned char>(kIconSize * kIconSize * 4, 0)};
  for (std::uint32_t py = 0; py < kIconSize; ++py) {
    for (std::uint32_t px = 0; px < kIconSize; ++px) {
      int face = 0, feature = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
          if (!in_disc(x, y, 8, 8, 7.5)) continue;
          ++face;
          if (on_feature(x, y)) ++feature;
        }
      }
      if (face == 0) continue;  // transparent ground: all four channels zero
      unsigned char* out = &icon.rgba[(py * kIconSize + px) * 4];
      // Straight alpha: the colour is the mix of the covered samples alone.
      const auto mix = [&](std::uint8_t face_c, std::uint8_t ink_c) {
        // Needs face > 0, which the skip above ensures. With 16 face samples of which 4 are ink,
        // red is (139 * 12 + 46 * 4) / 16 = 115, truncated.
        return static_cast<unsigned char>((face_c * (face - feature) + ink_c * feature) / face);
      };
      out[0] = mix(kFaceViolet.r, kFeatureInk.r);
      out[1] = mix(kFaceViolet.g, kFeatureInk.g);
      out[2] = mix(kFaceViolet.b, kFeatureInk.b);
      // Coverage becomes alpha: 16 samples give 255, 8 give 127.
      out[3] = static_cast<unsigned char>(face * 255 / (kSamples * kSamples));
    }
  }
  return icon;
}

}  // namespace

platform::WindowOptions pet_window_options() {
  platform::WindowOptions pet;
  pet.label = "pet";
  pet.page = "index.html";
  pet.title = "Pet";
  pet.inner_size = {360, 250};
  pet.position = std::nullopt;
  pet.centred = false;
  pet.visible = true;
  pet.focus = true;
  pet.resizable = false;
  pet.maximizable = false;
  pet.minimizable = false;
  pet.closable = true;
  pet.transparent = true;
  pet.decorations = false;
  pet.shadow = false;
  pet.always_on_top = true;
  pet.skip_taskbar = true;
  return pet;
}

const platform::Icon& default_window_icon() {
  // Drawn once, even when several threads ask first at the same time; the returned reference stays
  // valid.
  static const platform::Icon icon = draw_icon();
  return icon;
}

UpdaterSettings updater_settings() {
  UpdaterSettings settings;
  if (const std::string_view endpoint = OMBREL_UPDATER_ENDPOINT; !endpoint.empty())
    settings.endpoints.emplace_back(endpoint);
  settings.pubkey = OMBREL_UPDATER_PUBKEY;
  settings.install_mode = "passive";
  return settings;
}

nlohmann::json updater_plugin_settings(const UpdaterSettings& settings) {
  return {{"endpoints", settings.endpoints},
          {"pubkey", settings.pubkey},
          {"windows", {{"installMode", settings.install_mode}}}};
}

PackageInfo package_info() {
  // The tests hold kIdentity to a valid version; a failure here would be a broken build.
  auto version = platform::SemanticVersion::parse(kIdentity.version);
  if (!version) std::abort();
  return {kIdentity.product_name, std::move(version).value(), {}, "Ombrel, a desktop pet companion",
          "ombrel"};
}

platform::AppConfig generated_context(std::span<const EmbeddedFile> assets) {
  platform::AppConfig config;
  config.product_name = kIdentity.product_name;
  config.version = kIdentity.version;
  config.identifier = kIdentity.identifier;
  config.windows = {pet_window_options()};
  config.default_icon = default_window_icon();
  // EmbeddedAssets keeps the span and not the entries, so the table must outlive each holder of
  // this pointer.
  config.assets = std::make_shared<EmbeddedAssets>(assets);
  config.plugins["updater"] = updater_plugin_settings(updater_settings());
  return config;
}

}  // namespace ombrel::config
