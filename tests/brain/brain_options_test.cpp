/*
 * Checks what the brain menu shows: the status line, the address and parsing of the endpoint's
 * model list, the local brain's label, and the option list that collect_brain_options puts
 * together from them. The small functions are tested with tables, while the collecting runs
 * against an HTTP server on the loopback interface and agent programs installed in a temporary
 * home. Tests that use the app write its configuration under brain->mutex first and collect after
 * the lock is gone. The last test follows the same data through the background refresh to the
 * status handed to the main thread.
 */
#include "brain/brain_options.h"

#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

#include <gtest/gtest.h>

#include "brain/brain_app_fixture.h"
#include "system/support/loopback_http_server.h"

// POSIX has the program declare this itself. It stands outside the namespaces so that it names the
// C library's variable.
extern char** environ;

namespace ombrel::brain {
namespace {

using ombrel::testing::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

BrainConfig with(std::function<void(BrainConfig&)> change) {
  BrainConfig config;
  change(config);
  return config;
}

TEST(BrainStatusLine, follows_the_provider_then_the_preferred_agent) {
  struct Case {
    BrainConfig config;
    const char* line;
  };
  // The order of precedence shows in the mixed cases: "local" wins over a preferred agent, but a
  // preferred agent wins over "offline". A preferred agent that is set but empty still counts as
  // set, which leaves nothing after the colon.
  const Case cases[] = {
      {BrainConfig{}, "🟢 当前大脑：模型端点（自动降级）"},
      {with([](BrainConfig& c) { c.provider = "local"; }), "🟢 当前大脑：本地大脑（0 token）"},
      {with([](BrainConfig& c) { c.provider = "local"; c.preferred_agent = "codex"; }), "🟢 当前大脑：本地大脑（0 token）"},
      {with([](BrainConfig& c) { c.provider = "offline"; }), "🟡 当前大脑：离线小脑"},
      {with([](BrainConfig& c) { c.provider = "endpoint"; }), "🟢 当前大脑：模型端点（自动降级）"},
      {with([](BrainConfig& c) { c.provider = "agent"; c.preferred_agent = "codex"; }), "🟢 当前大脑：Codex"},
      {with([](BrainConfig& c) { c.provider = "offline"; c.preferred_agent = "claude-code"; }), "🟢 当前大脑：Claude Code"},
      // Another id stands as it is, not as the agent's display name.
      {with([](BrainConfig& c) { c.provider = "agent"; c.preferred_agent = "hermes"; }), "🟢 当前大脑：hermes"},
      {with([](BrainConfig& c) { c.provider = "agent"; c.preferred_agent = ""; }), "🟢 当前大脑："},
  };
  // The configuration's file text is added to a failure, since the line alone would not tell which
  // case it was.
  for (const auto& c : cases) EXPECT_EQ(brain_status_line(c.config), c.line) << brain_config_file_text(c.config);
}

TEST(ModelList, url_drops_trailing_slashes_and_skips_the_local_runtime) {
  struct Case {
    std::string provider, base_url;
    std::optional<std::string> url;
  };
  // No URL means that no request is to be made. The "local" provider gives none even with a usable
  // base_url, and the local runtime's own address gives none under other providers. That address
  // is matched as text with the slash after the port, so the last two cases count as ordinary
  // endpoints.
  const Case cases[] = {
      {"auto", "http://127.0.0.1:11434/v1", "http://127.0.0.1:11434/v1/models"},
      {"auto", "http://127.0.0.1:8080/v1///", "http://127.0.0.1:8080/v1/models"},
      {"endpoint", "https://api.example.com/", "https://api.example.com/models"},
      {"local", "http://127.0.0.1:11434/v1", std::nullopt},
      {"auto", "http://127.0.0.1:9421/v1", std::nullopt},
      {"offline", "http://localhost:9421/v1", std::nullopt},
      {"auto", "http://LOCALHOST:9421/v1", "http://LOCALHOST:9421/v1/models"},  // exact comparison
      {"auto", "http://127.0.0.1:9421", "http://127.0.0.1:9421/models"},       // no slash after the port
  };
  for (const auto& c : cases) {
    BrainConfig config;
    config.provider = c.provider;
    config.base_url = c.base_url;
    EXPECT_EQ(model_list_url(config), c.url) << c.provider << " " << c.base_url;
  }
}

TEST(ModelList, takes_the_string_ids_of_the_data_array_in_order) {
  struct Case {
    const char* body;
    std::vector<std::string> models;
  };
  // A bad element costs just itself, while a body of the wrong shape gives an empty list. Ids are
  // taken from direct elements of "data": the {"id":"n"} inside a nested array is not found.
  // Repeated ids stay repeated.
  const Case cases[] = {
      {R"({"data":[{"id":"a"},{"name":"b"},{"id":7},{"id":"a"}]})", {"a", "a"}},
      {R"({"object":"list","data":["x",null,[{"id":"n"}],{"id":"qwen3:8b","owned_by":"me"}]})", {"qwen3:8b"}},
      {R"([{"id":"a"}])", {}},
      {R"({"data":{"id":"a"}})", {}},
      {R"({"models":[{"id":"a"}]})", {}},
      {"not json", {}},
      {"", {}},
      {"{\"data\":[{\"id\":\"\xff\"}]}", {}},  // not UTF-8: not JSON
  };
  for (const auto& c : cases) EXPECT_EQ(parse_model_list(c.body), c.models) << c.body;
}

TEST(BrainOptionsJson, keys_in_field_order) {
  // Quotes inside an id or label must come out escaped, while the emoji and Chinese text stay as
  // they are.
  EXPECT_EQ(reply_json(std::vector<BrainOption>{{"brain-offline", "🌙 离线小脑（无需联网）", true}, {"model:\"q\"", "\"q\"", false}}),
            R"([{"id":"brain-offline","label":"🌙 离线小脑（无需联网）","checked":true},)"
            R"({"id":"model:\"q\"","label":"\"q\"","checked":false}])");
  EXPECT_EQ(reply_json(std::vector<BrainOption>{}), "[]");
}

