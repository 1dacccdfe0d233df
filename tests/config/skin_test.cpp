/*
 * Tests skin loading, draft saving and model loading against real folders on disk. Each case
 * builds a temporary per-user folder, calls one of the config functions on it and compares the
 * answer as a single text, so success and failure fit in the same table. The usual path is
 * skin.json, which names an id; a built-in id is answered directly, and another id leads to a
 * folder under skins, whose manifest or first .riv entry picks the file to send. Many cases plant
 * symbolic links, to pin that links are followed only while they stay inside the folder they start
 * from.
 */
#include "config/skin.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "base/base64.h"
#include "base/kept_aside.h"
#include "base/temp_folder.h"

namespace ombrel::config {
namespace {
namespace fs = std::filesystem;
using testing::TempFolder;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An answer as one comparable text: the compact JSON, or "error: " and the error text.
template <class T>
std::string answer_text(const Result<T>& r) {
  if (!r.ok()) return "error: " + r.message();
  // Decided at compile time because std::string has no dump(); a plain if would not compile for
  // Result<std::string>.
  if constexpr (std::is_same_v<T, std::string>) {
    return *r;
  } else {
    // dump() writes object keys in sorted order, so expected texts must list their keys
    // alphabetically whatever the order in the input.
    return r->dump();
  }
}

// Builds the expected answer for a folder skin. manifest_json is pasted in unchanged, so it must
// already be compact with sorted keys, and id must need no JSON escaping.
std::string folder_answer(const char* manifest_json, std::string_view riv, const char* id) {
  return R"({"manifest":)" + std::string(manifest_json) + R"(,"riv_base64":")" + base64_encode(riv) +
         R"(","skin_id":")" + id + R"("})";
}

constexpr const char* kDogLayout = "{\n  \"selected\": \"dog\"\n}";

TEST(SkinConfig, file_is_three_lines_of_pretty_json_without_a_final_line_feed) {
  // Compared byte for byte: two spaces of indent and no line feed after the closing brace.
  EXPECT_EQ(save_skin_config("dog"), kDogLayout);
  // Non-ASCII text stays as UTF-8, while quotes and backslashes are escaped.
  EXPECT_EQ(save_skin_config("小狗 \"x\"\\"), "{\n  \"selected\": \"小狗 \\\"x\\\"\\\\\"\n}");
}

TEST(SkinConfig, skin_json_picks_the_builtin_skin_rewrites_the_old_names_and_keeps_rejected_files_aside) {
  // What must have become of skin.json after the load: unchanged, replaced by the dog layout, or
  // moved aside as rejected. A selection that is well formed but names no skin, such as "Dog", is
  // an error and still leaves the file unchanged.
  enum class After { kept, rewritten_to_dog, kept_aside };
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no skin.json
    std::string answer;
    After after;
  } const cases[] = {
      {"missing file", std::nullopt, R"({"builtin":"dog"})", After::kept},
      {"dog", R"({"selected":"dog"})", R"({"builtin":"dog"})", After::kept},
      {"jelly beside an unknown key", R"({"theme":1,"selected":"jelly"})", R"({"builtin":"jelly"})", After::kept},
      {"dev-penguin", R"({"selected":"dev-penguin"})", R"({"builtin":"dev-penguin"})", After::kept},
      {"empty id", R"({"selected":""})", R"({"builtin":"dog"})", After::rewritten_to_dog},
      {"default", R"({"selected":"default"})", R"({"builtin":"dog"})", After::rewritten_to_dog},
      {"penguin", "{\n  \"selected\": \"penguin\"\n}", R"({"builtin":"dog"})", After::rewritten_to_dog},
      {"null id", R"({"selected":null})", R"({"builtin":"dog"})", After::kept_aside},
      {"number id", R"({"selected":7})", R"({"builtin":"dog"})", After::kept_aside},
      {"no selected", R"({"chosen":"jelly"})", R"({"builtin":"dog"})", After::kept_aside},
      {"repeated key", R"({"selected":"jelly","selected":"jelly"})", R"({"builtin":"dog"})", After::kept_aside},
      {"trailing text", R"({"selected":"jelly"} x)", R"({"builtin":"dog"})", After::kept_aside},
      {"not an object", R"(["jelly"])", R"({"builtin":"dog"})", After::kept_aside},
      {"empty file", "", R"({"builtin":"dog"})", After::kept_aside},
      {"case differs from a builtin id", R"({"selected":"Dog"})", "error: 皮肤文件夹不存在", After::kept},
  };
  // A fixed time, given both to load_skin and to the helper that looks for the kept-aside file, so
  // that both work from the same moment.
  constexpr std::uint64_t kNow = 1'700'000'000;
  for (const auto& c : cases) {
    // A fresh folder per case, so that a rewritten or kept-aside file cannot reach the next one.
    TempFolder app;
    if (c.file) app.write("skin.json", *c.file);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(answer_text(load_skin(app.path(), kNow)), c.answer) << c.name;
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Only a rejected file may cause output on stderr; rewriting an old name has to stay silent.
    EXPECT_EQ(said.empty(), c.after != After::kept_aside) << c.name << ": " << said;
    if (!c.file) {
      // Falling back to the dog must not create a settings file.
      EXPECT_FALSE(fs::exists(app.path() / "skin.json")) << c.name;
    } else if (c.after == After::rewritten_to_dog) {
      EXPECT_EQ(read_file(app.path() / "skin.json"), kDogLayout) << c.name;
    } else {
      SCOPED_TRACE(c.name);
      // Covers both remaining outcomes: the last argument says whether the file should have been
      // set aside or left with its original text.
      ombrel::testing::expect_kept_aside_when_rejected(app.path() / "skin.json", kNow, *c.file,
                                                       c.after == After::kept_aside);
    }
  }
}

