/*
 * Carries an update from configuration to restart. updater_settings_from reads the settings,
 * Updater::create refuses unusable ones, check asks the endpoints for a newer version, and
 * download_and_install takes the Update that check returned. Both of these are const and keep
 * their working data in locals, so the calls share just the options, version and key fixed at
 * creation.
 */
#include "system/update/updater.h"

#include <cstdio>
#include <cstdlib>

#include "system/http_get.h"
#include "system/update/program_install.h"
#include "system/zip_unpack.h"

namespace ombrel::platform {
namespace {

constexpr std::size_t kMaxManifestBytes = 1 << 20;
// A whole installed program folder, held in memory until its signature has been checked.
constexpr std::size_t kMaxPackageBytes = std::size_t{512} << 20;

bool success_status(long status) { return status >= 200 && status <= 299; }

Result<UpdateManifest> fetch_manifest(const std::string& endpoint) {
  const auto response = OMBREL_TRY(http_get(endpoint, {.accept = "application/json", .max_body_bytes = kMaxManifestBytes}));
  if (!success_status(response.status)) return make_error(kInvalidManifestText);
  return UpdateManifest::parse(response.body);
}

}  // namespace

UpdaterSettings updater_settings_from(const nlohmann::json& plugins) {
  UpdaterSettings settings;
  const auto updater = plugins.find("updater");
  // On a value that is not an object, find returns end, so the lookup above can come before this
  // test.
  if (!plugins.is_object() || updater == plugins.end() || !updater->is_object()) return settings;
  if (const auto endpoints = updater->find("endpoints"); endpoints != updater->end() && endpoints->is_array())
    for (const auto& endpoint : *endpoints)
      if (endpoint.is_string() && !endpoint.get_ref<const std::string&>().empty())
        settings.endpoints.push_back(endpoint.get<std::string>());
  if (const auto pubkey = updater->find("pubkey"); pubkey != updater->end() && pubkey->is_string())
    settings.pubkey = pubkey->get<std::string>();
  return settings;
}

Result<Updater> Updater::create(UpdaterOptions options) {
  if (options.settings.endpoints.empty()) return make_error(kNoUpdateAddressText);
  if (options.settings.pubkey.empty()) return make_error("Updater does not have a public key set.");
  auto current = OMBREL_TRY(SemanticVersion::parse(options.current_version));
  auto key = OMBREL_TRY(MinisignPublicKey::parse_base64(options.settings.pubkey));
  // download_and_install calls exit without testing it, so it must be filled in here.
  if (!options.exit) options.exit = &exit_process_now;
  return Updater(std::move(options), std::move(current), key);
}

// The first endpoint with a usable manifest decides, even if it offers nothing newer; later ones
// are asked only after a failed fetch or parse. A missing package for this platform also ends the
// search.
Result<std::optional<Update>> Updater::check() const {
  std::optional<Error> last_error;
  for (const auto& endpoint : options_.settings.endpoints) {
    auto manifest = fetch_manifest(endpoint);
    if (!manifest) {
      last_error = std::move(manifest).error();
      continue;
    }
    if (!(manifest->version > current_)) return std::optional<Update>();
    auto package = OMBREL_TRY(package_for(*manifest, kUpdatePlatform));
    return std::optional<Update>(
        Update{std::move(manifest->version), std::move(manifest->notes), std::move(manifest->pub_date), std::move(package)});
  }
  // create refuses an empty endpoint list, and a pass that does not return stores an error, so
  // last_error holds a value here.
  return *std::move(last_error);
}

Status Updater::download_and_install(const Update& update) const {
  std::filesystem::path program = options_.program;
  if (program.empty()) program = OMBREL_TRY(running_program_path());
  // Done before the download, so a copy that cannot be updated fails without fetching up to 512
  // MiB.
  const auto installed = OMBREL_TRY(find_installed_program(program));

  const auto response = OMBREL_TRY(
      http_get(update.package.url, {.accept = "application/octet-stream", .max_body_bytes = kMaxPackageBytes}));
  if (!success_status(response.status))
    return make_error("Download request failed with status: " + http_status_text(response.status));
  // The signature covers the bytes exactly as downloaded, and it must hold before the zip code
  // looks at them.
  OMBREL_TRY(minisign_verify_base64(key_, update.package.signature, response.body));
  if (!looks_like_zip(response.body)) return make_error("invalid updater binary format");

  OMBREL_TRY(replace_and_start(installed, response.body, options_.args));
  // Runs once the new program has started. A failed replacement returns earlier, so this process
  // goes on without its clean-up having run.
  if (options_.before_exit) options_.before_exit();
  options_.exit(0);
  return {};
}

}  // namespace ombrel::platform
