/*
 * Checks how one line of input becomes one of four results: a command request, a menu click, a
 * blank line or a refusal that already carries its reply. Each test feeds read_request_line a raw
 * line and asks the returned variant which result it holds. The last test covers the text of an
 * error reply itself.
 */
#include "shell/headless/request_line.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::shell {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// Puts the draft two levels down, inside the request object and its args, so a draft nested
// kMaxJsonDepth deep makes a line two levels deeper than that and must still be accepted.
std::string draft_line(const std::string& draft) {
  return R"({"id":3,"cmd":"save_skin_draft","args":{"skinId":"mine","draft":)" + draft + "}}";
}

TEST(RequestLine, reads_commands_with_their_defaults) {
  struct Case { std::string line; std::string id, cmd, args, window; };
  const Case cases[] = {
      {R"({"cmd":"get_state"})", "null", "get_state", "{}", "pet"},
      {R"({"id":"a","cmd":"toggle_pet","args":{"x":[1]},"window":"settings"})", "\"a\"", "toggle_pet",
       R"({"x":[1]})", "settings"},
      {R"({"id":1,"id":2,"cmd":"get_state"})", "2", "get_state", "{}", "pet"},  // the later key wins
      {draft_line(nested(kMaxJsonDepth)), "3", "save_skin_draft",
       R"({"draft":)" + nested(kMaxJsonDepth) + R"(,"skinId":"mine"})", "pet"},
  };
  for (const auto& c : cases) {
    RequestLine read = read_request_line(c.line);
    auto* request = std::get_if<CommandRequest>(&read);
    ASSERT_NE(request, nullptr) << c.line;
    // Compared as JSON text, so a string id keeps its quotes and a missing one reads null. Keys
    // come out sorted, which is why "draft" precedes "skinId" in the expected args.
    EXPECT_EQ(request->id.dump(), c.id);
    EXPECT_EQ(request->cmd, c.cmd);
    EXPECT_EQ(request->args.dump(), c.args);
    EXPECT_EQ(request->window, c.window);
  }
}

TEST(RequestLine, answers_bad_lines_at_once) {
  const std::string bad_line = R"({"id":null,"ok":false,"error":"a request is one JSON object per line"})";
  // The id is null even for a line that carries "id":3, as a line nested too deep is refused
  // before its id is used.
  const std::string deep_line = R"({"id":null,"ok":false,"error":"a request nests deeper than 130 levels"})";
  struct Case { std::string line; std::string reply; };
  const Case cases[] = {
      {"not json", bad_line},
      {"[1]", bad_line},
      {"{\"cmd\":\"caf\xE9\"}", bad_line},
      {R"({"cmd":"get_state"} {})", bad_line},
      {draft_line(nested(kMaxJsonDepth + 1)), deep_line},
      {draft_line(nested(200'000)), deep_line},
      {nested(200'000), deep_line},
      {R"({"cmd":"x","args":")" + std::string(200, '[') + R"("} x)", bad_line},  // brackets in a string
      {R"({"id":7})", R"({"id":7,"ok":false,"error":"a request needs \"cmd\", a command name"})"},
      {R"({"id":7,"cmd":"get_state","window":1})", R"({"id":7,"ok":false,"error":"\"window\" is a window label"})"},
      {R"({"menu":5})", R"({"menu":5,"ok":false,"error":"a menu item id is a string"})"},
  };
  for (const auto& c : cases) {
    RequestLine read = read_request_line(c.line);
    auto* refused = std::get_if<RefusedLine>(&read);
    // Some lines are 400,000 brackets long, so the failure message shows the first 80 characters.
    ASSERT_NE(refused, nullptr) << c.line.substr(0, 80);
    EXPECT_EQ(refused->reply, c.reply) << c.line.substr(0, 80);
  }
}

TEST(RequestLine, tells_menu_clicks_and_blank_lines) {
  // With both keys present "menu" decides, and "cmd" is ignored.
  RequestLine menu = read_request_line(R"({"menu":"quit","cmd":"get_state"})");
  ASSERT_TRUE(std::holds_alternative<MenuClick>(menu));
  EXPECT_EQ(std::get<MenuClick>(menu).item_id, "quit");
  for (const char* blank : {"", "  \t", "\r"}) EXPECT_TRUE(std::holds_alternative<BlankLine>(read_request_line(blank)));
}

TEST(RequestLine, error_lines_are_valid_utf8) {
  // Each stray byte becomes one U+FFFD, in the id as well as in the message; dumping such a string
  // strictly would throw.
  EXPECT_EQ(error_line(nlohmann::json("caf\xE9"), "bad \xFF"), "{\"id\":\"caf\uFFFD\",\"ok\":false,\"error\":\"bad \uFFFD\"}");
}

}  // namespace
}  // namespace ombrel::shell