TEST(SkinConfig, builtin_ids_win_over_folders_of_the_same_name) {
  TempFolder app;
  // Each folder holds a usable pet.riv, so a lookup that tried folders first would succeed and
  // answer with riv_base64 instead of a builtin id.
  for (const char* id : {"dog", "jelly", "dev-penguin", "default", "penguin"}) app.write(fs::path("skins") / id / "pet.riv", "R");
  app.write("skin.json", R"({"selected":"jelly"})");
  EXPECT_EQ(answer_text(load_skin(app.path(), 1)), R"({"builtin":"jelly"})");
  // The old name still turns into the dog, even with a folder called penguin beside it.
  app.write("skin.json", R"({"selected":"penguin"})");
  EXPECT_EQ(answer_text(load_skin(app.path(), 1)), R"({"builtin":"dog"})");
}

TEST(SkinConfig, unresolved_per_user_folder_fails_load_skin_with_its_text_and_gives_no_model) {
  // Stands for a per-user folder that could not be found. Each function treats it in its own way:
  // load_skin passes the text on, load_model reports no model, and a draft gets the ordinary
  // missing-folder error.
  const Result<fs::path> broken = make_error("no home folder");
  EXPECT_EQ(answer_text(load_skin(broken, 1)), "error: no home folder");
  EXPECT_EQ(answer_text(load_model(broken)), "null");
  EXPECT_EQ(answer_text(save_skin_draft(broken, "mine", nullptr)), "error: 皮肤文件夹不存在");
  EXPECT_FALSE(skin_dir(broken, "mine"));
}

TEST(SkinDir, names_only_an_existing_folder_directly_inside_skins) {
  TempFolder app;
  for (const char* id : {"mine", "a..b", "Dog"}) app.make_folder(fs::path("skins") / id);
  // The inner folder exists, so "nested/inner" is refused for its slash and not because nothing is
  // there.
  app.make_folder("skins/nested/inner");
  app.write("skins/plain-file", "x");
  app.make_folder("elsewhere");
  // Its target is a real folder, but outside skins, so the lookup must look at where a link leads
  // and not only at its name.
  fs::create_symlink(app.path() / "elsewhere", app.path() / "skins" / "link-out");
  // The relative target is resolved from the folder that holds the link, so this one leads to
  // skins/mine and stays inside.
  fs::create_symlink("mine", app.path() / "skins" / "link-in");

  struct Case {
    // std::string and not const char*, because one id holds a NUL byte: built with length 6 it is
    // "mine", NUL, "x", where a C string would end at "mine" and match the real folder.
    std::string id;
    bool found;
  } const cases[] = {
      {"mine", true},     {"Dog", true},       {"link-in", true},
      {"a..b", false},    // two dots anywhere, even inside a name
      {"..", false},      {".", false},        {"", false},
      {"nested/inner", false}, {"/etc", false}, {std::string("mine\0x", 6), false},
      {"missing", false}, {"plain-file", false}, {"link-out", false},
  };
  for (const auto& c : cases) {
    const auto dir = skin_dir(app.path(), c.id);
    EXPECT_EQ(dir.has_value(), c.found) << c.id;
    if (dir) {
      // The path keeps the name that was asked for: "link-in" gives skins/link-in, not the
      // skins/mine it leads to.
      EXPECT_EQ(*dir, app.path() / "skins" / c.id);
    }
  }
  EXPECT_FALSE(fs::exists(app.path() / "skins" / "missing"));  // nothing is created
}

