/*
 * Compares the embedded file tables with the files on disk they are built from. One test uses a
 * small fixture table, where exact contents and count are known; another walks the program's own
 * table against the web folder and the vendored npm files. Both build a map from URL path to disk
 * path first, then look each URL up in the table and compare bytes. The fixture root and the
 * source root come in as the macros OMBREL_FIXTURE_WEB and OMBREL_SOURCE_DIR.
 */
#include "config/asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrel::config {

// Declared outside the unnamed namespace so that it links to a definition in another source file.
std::span<const EmbeddedFile> fixture_web_files();  // generated for this test from fixtures/web

namespace {
namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged for the comparison. A file that cannot be opened gives an
// empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file under root that is not hidden, by its URL path.
std::map<std::string, fs::path> files_under(const fs::path& root) {
  std::map<std::string, fs::path> files;
  // A missing root gives an empty map; the iterator below would throw on it.
  if (!fs::exists(root)) return files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().front() == '.') {
      // Skipping the entry alone would still descend into a hidden folder and list the files
      // inside it.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // With root "web", the file web/js/main.js gets the key "/js/main.js"; generic_string keeps
    // forward slashes on every platform.
    if (it->is_regular_file()) files["/" + fs::relative(it->path(), root).generic_string()] = it->path();
  }
  return files;
}

// What the scheme handler must send for each kind of file the pages use.
const std::map<std::string, std::string> kExpectedMime = {
    {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},    {".png", "image/png"},
    {".wasm", "application/wasm"},          {".json", "application/json"},
    {".svg", "image/svg+xml"},              {".jpg", "image/jpeg"},
    {".webp", "image/webp"},                {".glb", "model/gltf-binary"},
    {".mp4", "video/mp4"},
};

TEST(AssetTable, mime_type_follows_the_extension_in_any_letter_case) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/vendor/rive/rive.wasm", "application/wasm"},
      {"/assets/ROOM.PNG", "image/png"},
      {"/js/main.js", "text/javascript; charset=utf-8"},
      {"/js.d/readme", "application/octet-stream"},  // the dot is in a folder name
      {"/.png", "application/octet-stream"},         // only an extension, no name
      {"/x.unknown", "application/octet-stream"},
  };
  // Only the last dot after the last slash can start an extension: "/js.d/readme" has none and
  // falls back to application/octet-stream.
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_type_for(path), mime) << path;
}

TEST(AssetTable, generated_table_holds_every_file_byte_for_byte_and_skips_hidden_ones) {
  const auto on_disk = files_under(OMBREL_FIXTURE_WEB);
  const auto table = fixture_web_files();
  // Equal sizes matter because the loop below only proves that each disk file is in the table; a
  // hidden file embedded by mistake would show up here as one entry too many.
  ASSERT_EQ(table.size(), on_disk.size());
  // Guards against a wrong or empty fixture folder, with which the loop would pass without
  // checking anything.
  ASSERT_EQ(on_disk.size(), 3u);
  for (const auto& [url, path] : on_disk) {
    const auto asset = find_asset(table, url);
    ASSERT_TRUE(asset) << url;
    EXPECT_EQ(asset->bytes, read_file(path)) << url;
  }
  EXPECT_FALSE(find_asset(table, "/.hidden"));
  EXPECT_FALSE(find_asset(table, "index.html"));  // keys are absolute paths
  EXPECT_FALSE(find_asset(table, "/index.htm"));
  EXPECT_FALSE(find_asset(table, "/"));

  const EmbeddedAssets assets(table);
  const platform::AssetSource& source = assets;  // as the page scheme sees it
  EXPECT_EQ(source.get("/js/main.js"), read_file(on_disk.at("/js/main.js")));
  EXPECT_EQ(source.content_type("/img/pixel.png"), "image/png");
  // The paths are expected in byte order, not in folder order: "/img" comes before "/index"
  // because 'm' sorts before 'n'.
  EXPECT_EQ(source.paths(), (std::vector<std::string>{"/img/pixel.png", "/index.html", "/js/main.js"}));
}

TEST(AssetTable, serves_every_page_file_and_vendored_file_with_its_mime_type) {
  const fs::path source = OMBREL_SOURCE_DIR;
  // Starts with the program's own pages; the vendored files are added to the same map below, keyed
  // by prefix plus file name.
  std::map<std::string, fs::path> expected = files_under(source / "web");
  // The npm files web/vendor.json lists, each under its URL prefix.
  const auto vendor = nlohmann::json::parse(read_file(source / "web/vendor.json"));
  for (const auto& [prefix, entry] : vendor.items()) {
    if (prefix.front() != '/') continue;  // the note
    for (const auto& file : entry.at("files"))
      expected[prefix + file.get<std::string>()] =
          source / "node_modules" / entry.at("package").get<std::string>() / file.get<std::string>();
  }
  // The pages' import map and the Rive loader name these.
  for (const std::string_view path : {kThreeModulePath, kRiveScriptPath, kRiveWasmPath})
    EXPECT_TRUE(expected.count(std::string(path))) << path;
  // Checks that prefix and file name join without a missing or doubled slash.
  EXPECT_TRUE(expected.count(std::string(kThreeAddonsPrefix) + "loaders/GLTFLoader.js"));

  std::set<std::string> in_table;
  for (const auto& file : embedded_web_files()) in_table.insert(std::string(file.path));
  // One direction only: a disk file absent from the table fails, while a table entry with no known
  // source is tolerated.
  for (const auto& [url, path] : expected) EXPECT_TRUE(in_table.count(url)) << url << " is not embedded";

  for (const auto& url : in_table) {
    const auto asset = find_asset(url);
    ASSERT_TRUE(asset) << url;
    // The map's keys are lower case, so an embedded file with an upper-case extension would fail
    // on the next line.
    const auto mime = kExpectedMime.find(fs::path(url).extension().string());
    ASSERT_NE(mime, kExpectedMime.end()) << url << " has a kind of file the scheme handler does not know";
    EXPECT_EQ(asset->mime_type, mime->second) << url;
    if (const auto it = expected.find(url); it != expected.end()) {
      // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a mismatch from printing whole binary
      // files.
      EXPECT_TRUE(asset->bytes == read_file(it->second)) << url << " differs from " << it->second;
    }
  }
}

}  // namespace
}  // namespace ombrel::config
