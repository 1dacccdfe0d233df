/*
 * Sends JSON-RPC requests straight into handle_mcp_request, with no socket or server, and checks
 * both the answers and what they leave behind in the fixture. An initialize names its agent, opens
 * a session and registers the agent; a later tools/call takes the agent's name from the session or
 * the query and passes the gate before the tool runs. The tests therefore look at the session
 * table, the registry and the recorded events beside the answer itself. The plain tests at the end
 * check the session id format, the initialize answer and the client name mapping without the
 * fixture.
 */
#include "base/page_events.h"
#include "bridge/mcp/mcp_rpc.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "bridge/mcp/mcp_fixture.h"

namespace ombrel::bridge {
namespace {

using nlohmann::json;

class McpRpcTest : public testing::McpFixture {
 protected:
  // The body arrives already parsed, so content types, size limits and malformed JSON can't be
  // tested through this helper.
  McpResponse post(const std::string& target, const json& body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return handle_mcp_request(mcp, McpRequest{"POST", target, std::move(headers), body});
  }
  // Calls a tool that goes through the gate: an approved caller gets "isError":false, a waiting or
  // denied one a text that says so.
  McpResponse say(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return post(target,
                {{"id", 3}, {"method", "tools/call"}, {"params", {{"name", "pet_say"}, {"arguments", {{"text", "hi"}}}}}},
                std::move(headers));
  }
  std::vector<std::string> requests() const { return payloads(kAgentRequestEvent); }
};

TEST_F(McpRpcTest, initialize_names_the_agent_opens_a_session_and_asks_once) {
  const McpResponse answer = post("/mcp?client=openclaw", {{"id", 1}, {"method", "initialize"}, {"params", json::object()}});
  EXPECT_EQ(answer.status, 200u);
  // The fixture's nanoseconds stay the same, so ids differ only in the counter, which starts at 0.
  EXPECT_EQ(answer.session_id, "pet-18f1c0824c156eeb-0");
  EXPECT_EQ(json::parse(answer.body)["result"]["protocolVersion"], "2025-03-26");
  // Neither approved nor denied yet, and stamped with the fake clock's time.
  EXPECT_EQ(agents.agents.at("OpenClaw"), (AgentRecord{false, false, clock.now()}));
  EXPECT_TRUE(agents.pending.count("OpenClaw"));
  EXPECT_EQ(requests(), std::vector<std::string>{R"("OpenClaw")"});
  // The registry reached the file.
  EXPECT_TRUE(std::filesystem::exists(agents.agents_file));

  // A second initialize makes a new session; the agent is pending already, so nobody is asked.
  const McpResponse again = post("/mcp?client=openclaw", {{"id", 2}, {"method", "initialize"}});
  EXPECT_EQ(again.session_id, "pet-18f1c0824c156eeb-1");
  EXPECT_EQ(requests().size(), 1u);
}

// Only a missing or non-string name falls back to the fixed one; an empty string counts as a name
// and is kept.
TEST_F(McpRpcTest, initialize_without_a_query_client_takes_the_client_info_name) {
  struct Case {
    json params;
    const char* name;
  };
  const std::vector<Case> cases = {
      {{{"clientInfo", {{"name", "probe-cli"}}}}, "probe-cli"},
      {{{"clientInfo", {{"name", ""}}}}, ""},
      {{{"clientInfo", {{"name", 7}}}}, "未知客户端"},
      {json::object(), "未知客户端"},
  };
  for (const Case& c : cases) {
    const McpResponse answer = post("/mcp", {{"id", 1}, {"method", "initialize"}, {"params", c.params}});
    ASSERT_TRUE(answer.session_id);
    EXPECT_EQ(sessions.lookup(*answer.session_id), c.name);
  }
}

// Without an id the answer is an empty 202 that carries no session id, yet the session and the
// registry entry exist afterwards.
TEST_F(McpRpcTest, an_initialize_notification_still_opens_its_session_and_registers_the_agent) {
  const McpResponse answer = post("/mcp?client=claude-desktop", {{"method", "initialize"}});
  EXPECT_EQ(answer, (McpResponse{202, "", "", std::nullopt}));
  EXPECT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(agents.agents.count("Claude 桌面"));
}

TEST_F(McpRpcTest, the_first_gated_call_of_a_new_agent_asks_twice_and_later_ones_once) {
  EXPECT_NE(say("/mcp?client=newbie").body.find("宠物正在等主人批准「newbie」"), std::string::npos);
  // The first call records two events and the second one more, so the count goes 2, 3. It then
  // stays at 3, because neither an approved nor a denied agent causes another.
  EXPECT_EQ(requests().size(), 2u);
  say("/mcp?client=newbie");
  EXPECT_EQ(requests().size(), 3u);
  EXPECT_TRUE(payloads("pbp-command").empty());  // the tool never ran

  apply_agent_approval(agents, "newbie", true, clock);
  EXPECT_NE(say("/mcp?client=newbie").body.find(R"("isError":false)"), std::string::npos);
  EXPECT_EQ(requests().size(), 3u);
  EXPECT_EQ(payloads("pbp-command").size(), 1u);

  apply_agent_approval(agents, "newbie", false, clock);
  EXPECT_NE(say("/mcp?client=newbie").body.find("主人拒绝了「newbie」的接入"), std::string::npos);
  EXPECT_EQ(requests().size(), 3u);
}

TEST_F(McpRpcTest, only_tool_calls_are_gated) {
  // Hermes is denied, yet each of these methods still gets a result.
  for (const char* method : {"ping", "tools/list", "initialize"}) {
    const McpResponse answer = post("/mcp?client=hermes", {{"id", 1}, {"method", method}});
    EXPECT_EQ(json::parse(answer.body).count("result"), 1u) << method;
  }
}

TEST_F(McpRpcTest, the_token_is_compared_byte_for_byte) {
  mcp.token = "s3cret";
  const json ping = {{"id", 1}, {"method", "ping"}};
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
  };
  // Header names match in any case, but the value must be "Bearer " and the token exactly: one
  // trailing space or a two-byte é is enough for a 401.
  const std::vector<Case> cases = {
      {{{"authorization", "Bearer s3cret"}}, 200},
      {{{"AUTHORIZATION", "Bearer s3cret"}}, 200},
      {{{"Authorization", "Bearer s3cret "}}, 401},
      {{{"Authorization", "Bearer s3cr\xC3\xA9t"}}, 401},
      {{{"Authorization", "Bearer wrong"}, {"Authorization", "Bearer s3cret"}}, 401},  // the first counts
      {{}, 401},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(post("/mcp", ping, c.headers).status, c.status) << (c.headers.empty() ? "" : c.headers[0].second);
  }
}

TEST_F(McpRpcTest, a_session_header_that_is_not_visible_ascii_counts_as_none) {
  // Taken as an id, this value would be unknown and answer 404. Ignored, it leaves the query's
  // client, the approved Codex.
  const McpResponse answer = say("/mcp?client=codex", {{"Mcp-Session-Id", "pet-\x01"}});
  EXPECT_NE(answer.body.find(R"("isError":false)"), std::string::npos);
}

TEST_F(McpRpcTest, the_oldest_session_is_dropped_past_the_bound) {
  // Room for two sessions: the third initialize pushes out pet-1-0, while pet-1-1 and pet-1-2
  // stay. mcp holds only this table's address, so the table must outlive the posts below.
  McpSessionTable small([] { return Nanos{1}; }, 2);
  mcp.sessions = &small;
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(*post("/mcp?client=codex", {{"id", i}, {"method", "initialize"}}).session_id);
  EXPECT_EQ(small.size(), 2u);
  EXPECT_EQ(say("/mcp", {{"Mcp-Session-Id", ids[0]}}), (McpResponse{404, kPlainText, "session expired", std::nullopt}));
  EXPECT_EQ(say("/mcp", {{"Mcp-Session-Id", ids[2]}}).status, 200u);
}

TEST_F(McpRpcTest, client_names_are_kept_cut_and_as_valid_utf8_everywhere) {
  const std::string huge(1'900'000, 'n');
  std::string chinese;
  for (std::size_t i = 0; i < kMaxClientNameChars + 10; ++i) chinese += "名";
  struct Case {
    const char* what;
    std::string target;
    json params;
    std::string kept;
  };
  // The limit counts characters, not bytes: "a" and limit - 1 characters of three bytes each are
  // kept whole. Each invalid byte becomes one U+FFFD, so \xFF\xC3 turns into two.
  const std::vector<Case> cases = {
      {"huge client info", "/mcp", {{"clientInfo", {{"name", huge}}}}, std::string(kMaxClientNameChars, 'n')},
      {"cut on a character boundary", "/mcp", {{"clientInfo", {{"name", "a" + chinese}}}},
       "a" + chinese.substr(0, 3 * (kMaxClientNameChars - 1))},
      {"huge query client", "/mcp?client=" + std::string(60'000, 'q'), json::object(), std::string(kMaxClientNameChars, 'q')},
      {"bad UTF-8 in the query", "/mcp?client=ab\xFF\xC3", json::object(), "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a short name as it came", "/mcp", {{"clientInfo", {{"name", "probe-cli"}}}}, "probe-cli"},
  };
  for (const Case& c : cases) {
    // Cleared so that the check below sees this case's event alone. Each kept name must also be
    // new to the registry, or no request would be recorded.
    events.events.clear();
    const McpResponse answer = post(c.target, {{"id", 1}, {"method", "initialize"}, {"params", c.params}});
    ASSERT_TRUE(answer.session_id) << c.what;
    EXPECT_EQ(sessions.lookup(*answer.session_id), c.kept) << c.what;
    EXPECT_EQ(agents.agents.count(c.kept), 1u) << c.what;
    EXPECT_EQ(agents.pending.count(c.kept), 1u) << c.what;
    EXPECT_EQ(requests(), std::vector<std::string>{json(c.kept).dump()}) << c.what;
    // The name the pet shows is the one approved, and it lets the same caller through.
    apply_agent_approval(agents, c.kept, true, clock);
    EXPECT_NE(say(c.target, {{"Mcp-Session-Id", *answer.session_id}}).body.find(R"("isError":false)"), std::string::npos)
        << c.what;
  }
  // After a restart the file gives back the same names.
  const auto reread = read_agents_json(read_regular_file(agents.agents_file).value_or(""));
  // Comparing the whole map covers the cut and repaired names as well as their approvals.
  ASSERT_TRUE(reread.ok()) << reread.message();
  EXPECT_EQ(*reread, agents.agents);
}

TEST(McpSessionId, is_hex_nanoseconds_and_a_decimal_counter) {
  EXPECT_EQ(mcp_session_id(0, 0), "pet-0-0");
  EXPECT_EQ(mcp_session_id(0x18f1c0824c156eebULL, 12), "pet-18f1c0824c156eeb-12");
  // The shift needs the cast first, since the value passes 64 bits: 1 << 100 is a hex 1 with 25
  // zeros.
  EXPECT_EQ(mcp_session_id(static_cast<Nanos>(1) << 100, 1), "pet-10000000000000000000000000-1");
}

TEST(McpInitialize, answers_the_fixed_instructions_and_server_info) {
  // An empty state is enough: initialize is answered here without a pet, a brain or a registry.
  const RpcOutcome outcome = dispatch_rpc(McpServerState{}, {{"method", "initialize"}}, "x");
  const json& result = std::get<json>(outcome);
  // size() counts bytes, so a character outside ASCII adds more than one.
  EXPECT_EQ(result["instructions"].get<std::string>().size(), 870u);
  EXPECT_EQ(result["serverInfo"].dump(), R"({"name":"ombrel","pbp_version":1,"version":"0.6.3"})");
  EXPECT_EQ(result["capabilities"].dump(), R"({"tools":{}})");
}

// The match is case-sensitive, and an id that isn't known comes back unchanged, as "CODEX" does.
TEST(McpClientName, maps_the_known_client_ids_exactly) {
  EXPECT_EQ(client_display_name("codex"), "Codex");
  EXPECT_EQ(client_display_name("hermes"), "Hermes");
  EXPECT_EQ(client_display_name("openclaw"), "OpenClaw");
  EXPECT_EQ(client_display_name("claude-code"), "Claude Code");
  EXPECT_EQ(client_display_name("claude-desktop"), "Claude 桌面");
  EXPECT_EQ(client_display_name("Codex"), "Codex");
  EXPECT_EQ(client_display_name("CODEX"), "CODEX");
}

}  // namespace
}  // namespace ombrel::bridge