// A child this process may poll, standing in for the local runtime's server.
pid_t spawn_sleeper() {
  pid_t pid = 0;
  // posix_spawn takes its arguments as pointers to writable char, so they are arrays and not
  // string literals.
  char sleep_program[] = "/bin/sleep";
  // Long enough to outlast the test, yet the child ends by itself if the test stops before killing
  // it.
  char seconds[] = "600";
  char* argv[] = {sleep_program, seconds, nullptr};
  // posix_spawn returns an error number and not -1, so any nonzero result is turned into the -1
  // that the caller checks for.
  if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

class LocalBrainLabel : public testing::BrainFixture {
 protected:
  void install() {
    folder.write("local-brain/runtime/llama-server", "#!/bin/sh\n");
    // The file is created empty first because resize_file fails on a path that does not exist.
    folder.write(std::filesystem::path("local-brain") / kLocalModelFile, "");
    std::filesystem::resize_file(folder.path() / "local-brain" / kLocalModelFile, kLocalModelSize);  // sparse
  }
  LocalBrainState state{folder.path() / "local-brain"};
};

TEST_F(LocalBrainLabel, by_the_runtimes_four_states) {
  EXPECT_EQ(local_brain_label(local_brain_look(state)), "⬇ 本地大脑（0 token · 下载约 2382 MB）");
  // The flag stays set for the rest of the test. After install() the label changes all the same,
  // so finished files outweigh a download that is still marked as running.
  state.installing = true;
  EXPECT_EQ(local_brain_label(local_brain_look(state)), "⏳ 本地大脑（正在下载）");
  install();
  EXPECT_EQ(local_brain_label(local_brain_look(state)), "🧠 本地大脑（0 token · 点击启动）");
  const pid_t server = spawn_sleeper();
  // Has to stop the test on failure: with a pid of -1 the kill below would signal every process
  // this user may signal.
  ASSERT_GT(server, 0);
  state.server = server;
  EXPECT_EQ(local_brain_label(local_brain_look(state)), "🟢 本地大脑（0 token · 已连接）");
  ::kill(server, SIGKILL);
  // Waiting also removes a race: kill returns before the child is necessarily dead, and the next
  // label must be read after its end. state.server keeps the old pid on purpose of that check.
  int status = 0;
  ::waitpid(server, &status, 0);
  // Reaped: the poll fails with "no such child", which is not running.
  EXPECT_EQ(local_brain_label(local_brain_look(state)), "🧠 本地大脑（0 token · 点击启动）");
}

// collect_brain_options over configurations, against a fake endpoint on 127.0.0.1.
struct CollectCase {
  const char* name;
  std::function<void(BrainConfig&)> config;  // base_url "<server>" is the fake endpoint's /v1
  std::vector<const char*> agents;           // programs under ~/.local/bin
  std::optional<Reply> models;               // the answer of /v1/models; none: 404
  bool stalls = false;                       // the server never answers
  std::vector<std::string> expected;         // ids, "*" in front when checked
  // 0 is a claim of its own: for "local" the list must be built without asking the endpoint at
  // all.
  int model_requests = 1;                    // -1: whether the request got through in time is not asked
};

// Found by GoogleTest through the type's namespace; without it a failing case would be printed as
// raw bytes.
void PrintTo(const CollectCase& c, std::ostream* out) { *out << c.name; }

// The first id is the model of the default configuration, so it is the checked one wherever a case
// leaves provider and model alone.
const char* kTwoModels = R"({"object":"list","data":[{"id":"qwen3.6:35b-a3b"},{"id":"llama3"}]})";

// The expected order is agents, models, offline, local. Agents keep a fixed order of their own:
// installing "hermes" before "codex" still lists "codex" first. When the preferred agent is not
// installed nothing is checked, even though the configured model is in the list.
std::vector<CollectCase> collect_cases() {
  // The oversized body is valid JSON whose padding alone fills kModelListBodyLimit, so the text
  // around it takes it over. Its model "a" must not appear, which shows that such a body is
  // dropped whole.
  return {
      {"defaults", [](BrainConfig&) {}, {}, Reply{200, "OK", kTwoModels},
       false, {"*model:qwen3.6:35b-a3b", "model:llama3", "brain-offline", "brain-local"}},
      {"agents_detected_and_none_preferred", [](BrainConfig&) {}, {"hermes", "codex"}, Reply{200, "OK", kTwoModels},
       false, {"brain-agent:codex", "brain-agent:hermes", "*model:qwen3.6:35b-a3b", "model:llama3", "brain-offline",
               "brain-local"}},
      {"preferred_agent_present",
       [](BrainConfig& c) { c.provider = "agent"; c.preferred_agent = "hermes"; }, {"codex", "claude", "hermes"},
       Reply{200, "OK", kTwoModels}, false,
       {"brain-agent:codex", "brain-agent:claude-code", "*brain-agent:hermes", "model:qwen3.6:35b-a3b", "model:llama3",
        "brain-offline", "brain-local"}},
      {"preferred_agent_absent",
       [](BrainConfig& c) { c.provider = "agent"; c.preferred_agent = "codex"; }, {"claude"},
       Reply{200, "OK", kTwoModels}, false,
       {"brain-agent:claude-code", "model:qwen3.6:35b-a3b", "model:llama3", "brain-offline", "brain-local"}},
      {"offline", [](BrainConfig& c) { c.provider = "offline"; }, {}, Reply{200, "OK", kTwoModels}, false,
       {"model:qwen3.6:35b-a3b", "model:llama3", "*brain-offline", "brain-local"}},
      {"endpoint_provider_checks_its_model",
       [](BrainConfig& c) { c.provider = "endpoint"; c.model = "llama3"; }, {}, Reply{200, "OK", kTwoModels}, false,
       {"model:qwen3.6:35b-a3b", "*model:llama3", "brain-offline", "brain-local"}},
      {"local_asks_no_models", [](BrainConfig& c) { c.provider = "local"; }, {"codex"}, Reply{200, "OK", kTwoModels},
       false, {"brain-agent:codex", "brain-offline", "*brain-local"}, 0},
      {"an_error_status_with_a_good_body_still_lists",
       [](BrainConfig&) {}, {}, Reply{500, "Internal Server Error", kTwoModels}, false,
       {"*model:qwen3.6:35b-a3b", "model:llama3", "brain-offline", "brain-local"}},
      {"odd_elements_are_skipped_and_repeats_kept",
       [](BrainConfig& c) { c.model = "a"; }, {}, Reply{200, "OK", R"({"data":[{"id":"a"},{"name":"b"},{"id":7},{"id":"a"}]})"},
       false, {"*model:a", "*model:a", "brain-offline", "brain-local"}},
      {"a_top_level_array_gives_no_models", [](BrainConfig&) {}, {}, Reply{200, "OK", R"([{"id":"a"}])"}, false,
       {"brain-offline", "brain-local"}},
      {"a_body_over_the_limit_gives_no_models", [](BrainConfig&) {}, {},
       Reply{200, "OK", R"({"data":[{"id":"a"}],"pad":")" + std::string(kModelListBodyLimit, 'x') + "\"}"}, false,
       {"brain-offline", "brain-local"}},
      {"no_model_list_at_all", [](BrainConfig&) {}, {}, std::nullopt, false, {"brain-offline", "brain-local"}},
      {"a_server_that_never_answers", [](BrainConfig&) {}, {"codex"}, Reply{200, "OK", kTwoModels}, true,
       {"brain-agent:codex", "brain-offline", "brain-local"}, -1},
  };
}