// One skin folder "mine" selected in skin.json, set up by each case.
struct FolderCase {
  const char* name;
  // Runs after skin.json and the empty folder skins/mine are in place, so it only adds what the
  // case is about.
  std::function<void(const TempFolder&)> setup;
  // A final '*' makes the text before it a prefix to match; without it the whole answer must be
  // equal. It must not be empty, as its last character is read.
  std::string answer;
};

void run_folder_cases(const std::vector<FolderCase>& cases) {
  for (const auto& c : cases) {
    TempFolder app;
    app.write("skin.json", R"({"selected":"mine"})");
    // The folder always exists, so an error comes from its contents and not from the lookup of the
    // id.
    app.make_folder("skins/mine");
    c.setup(app);
    const std::string got = answer_text(load_skin(app.path(), 1));
    if (c.answer.back() == '*') {  // a prefix: the system's description follows
      // Both sides are cut to the length before the '*', so for "error: 读取 riv 失败：*" the system's
      // own wording after the colon is ignored.
      EXPECT_EQ(got.substr(0, c.answer.size() - 1), c.answer.substr(0, c.answer.size() - 1)) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.answer) << c.name;
    }
  }
}

TEST(SkinFolder, manifest_names_the_rive_file_inside_the_folder) {
  run_folder_cases({
      {"rive.file named",
       [](const TempFolder& a) {
         // "rive" precedes "name" here but follows it in the expected answer, since the manifest
         // is parsed and written again with sorted keys.
         a.write("skins/mine/manifest.json", R"({"rive":{"file":"body.riv","artboard":"Pet"},"name":"小猫"})");
         // The length of 6 keeps the NUL and the 0xff byte, which shows that the file is carried
         // as raw bytes and not as text.
         a.write("skins/mine/body.riv", std::string("RIVE\0\xff", 6));
         // A decoy: a named file must win over the default pet.riv.
         a.write("skins/mine/pet.riv", "other");
       },
       folder_answer(R"({"name":"小猫","rive":{"artboard":"Pet","file":"body.riv"}})", std::string("RIVE\0\xff", 6), "mine")},
      {"no rive.file: pet.riv",
       [](const TempFolder& a) {
         a.write("skins/mine/manifest.json", R"({"states":["idle"]})");
         a.write("skins/mine/pet.riv", "P");
         // a.riv sorts before pet.riv, so this fails if a folder with a manifest is searched for
         // its first .riv entry.
         a.write("skins/mine/a.riv", "A");
       },
       folder_answer(R"({"states":["idle"]})", "P", "mine")},
      {"rive.file not a text: pet.riv",
       [](const TempFolder& a) {
         a.write("skins/mine/manifest.json", R"({"rive":{"file":3}})");
         a.write("skins/mine/pet.riv", "P");
       },
       folder_answer(R"({"rive":{"file":3}})", "P", "mine")},
      {"manifest null: pet.riv, not the first .riv",
       [](const TempFolder& a) {
         // A manifest holding null answers the same "null" as a missing manifest, but it still
         // counts as present: pet.riv is chosen here, where a folder without a manifest would give
         // a.riv.
         a.write("skins/mine/manifest.json", "null");
         a.write("skins/mine/a.riv", "A");
         a.write("skins/mine/pet.riv", "P");
       },
       folder_answer("null", "P", "mine")},
      {"no rive.file and no pet.riv",
       [](const TempFolder& a) { a.write("skins/mine/manifest.json", "{}"); },
       "error: 读取 pet.riv 失败：*"},
      {"invalid JSON",
       [](const TempFolder& a) { a.write("skins/mine/manifest.json", R"({"rive":)"); },
       "error: manifest 不是合法 JSON：*"},
      {"manifest unreadable",
       [](const TempFolder& a) { a.make_folder("skins/mine/manifest.json"); },
       "error: 读取皮肤 manifest 失败：*"},
      {"traversal refused",
       [](const TempFolder& a) {
         a.write("skins/mine/manifest.json", R"({"rive":{"file":"../secret.riv"}})");
         // The file really exists at that place, so the error can only come from refusing the
         // name.
         a.write("skins/secret.riv", "S");
       },
       "error: 读取 ../secret.riv 失败：*"},
      {"absolute name refused",
       [](const TempFolder& a) {
         // The temporary path differs on each run, so the expected text stops right after the
         // leading slash.
         a.write("outside.riv", "S");
         a.write("skins/mine/manifest.json",
                 R"({"rive":{"file":")" + (a.path() / "outside.riv").string() + R"("}})");
       },
       "error: 读取 /*"},
      {"empty name refused",
       [](const TempFolder& a) { a.write("skins/mine/manifest.json", R"({"rive":{"file":""}})"); },
       "error: 读取  失败：*"},
      {"link out of the folder refused",
       [](const TempFolder& a) {
         a.write("secret.txt", "S");
         a.write("skins/mine/manifest.json", R"({"rive":{"file":"pet.riv"}})");
         // The name itself is plain; only the link's target lies outside the skin folder.
         fs::create_symlink(a.path() / "secret.txt", a.path() / "skins/mine/pet.riv");
       },
       "error: 读取 pet.riv 失败：*"},
      {"link inside the folder followed",
       [](const TempFolder& a) {
         a.write("skins/mine/manifest.json", "{}");
         a.write("skins/mine/real.riv", "R");
         // A relative target, resolved from the skin folder, so the link stays inside and its
         // bytes are answered.
         fs::create_symlink("real.riv", a.path() / "skins/mine/pet.riv");
       },
       folder_answer("{}", "R", "mine")},
      {"a manifest linked out of the folder is refused",
       [](const TempFolder& a) {
         // The manifest is sent back in the answer, so reading this one would hand the page the
         // contents of a file outside the skin.
         a.write("secret.json", R"({"rive":{"file":"pet.riv"},"token":"S"})");
         a.write("skins/mine/pet.riv", "P");
         fs::create_symlink(a.path() / "secret.json", a.path() / "skins/mine/manifest.json");
       },
       "error: 读取皮肤 manifest 失败：*"},
      {"a manifest linked inside the folder is followed",
       [](const TempFolder& a) {
         a.write("skins/mine/real.json", "{}");
         a.write("skins/mine/pet.riv", "P");
         fs::create_symlink("real.json", a.path() / "skins/mine/manifest.json");
       },
       folder_answer("{}", "P", "mine")},
      {"a FIFO is refused, not waited on",
       [](const TempFolder& a) {
         a.write("skins/mine/manifest.json", "{}");
         // Opening a FIFO for reading normally blocks until something opens it for writing.
         // Nothing does here, so a plain open would hang the test instead of failing it.
         ASSERT_EQ(mkfifo((a.path() / "skins/mine/pet.riv").c_str(), 0600), 0);
       },
       "error: 读取 pet.riv 失败：*"},
  });
}

TEST(SkinFolder, without_manifest_the_first_riv_entry_in_any_letter_case_is_taken) {
  // Without a manifest the answer's manifest is null. The extension must be exactly riv in any
  // letter case and follow a name: "Pet.Riv" counts, ".riv", "pet.rive" and "pet.riv2" do not.
  run_folder_cases({
      {"text file and .Riv file",
       [](const TempFolder& a) {
         a.write("skins/mine/notes.txt", "n");
         a.write("skins/mine/Pet.Riv", "R");
       },
       folder_answer("null", "R", "mine")},
      {"first in byte order",
       [](const TempFolder& a) {
         // Written before a.RIV, so an answer that followed creation order would give "B".
         a.write("skins/mine/b.riv", "B");
         a.write("skins/mine/a.RIV", "A");
       },
       folder_answer("null", "A", "mine")},
      {"only a file named .riv",
       [](const TempFolder& a) { a.write("skins/mine/.riv", "R"); },
       "error: 文件夹里没有 .riv 文件"},
      {"rive and riv2 are other extensions",
       [](const TempFolder& a) {
         a.write("skins/mine/pet.rive", "R");
         a.write("skins/mine/pet.riv2", "R");
       },
       "error: 文件夹里没有 .riv 文件"},
      {"empty folder", [](const TempFolder&) {}, "error: 文件夹里没有 .riv 文件"},
      {"a folder named .riv is taken and fails to read",
       [](const TempFolder& a) { a.make_folder("skins/mine/inner.riv"); },
       "error: 读取 riv 失败：*"},
      {"a link out of the folder is refused",
       [](const TempFolder& a) {
         // The chosen entry is a link to an existing file outside, so it ends in a read error and
         // not in "no .riv file".
         a.write("secret.txt", "S");
         fs::create_symlink(a.path() / "secret.txt", a.path() / "skins/mine/pet.riv");
       },
       "error: 读取 riv 失败：*"},
  });
}