// WithParamInterface adds the parameter to a fixture that is already a Test; TestWithParam would
// bring in a second Test base.
class CollectOptions : public testing::BrainAppFixture, public ::testing::WithParamInterface<CollectCase> {};

std::vector<std::string> marked(const std::vector<BrainOption>& options) {
  std::vector<std::string> out;
  for (const auto& o : options) out.push_back((o.checked ? "*" : "") + o.id);
  return out;
}

TEST_P(CollectOptions, lists_agents_models_offline_and_local_with_the_current_one_checked) {
  const auto& c = GetParam();
  LoopbackHttpServer server;
  if (c.models) {
    Reply reply = *c.models;
    if (c.stalls) {
      // The reply starts with a fragment of the body and then hangs, so the time limit must also
      // cover a transfer that has begun, not just the connection.
      reply.pieces = {"{\"data\":["};
      reply.ending = LoopbackHttpServer::Ending::stall;
    }
    server.serve("/v1/models", reply);
  }
  for (const char* agent : c.agents) install_agent(agent);
  make_app();
  {
    // The block ends the lock before collect_brain_options runs on this thread.
    std::lock_guard lock(brain->mutex);
    // The trailing slash is deliberate: the request line checked below has a single slash before
    // "models". The case's own changes come afterwards and so have the last word.
    brain->state.config.base_url = server.url("/v1/");
    c.config(brain->state.config);
    // The stalled case has to run into its limit, so 300 ms keeps it short. The others get 20 s so
    // that a slow machine does not turn a good answer into a missing one.
    brain->state.model_list_timeout = std::chrono::milliseconds(c.stalls ? 300 : 20'000);
  }
  const auto options = collect_brain_options(*app);
  EXPECT_EQ(marked(options), c.expected);
  if (c.model_requests >= 0) {
    EXPECT_EQ(static_cast<int>(server.requests().size()), c.model_requests);
  }
  for (const auto& head : server.requests()) {
    EXPECT_TRUE(head.starts_with("GET /v1/models HTTP/1.1\r\n")) << head;
    EXPECT_EQ(head.find("Authorization"), std::string::npos) << "an empty key sends no header";
  }
}

// The case names become part of the test names, so they must be unique and use just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Configurations, CollectOptions, ::testing::ValuesIn(collect_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

class CollectOptionsLabels : public testing::BrainAppFixture {};

// An agent is labelled with its display name and a model with its bare id. Nothing is checked,
// because the configured model is not the one the server lists.
TEST_F(CollectOptionsLabels, labels_name_the_agents_and_models_and_a_key_rides_only_in_its_header) {
  LoopbackHttpServer server;
  server.serve("/v1/models", {200, "OK", R"({"data":[{"id":"gpt-x"}]})"});
  install_agent("claude");
  make_app();
  {
    std::lock_guard lock(brain->mutex);
    brain->state.config.base_url = server.url("/v1");
    brain->state.config.api_key = "sk-secret";
  }
  EXPECT_EQ(collect_brain_options(*app),
            (std::vector<BrainOption>{{"brain-agent:claude-code", "🤖 Claude Code", false},
                                      {"model:gpt-x", "gpt-x", false},
                                      {"brain-offline", "🌙 离线小脑（无需联网）", false},
                                      {"brain-local", "⬇ 本地大脑（0 token · 下载约 2382 MB）", false}}));
  // Must stop the test when there is no request, since the next line reads the first one.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("\r\nAuthorization: Bearer sk-secret\r\n"), std::string::npos);
}

TEST_F(CollectOptionsLabels, without_the_local_runtimes_state_its_option_is_left_out) {
  make_app();
  {
    std::lock_guard lock(brain->mutex);
    // The local runtime's address has no model list, so this test makes no request and its result
    // depends on no server.
    brain->state.config.base_url = "http://127.0.0.1:9421/v1";
  }
  EXPECT_EQ(marked(collect_brain_options(*brain, nullptr)), (std::vector<std::string>{"brain-offline"}));
}

TEST_F(CollectOptionsLabels, the_refresh_hands_status_think_and_options_to_the_main_thread) {
  make_app();
  {
    std::lock_guard lock(brain->mutex);
    brain->state.config.provider = "offline";
    // The provider "offline" alone would still ask the endpoint for models; this address is what
    // keeps the task off the network.
    brain->state.config.base_url = "http://127.0.0.1:9421/v1";
    brain->state.config.think = true;
  }
  refresh_brain_status(*app);
  EXPECT_EQ(started(), (std::vector<std::string>{"brain-status"}));
  // Checked between starting and running the task: a refresh that did its work at once on the
  // calling thread would already have delivered a status here.
  EXPECT_TRUE(statuses.empty()) << "the refresh runs as a task";
  run_tasks();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].status_line, "🟡 当前大脑：离线小脑");
  EXPECT_TRUE(statuses[0].think);
  EXPECT_EQ(marked(statuses[0].options), (std::vector<std::string>{"*brain-offline", "brain-local"}));
}

}  // namespace
}  // namespace ombrel::brain