TEST(SkinDir, a_skins_folder_linked_out_of_the_per_user_folder_holds_no_skin) {
  // The per-user folder is the subfolder app here, which leaves room beside it for a target that
  // lies outside.
  TempFolder tmp;
  tmp.write("elsewhere/mine/pet.riv", "S");
  tmp.write("app/skin.json", R"({"selected":"mine"})");
  fs::create_symlink(tmp.path() / "elsewhere", tmp.path() / "app/skins");
  // skins/mine/pet.riv can be reached through the link, so a mere existence check would accept it.
  EXPECT_FALSE(skin_dir(tmp.path() / "app", "mine"));
  EXPECT_EQ(answer_text(load_skin(tmp.path() / "app", 1)), "error: 皮肤文件夹不存在");
  EXPECT_EQ(answer_text(save_skin_draft(tmp.path() / "app", "mine", nullptr)), "error: 皮肤文件夹不存在");
  // The refused draft must leave nothing behind at the link's target.
  EXPECT_FALSE(fs::exists(tmp.path() / "elsewhere/mine/draft-manifest.json"));
}

TEST(SkinModel, answers_the_model_file_or_null) {
  TempFolder app;
  EXPECT_EQ(answer_text(load_model(app.path())), "null");
  // The length is given because the bytes hold NULs; a C string would stop after the 0x02.
  const std::string glb("glTF\x02\0\0\0", 8);
  app.write("models/pibbo.glb", glb);
  EXPECT_EQ(answer_text(load_model(app.path())), R"({"glb_base64":")" + base64_encode(glb) + R"("})");

  TempFolder other;
  // A folder where the model file should be: something is there but cannot be read, which is an
  // error, unlike the null for nothing at all.
  other.make_folder("models/pibbo.glb");
  EXPECT_EQ(answer_text(load_model(other.path())).rfind("error: 读取模型失败：", 0), 0u);
}

TEST(SkinModel, follows_links_only_while_they_stay_inside_the_folder) {
  const std::string glb("glTF\x02\0\0\0", 8);
  const std::string model_answer = R"({"glb_base64":")" + base64_encode(glb) + R"("})";
  struct Case {
    const char* name;
    // These lambdas capture glb by reference, which holds because they run before this test
    // returns.
    std::function<void(const TempFolder&)> setup;  // the per-user folder is tmp / "app"
    std::string answer;
  } const cases[] = {
      {"the model linked to a file outside",
       [&](const TempFolder& t) {
         t.write("secret", "S");
         t.make_folder("app/models");
         fs::create_symlink(t.path() / "secret", t.path() / "app/models/pibbo.glb");
       },
       "error: 读取模型失败：*"},
      {"the models folder linked outside",
       [&](const TempFolder& t) {
         t.write("elsewhere/pibbo.glb", "S");
         fs::create_symlink(t.path() / "elsewhere", t.path() / "app/models");
       },
       "error: 读取模型失败：*"},
      {"the models folder linked outside, without a model there",
       [&](const TempFolder& t) {
         t.make_folder("elsewhere");
         // Nothing is at the model's path even through the link, so the answer is "no model" and
         // not a refusal.
         fs::create_symlink(t.path() / "elsewhere", t.path() / "app/models");
       },
       "null"},
      {"a dangling link is no model",
       [&](const TempFolder& t) {
         t.make_folder("app/models");
         // The link exists but its target does not, which counts the same as a missing file.
         fs::create_symlink("gone.glb", t.path() / "app/models/pibbo.glb");
       },
       "null"},
      {"the model linked inside its folder",
       [&](const TempFolder& t) {
         t.write("app/models/v2.glb", glb);
         fs::create_symlink("v2.glb", t.path() / "app/models/pibbo.glb");
       },
       model_answer},
      {"the models folder linked inside the per-user folder",
       [&](const TempFolder& t) {
         t.write("app/kept/pibbo.glb", glb);
         // The link leaves the usual models path but ends in app/kept, still below the per-user
         // folder, so it is followed.
         fs::create_symlink("kept", t.path() / "app/models");
       },
       model_answer},
  };
  for (const auto& c : cases) {
    TempFolder tmp;
    // Must come before setup, which may create links directly inside app.
    tmp.make_folder("app");
    c.setup(tmp);
    const std::string got = answer_text(load_model(tmp.path() / "app"));
    if (c.answer.back() == '*') {
      EXPECT_EQ(got.rfind(c.answer.substr(0, c.answer.size() - 1), 0), 0u) << c.name << ": " << got;
      // A refused model must not leak the outside file through its error text; "S" would appear as
      // "Uw==".
      EXPECT_EQ(got.find(base64_encode("S")), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(got, c.answer) << c.name;
    }
  }
}

TEST(SkinDraft, writes_pretty_sorted_json_byte_for_byte_and_replaces_the_last_one) {
  TempFolder app;
  app.make_folder("skins/mine");
  // Keys are given out of order on purpose. The file must hold them sorted by bytes, so "artboard"
  // precedes "states" and "名", whose UTF-8 form starts above ASCII, comes last.
  const auto first = nlohmann::json::parse(R"({"states":{"idle":"Idle","happy":null},"artboard":"Pet","名":[1,2.5,true]})");
  const Result<std::string> path = save_skin_draft(app.path(), "mine", first);
  ASSERT_TRUE(path.ok()) << path.message();
  EXPECT_EQ(*path, (app.path() / "skins/mine/draft-manifest.json").string());
  EXPECT_EQ(read_file(*path),
            "{\n  \"artboard\": \"Pet\",\n  \"states\": {\n    \"happy\": null,\n    \"idle\": \"Idle\"\n  },\n"
            "  \"名\": [\n    1,\n    2.5,\n    true\n  ]\n}");

  // Far shorter than the first draft, so leftover bytes would show if the old file were written
  // over without being cut.
  ASSERT_TRUE(save_skin_draft(app.path(), "mine", nlohmann::json::array()).ok());
  EXPECT_EQ(read_file(*path), "[]");
  // The literal becomes a JSON string, which is why the file holds the quotes as well. A draft can
  // be any JSON value, not just an object.
  ASSERT_TRUE(save_skin_draft(app.path(), "mine", "text").ok());
  EXPECT_EQ(read_file(*path), "\"text\"");
}

TEST(SkinDraft, needs_an_existing_skin_folder) {
  TempFolder app;
  app.make_folder("skins/a..b");
  // Each id fails for its own reason: "dog" is built in and has no folder, "missing" does not
  // exist, "../skins" would lead back to a real folder, "a..b" has a folder but a refused name,
  // and the empty id would name skins itself.
  for (const char* id : {"dog", "missing", "../skins", "a..b", ""})
    EXPECT_EQ(answer_text(save_skin_draft(app.path(), id, nlohmann::json::object())), "error: 皮肤文件夹不存在") << id;
  // Saving must not create the folder it could not find.
  EXPECT_FALSE(fs::exists(app.path() / "skins" / "dog"));
}

}  // namespace
}  // namespace ombrel::config
