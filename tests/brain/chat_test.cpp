/*
 * Runs whole chat turns through chat_message and checks the reply, the events, the stored files
 * and the parking times. A turn records the chat on the pet and publishes it, then asks the brains
 * in the order the provider sets: coding agents, the endpoint, and the offline brain when the
 * others gave nothing. A brain that fails is parked, 30 seconds for the agents and 120 for the
 * endpoint, and is skipped until then. Real loopback servers and small shell programs play the
 * other side, while a settable clock moves the parking times. Tests that run several turns on one
 * state reset the parking, or earlier failures would hide later requests.
 */
#include "brain/chat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "base/fake_program.h"
#include "brain/agent_brain.h"
#include "brain/brain_chain.h"
#include "brain/memory.h"
#include "brain/endpoint_client.h"
#include "brain_fixture.h"
#include "platform/fake_tick_clock.h"
#include "system/support/loopback_http_server.h"

namespace ombrel::brain {
namespace {

using namespace std::string_literals;
using LoopbackReply = ombrel::testing::LoopbackHttpServer::Reply;

// Notes, for every event, whether the brain lock was free and what history.json held then.
class ProbeSink final : public EventSink {
 public:
  ProbeSink(SharedBrainState& brain, std::filesystem::path history) : brain_(brain), history_(std::move(history)) {}
  // Both ways of emitting end in note() with JSON text, so a test compares payloads without
  // knowing which one was used.
  void emit(std::string_view event, const nlohmann::json& payload) override { note(event, payload.dump()); }
  void emit_json_text(std::string_view event, const std::string& payload) override { note(event, payload); }

  // A snapshot taken while the event is being sent; reading the lock or the file after the turn
  // would tell nothing about the order.
  struct Seen {
    std::string name, payload;
    bool brain_free;
    bool history_written;
  };
  std::vector<Seen> seen;

 private:
  void note(std::string_view event, std::string payload) {
    const bool free = brain_.mutex.try_lock();
    // Released at once, so that the chat can still take the lock after the event.
    if (free) brain_.mutex.unlock();
    seen.push_back({std::string(event), std::move(payload), free, std::filesystem::exists(history_)});
  }
  SharedBrainState& brain_;
  std::filesystem::path history_;
};

// Neither case nor spaces are evened out: "Offline", "offline " and "LOCAL" go to the agents, just
// as an empty provider does.
TEST(FirstBrain, providers_route_by_exact_name) {
  const struct {
    const char* provider;
    std::string_view first;
  } cases[] = {
      {"offline", kOfflineBrainId}, {"local", kEndpointBrainId}, {"endpoint", kEndpointBrainId},
      {"auto", kAgentsBrainId},     {"agent", kAgentsBrainId},   {"", kAgentsBrainId},
      {"Offline", kAgentsBrainId},  {"offline ", kAgentsBrainId}, {"LOCAL", kAgentsBrainId},
  };
  for (const auto& c : cases) EXPECT_EQ(first_brain(c.provider), c.first) << c.provider;
}

class Chat : public testing::BrainFixture {
 protected:
  Chat() {
    // Written before load(), so that turns stay offline unless a test sets another provider.
    put("brain.json", R"({"provider": "offline"})");
    brain = std::make_unique<SharedBrainState>(load());
    sink = std::make_unique<ProbeSink>(*brain, dir() / "history.json");
    pet.state_file = (dir() / "petstate.json").string();
    pet.data.name = "Mochi";
    // All three times equal the clock's present, so no time has passed for the pet when the first
    // chat comes.
    pet.data.born_at = pet.data.last_interaction = pet.data.updated = clock.now();
    pet.data.energy = 0.5f;
    pet.data.mood = 0.5f;
    brain->state.agent_search.search_path = "";  // only the agents a test writes into the home
  }
  std::string chat(const std::string& text) { return reply_json(chat_message(text, *sink, pet, *brain, clock)); }

  pet::AppState pet;
  // Declared before the sink, which holds a reference to it: members are destroyed in reverse
  // order, so the sink goes first.
  std::unique_ptr<SharedBrainState> brain;
  std::unique_ptr<ProbeSink> sink;
};

TEST_F(Chat, the_pet_is_published_before_the_brain_answers_and_the_exchange_is_stored) {
  const std::string answer = chat("你好");
  EXPECT_EQ(answer, R"({"say":"你好呀！我一直在桌面陪着你呢～","emotion":"happy","actions":["wave"],"memory":null})");
  ASSERT_EQ(sink->seen.size(), 1u);
  EXPECT_EQ(sink->seen[0].name, "pet-state");
  EXPECT_TRUE(sink->seen[0].brain_free);
  // The pet is published before the exchange is stored, so the history file does not exist yet at
  // this event.
  EXPECT_FALSE(sink->seen[0].history_written);
  EXPECT_GT(pet.data.exp, 0u);  // the chat was recorded, and the view published is the new one
  // The comma after the number keeps a value such as 1 from matching the beginning of 12.
  EXPECT_NE(sink->seen[0].payload.find("\"exp\":" + std::to_string(pet.data.exp) + ","), std::string::npos);
  EXPECT_NE(sink->seen[0].payload.find(R"("name":"Mochi")"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(pet.state_file));
  EXPECT_EQ(file("history.json"),
            R"([{"content":"你好","role":"user"},{"content":"你好呀！我一直在桌面陪着你呢～","role":"assistant"}])");
  EXPECT_EQ(file("memories.json"), "<missing>");
  // The turn leaves the configuration alone: the hand-written text keeps its own spacing.
  EXPECT_EQ(file("brain.json"), R"({"provider": "offline"})");
}

TEST_F(Chat, a_learned_name_is_answered_and_remembered) {
  const std::string answer = chat("我叫小明");
  EXPECT_EQ(answer,
            R"({"say":"记住啦！以后我会这样叫你～","emotion":"excited","actions":["celebrate"],"memory":["用户的名字是小明"]})");
  EXPECT_EQ(chat("你是谁"), R"({"say":"我是Mochi呀，你桌面上的小伙伴！","emotion":"happy","actions":["wave"],"memory":null})");
  // Still a single entry after two turns, since the second reply had a null memory. The clock has
  // not moved, so its present value is also the time of the entry.
  EXPECT_EQ(file("memories.json"), "[\n  {\n    \"content\": \"用户的名字是小明\",\n    \"ts\": " +
                                       std::to_string(clock.now()) + ",\n    \"category\": \"general\"\n  }\n]");
  EXPECT_EQ(file("history.json"),
            R"([{"content":"我叫小明","role":"user"},{"content":"记住啦！以后我会这样叫你～","role":"assistant"},)"
            R"({"content":"你是谁","role":"user"},{"content":"我是Mochi呀，你桌面上的小伙伴！","role":"assistant"}])");
}

// What the offline brain says to "早安". The tests below use it as the sign that no other brain gave
// a usable reply.
constexpr const char* kOfflineGoodMorning =
    R"({"say":"早呀！今天也一起加油～","emotion":"excited","actions":["wave"],"memory":null})";

TEST_F(Chat, without_agents_every_provider_but_offline_asks_the_endpoint) {
  ombrel::testing::LoopbackHttpServer server;
  brain->state.config.base_url = server.url("/v1");
  brain->state.config.ollama_native = false;
  // The server counts over the whole loop, so the expected number grows by one for the five
  // providers that reach the endpoint and stays 0 for "offline", which comes first.
  std::size_t asked = 0;
  for (const char* provider : {"offline", "auto", "agent", "local", "endpoint", "whatever"}) {
    brain->state.config.provider = provider;
    // Without this reset the failure under "auto" would park the endpoint, and the providers after
    // it would never send a request.
    brain->state.parked_until[std::string(kEndpointBrainId)] = 0;
    brain->state.parked_until[std::string(kAgentsBrainId)] = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(chat("早安"), kOfflineGoodMorning) << provider;  // the fake answers 404
    const std::string errors = ::testing::internal::GetCapturedStderr();
    if (std::string_view(provider) != "offline") ++asked;
    EXPECT_EQ(server.received().size(), asked) << provider;
    EXPECT_EQ(errors.empty(), std::string_view(provider) == "offline") << provider << errors;
    EXPECT_EQ(errors.find("Agent brain"), std::string::npos) << provider;
    // The agents are parked even though none is installed: a pass without an answer is enough, and
    // no line about agents is logged for it.
    const bool agents_first = first_brain(provider) == kAgentsBrainId;
    EXPECT_EQ(parked_until(brain->state, kAgentsBrainId), agents_first ? clock.now() + 30 : 0u) << provider;
  }
}

TEST_F(Chat, a_failing_endpoint_is_parked_for_120_seconds_from_the_start_of_the_reply) {
  ombrel::testing::LoopbackHttpServer server;
  server.serve("/v1/chat/completions", {500, "Internal Server Error", "down"});
  brain->state.config.provider = "endpoint";
  brain->state.config.base_url = server.url("/v1");
  const std::uint64_t start = clock.now();

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(chat("早安"), kOfflineGoodMorning);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Endpoint brain unavailable: 端点返回 500 Internal Server Error：down\n");
  // The time counts from the start of the turn, so a slow failure does not push the end further
  // out.
  EXPECT_EQ(parked_until(brain->state, kEndpointBrainId), start + 120);
  // The offline reply is stored once.
  EXPECT_EQ(file("history.json"),
            R"([{"content":"早安","role":"user"},{"content":"早呀！今天也一起加油～","role":"assistant"}])");

  // One second short of the end: the endpoint is skipped silently, and the skipped turn does not
  // extend the parking.
  clock.advance(119);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(chat("早安"), kOfflineGoodMorning);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(server.received().size(), 1u);  // skipped while parked
  EXPECT_EQ(parked_until(brain->state, kEndpointBrainId), start + 120);

  // At exactly start + 120 the endpoint is asked again, so the stored time is the first second at
  // which it is free. It fails once more and is parked until start + 120 + 120.
  clock.advance(1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(chat("早安"), kOfflineGoodMorning);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(server.received().size(), 2u);
  EXPECT_EQ(parked_until(brain->state, kEndpointBrainId), start + 240);
}

TEST_F(Chat, an_endpoint_reply_streams_under_the_brain_lock_and_is_stored_once) {
  ombrel::testing::LoopbackHttpServer server;
  LoopbackReply reply;
  // The second piece begins with a newline and the JSON line that carries the emotion. It belongs
  // to the reply but not to the spoken text, which is why only one chat-delta follows from two
  // pieces.
  reply.pieces = {"data: {\"choices\":[{\"delta\":{\"content\":\"早上好\"}}]}\n",
                  "data: {\"choices\":[{\"delta\":{\"content\":\"\\n{\\\"emotion\\\":\\\"happy\\\"}\"}}]}\n"};
  server.serve("/v1/chat/completions", reply);
  brain->state.config.provider = "endpoint";
  brain->state.config.base_url = server.url("/v1");

  EXPECT_EQ(chat("早安"), R"({"say":"早上好","emotion":"happy","actions":null,"memory":null})");
  ASSERT_EQ(sink->seen.size(), 2u);
  EXPECT_EQ(sink->seen[0].name, "pet-state");
  EXPECT_EQ(sink->seen[1].name, "chat-delta");
  EXPECT_EQ(sink->seen[1].payload, R"("早上好")");
  // The pet event found the lock free; the reply is streamed while the turn holds it.
  EXPECT_FALSE(sink->seen[1].brain_free);
  EXPECT_EQ(file("history.json"),
            R"([{"content":"早安","role":"user"},{"content":"早上好","role":"assistant"}])");
  EXPECT_EQ(parked_until(brain->state, kEndpointBrainId), 0u);
}

// Fake coding agents in the home's .local/bin: each notes its id in "calls" and its input, then acts.
constexpr const char* kSay = "printf '\\n 你好呀 \\n{\"emotion\":\"happy\"}\\n'";
// The blank lines before the message show that the log takes the first line with text: only "坏了"
// is expected there.
constexpr const char* kFail = "printf '\\n  \\n坏了\\n' >&2; exit 2";
// Ends successfully but says nothing before its emotion line. This counts as no answer, so the
// next agent is asked, yet no error line is expected.
constexpr const char* kBlank = "printf '  \\n{\"emotion\":\"sad\"}\\n'";
// The sleep runs as a child of the shell. Ending the shell alone would leave that child alive with
// the output still open.
constexpr const char* kHang = "sleep 600 & wait";
// The spaces and empty lines around the text of kSay are gone, and the fields its JSON line lacks
// are null.
constexpr const char* kAgentAnswer = R"({"say":"你好呀","emotion":"happy","actions":null,"memory":null})";

struct AgentAct {
  const char* id;
  const char* act;
};

struct PipelineCase {
  const char* name;
  const char* provider;
  std::optional<std::string> preferred;
  std::vector<AgentAct> agents;
  const char* calls;     // the agents run, in order
  // Compared as the beginning of the output, because the endpoint's own failure line may come
  // after it.
  std::string errors;    // the agent lines on standard error
  const char* answer;
  const char* provider_after;
  // The agent that answered, or the old choice when none did; where it differs from `preferred` it
  // must also be in the saved file.
  std::optional<std::string> preferred_after;
  bool agents_parked;
};

class AgentPipeline : public Chat {
 protected:
  AgentPipeline() {
    brain->state.config.base_url = "http://127.0.0.1:1/v1";  // refused: the endpoint always fails
    brain->state.config.ollama_native = false;
    // Keeps the case with the hanging agent short. Its message names 45 seconds and does not
    // follow this value.
    brain->state.agent_deadline = std::chrono::seconds(5);
  }
  // Writes a shell program that adds its id to "calls", stores its input and then acts. The folder
  // "rec" has to exist before it runs. `cat` reads until the input ends, so the act starts only
  // after the caller has closed it. The agent claude-code is found under the program name
  // "claude".
  void install(const AgentAct& agent) {
    const std::string id = agent.id;
    const std::string file = id == "claude-code" ? "claude" : id;
    const std::string rec = (folder.path() / "rec").string();
    ombrel::testing::write_fake_program(folder, ".local/bin/" + file,
                                        "printf '%s ' " + id + " >> '" + rec + "/calls'\ncat > '" + rec + "/in-" + id +
                                            "'\n" + agent.act);
  }
  // A missing record reads as empty text, which here means that the agent was not run.
  std::string record(const std::string& name) const {
    auto text = read_regular_file(folder.path() / "rec" / name);
    return text.ok() ? *text : std::string();
  }
};

TEST_F(AgentPipeline, asks_the_agents_in_order_and_falls_back) {
  // Take "preferred_first_then_detection_order": hermes is preferred, so it runs first and fails
  // with a line; codex is next and answers blank, without a line; claude-code answers and replaces
  // hermes as the preferred agent. When the preferred agent itself answers, the provider stays as
  // it was, "auto" in that case; when another one does, it becomes "agent".
  const PipelineCase cases[] = {
      {"none_installed", "agent", std::nullopt, {}, "", "", kOfflineGoodMorning, "agent", std::nullopt, true},
      {"second_answers_and_becomes_preferred", "auto", std::nullopt, {{"codex", kFail}, {"claude-code", kSay}},
       "codex claude-code ", "Agent brain Codex unavailable: Codex 返回失败：坏了\n", kAgentAnswer, "agent",
       "claude-code", false},
      {"preferred_first_then_detection_order", "agent", "hermes",
       {{"codex", kBlank}, {"claude-code", kSay}, {"hermes", kFail}}, "hermes codex claude-code ",
       "Agent brain Hermes unavailable: Hermes 返回失败：坏了\n", kAgentAnswer, "agent", "claude-code", false},
      {"preferred_answers_and_nothing_changes", "auto", "claude-code", {{"codex", kSay}, {"claude-code", kSay}},
       "claude-code ", "", kAgentAnswer, "auto", "claude-code", false},
      {"preferred_not_installed", "auto", "hermes", {{"codex", kSay}}, "codex ", "", kAgentAnswer, "agent", "codex",
       false},
      {"all_fail_or_blank", "auto", std::nullopt, {{"codex", kBlank}, {"claude-code", kFail}, {"hermes", kBlank}},
       "codex claude-code hermes ", "Agent brain Claude Code unavailable: Claude Code 返回失败：坏了\n",
       kOfflineGoodMorning, "auto", std::nullopt, true},
      {"one_that_never_ends", "auto", std::nullopt, {{"codex", kHang}, {"claude-code", kSay}}, "codex claude-code ",
       "Agent brain Codex unavailable: Codex 45 秒没有回应\n", kAgentAnswer, "agent", "claude-code", false},
      {"offline_asks_no_agent", "offline", std::nullopt, {{"codex", kSay}}, "", "", kOfflineGoodMorning, "offline",
       std::nullopt, false},
      {"local_asks_no_agent", "local", std::nullopt, {{"codex", kSay}}, "", "", kOfflineGoodMorning, "local",
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder.path() / ".local");
    std::filesystem::remove_all(folder.path() / "rec");
    folder.make_folder("rec");
    // Made for the case without agents too, where it stays empty.
    folder.make_folder(".local/bin");
    for (const auto& agent : c.agents) install(agent);
    brain->state.config.provider = c.provider;
    brain->state.config.preferred_agent = c.preferred;
    // A parking left by an earlier case, such as "none_installed", would skip the agents of the
    // next one.
    brain->state.parked_until.clear();
    // The prompt includes the recent conversation; only an empty history gives the ending "暂无"
    // checked below.
    brain->state.history.clear();
    sink->seen.clear();
    const std::uint64_t start = clock.now();

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(chat("早安"), c.answer) << c.name;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.substr(0, c.errors.size()), c.errors) << c.name << errors;
    // Searches behind the expected lines, so one agent line too many fails while the endpoint's
    // line is allowed.
    EXPECT_EQ(errors.find("Agent brain", c.errors.size()), std::string::npos) << c.name << errors;
    EXPECT_EQ(record("calls"), c.calls) << c.name;
    EXPECT_EQ(brain->state.config.provider, c.provider_after) << c.name;
    EXPECT_EQ(brain->state.config.preferred_agent, c.preferred_after) << c.name;
    EXPECT_EQ(parked_until(brain->state, kAgentsBrainId), c.agents_parked ? start + 30 : 0u) << c.name;
    // One exchange stored, and only the pet's state reaches the page: agents do not stream.
    EXPECT_EQ(brain->state.history.size(), 2u) << c.name;
    ASSERT_EQ(sink->seen.size(), 1u) << c.name;
    EXPECT_EQ(sink->seen[0].name, "pet-state") << c.name;
    // Every agent of the pass read the same prompt.
    std::string prompt;
    for (const auto& agent : c.agents) {
      const std::string in = record(std::string("in-") + agent.id);
      // Empty means the agent was not reached. The input of hermes is left out of the comparison.
      if (in.empty() || std::string_view(agent.id) == "hermes") continue;
      if (prompt.empty()) prompt = in;
      EXPECT_EQ(in, prompt) << c.name << agent.id;
    }
    if (!prompt.empty()) {
      EXPECT_TRUE(prompt.starts_with("你现在只充当“Mochi”桌面宠物的聊天大脑")) << c.name;
      EXPECT_TRUE(prompt.ends_with("\n最近对话：\n暂无\n用户：早安")) << c.name;
    }
    if (c.preferred_after != c.preferred) {
      // The dereference holds because in this table a changed preference is always a set one; no
      // case clears it.
      EXPECT_NE(file("brain.json").find("\"preferred_agent\": \"" + *c.preferred_after + "\""), std::string::npos)
          << c.name;
    }
  }
}

TEST_F(AgentPipeline, agents_that_failed_are_skipped_for_30_seconds_from_the_start_of_the_reply) {
  folder.make_folder("rec");
  install({"codex", kFail});
  brain->state.config.provider = "agent";
  const std::uint64_t start = clock.now();
  const std::string line = "Agent brain Codex unavailable: Codex 返回失败：坏了\n";
  const struct {
    // Seconds since the first turn. At 29 the agents are skipped and the record stays at one call;
    // at 30 codex runs again and the parking moves to start + 60. The record is not cleared
    // between steps, so the calls add up.
    std::uint64_t at;
    const char* calls;
    std::uint64_t parked_until;
  } steps[] = {{0, "codex ", start + 30}, {29, "codex ", start + 30}, {30, "codex codex ", start + 60}};
  for (const auto& step : steps) {
    clock.set(start + step.at);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(chat("早安"), kOfflineGoodMorning) << step.at;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // The line is searched for rather than compared as a whole, since the failing endpoint can add
    // its own. It must be absent only in the step at 29.
    EXPECT_EQ(errors.find(line) != std::string::npos, step.at != 29) << step.at << errors;
    EXPECT_EQ(record("calls"), step.calls) << step.at;
    EXPECT_EQ(parked_until(brain->state, kAgentsBrainId), step.parked_until) << step.at;
  }
}

// One line of an event stream with a single text delta. dump() escapes control characters, so they
// reach the client inside valid JSON; it throws on invalid UTF-8, so `content` must be well
// formed.
std::string delta_line(std::string_view content) {
  return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump() + "\n";
}

std::string say_only(const std::string& say, const char* emotion = nullptr) {
  // The ordered type keeps say, emotion, actions, memory in this order; the plain json type would
  // sort the keys and the text would not match.
  nlohmann::ordered_json reply{{"say", say}, {"emotion", emotion ? nlohmann::ordered_json(emotion) : nullptr},
                               {"actions", nullptr}, {"memory", nullptr}};
  return reply.dump();
}

// Endpoints that talk without end, fail with a text, answer a page or send control characters:
// each turn ends within its bounds with the reply, the events and the one line it should.
TEST_F(Chat, chatty_failing_and_foreign_endpoints_give_bounded_events_and_one_clear_line) {
  using Ending = ombrel::testing::LoopbackHttpServer::Ending;
  using namespace std::chrono_literals;
  const std::vector<std::string> endless(5000, delta_line("a"));
  const std::vector<std::string> many(2000, delta_line("好"));
  std::string all_good;
  for (int i = 0; i < 2000; ++i) all_good += "好";
  LoopbackReply html(200, "OK", "<!DOCTYPE html>\n<html><body>Sign in</body></html>\n");
  html.content_type = "text/html; charset=utf-8";
  struct Case {
    const char* name;
    LoopbackReply reply;
    std::string answer;
    // The clock of the deltas is frozen, so a stream gives its first text and, if it ends well,
    // its last. One that breaks off sends no last text, hence 1 for the endless case.
    std::size_t max_deltas;
    std::string spoken;      // every delta is a start of it; the last is it when `whole`
    bool whole;
    std::string line;        // on standard error; ends in "…" when only its start is fixed
  };
  // Bodies quoted in an error line are put on one line and cut: "upstream\n\texploded\x01\n"
  // becomes "upstream exploded", and 1000 letters become kShownBodyChars of them plus "…". In the
  // last case the suffix `s` keeps the literal from ending at its \0; the controls vanish, while
  // the printable "[1m" after the escape character stays.
  const Case cases[] = {
      {"endless deltas", LoopbackReply::event_stream(endless, Ending::stall, 1ms), kOfflineGoodMorning, 1,
       std::string(5000, 'a'), false, "Endpoint brain unavailable: 流中断：…"},
      {"many deltas that end", LoopbackReply::event_stream(many), say_only(all_good), 2, all_good, true, ""},
      {"error with a text body", {500, "Internal Server Error", "upstream\n\texploded\x01\n"}, kOfflineGoodMorning,
       0, "", false, "Endpoint brain unavailable: 端点返回 500 Internal Server Error：upstream exploded\n"},
      {"error with a long body", {502, "Bad Gateway", std::string(1000, 'x')}, kOfflineGoodMorning, 0, "", false,
       "Endpoint brain unavailable: 端点返回 502 Bad Gateway：" + std::string(kShownBodyChars, 'x') + "…\n"},
      {"a page instead of a stream", html, kOfflineGoodMorning, 0, "", false,
       "Endpoint brain unavailable: 端点返回 200 OK，但不是对话流（text/html; charset=utf-8）："
       "<!DOCTYPE html> <html><body>Sign in</body></html>\n"},
      {"control characters",
       LoopbackReply::event_stream(
           {delta_line("你\0好\x1b[1m呀\x7f\xc2\x9b！\r\t"s), delta_line("\n{\"emotion\":\"happy\"}")}),
       say_only("你好[1m呀！", "happy"), 2, "你好[1m呀！", true, ""},
  };
  ombrel::testing::FakeTickClock frozen;  // never moves: only the first and the last text go out
  brain->state.ticks = &frozen;
  // The whole-exchange limit is what bounds the turn with the endless stream: after 1500 ms it
  // counts as a failure and the offline reply takes over.
  brain->state.http->set_timeouts_for_testing({.connect = 2000ms, .whole_exchange = 1500ms});
  brain->state.config.provider = "endpoint";
  brain->state.config.ollama_native = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so its address has to be set again below.
    ombrel::testing::LoopbackHttpServer server;
    server.serve("/v1/chat/completions", c.reply);
    brain->state.config.base_url = server.url("/v1");
    brain->state.parked_until[std::string(kEndpointBrainId)] = 0;
    brain->state.history.clear();
    sink->seen.clear();
    const std::uint64_t start = clock.now();

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(chat("早安"), c.answer);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // True only for the endless case; the line for the long body also contains "…" but ends in a
    // newline and is compared exactly.
    if (c.line.ends_with("…")) {
      // "…" takes three bytes in UTF-8, and these are cut off before the comparison.
      EXPECT_TRUE(errors.starts_with(c.line.substr(0, c.line.size() - 3))) << errors;
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    } else {
      EXPECT_EQ(errors, c.line);
    }
    // An empty expected line marks a turn that succeeded, which leaves the endpoint free.
    EXPECT_EQ(parked_until(brain->state, kEndpointBrainId), c.line.empty() ? 0u : start + 120);

    std::vector<std::string> deltas;
    for (const auto& seen : sink->seen)
      if (seen.name == "chat-delta") deltas.push_back(nlohmann::json::parse(seen.payload).get<std::string>());
    EXPECT_LE(deltas.size(), c.max_deltas);
    // A delta carries the whole text so far rather than the new part, so each one must be a
    // beginning of the spoken text.
    for (const std::string& delta : deltas) EXPECT_TRUE(c.spoken.starts_with(delta)) << delta.substr(0, 40);
    if (c.whole) {
      ASSERT_FALSE(deltas.empty());
      EXPECT_EQ(deltas.back(), c.spoken);
      // What was shown last is also what is stored: the 2000 characters, 6000 bytes, go into the
      // history uncut.
      EXPECT_EQ(brain->state.history.back()["content"], c.spoken);
    }
  }
}

// Agents that print far more than a reply, or control characters: the reply is cut as an
// endpoint's, the stored entry is bounded, and nothing of the controls remains.
TEST_F(AgentPipeline, huge_or_garbled_agent_output_is_cut_and_cleaned_before_it_is_used) {
  struct Case {
    const char* name;
    const char* act;
    // Expected size of the spoken text; 0 means that the text is compared with say_start as a
    // whole.
    std::size_t say_bytes;
    std::string say_start;
  };
  // The first program prints 3 MiB of "a"; these are single bytes, so the cut falls exactly at
  // kMaxReplyBytes. In the second the escape character and \001 disappear, and the printable
  // "[31m" remains.
  const Case cases[] = {
      {"huge output", "head -c 3145728 /dev/zero | tr '\\0' 'a'", kMaxReplyBytes, "aaaa"},
      {"control characters", "printf '\\n你\\033[31m好\\001\\n{\"emotion\":\"happy\"}\\n'", 0, "你[31m好"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder.path() / ".local");
    std::filesystem::remove_all(folder.path() / "rec");
    folder.make_folder("rec");
    install({"codex", c.act});
    brain->state.config.provider = "agent";
    // Only the agents need this: codex answers in both cases, so the endpoint is not asked.
    brain->state.parked_until[std::string(kAgentsBrainId)] = 0;
    brain->state.history.clear();

    ::testing::internal::CaptureStderr();
    const nlohmann::json reply = nlohmann::json::parse(chat("早安"));
    // Cutting or cleaning a reply is not a failure, so nothing is logged.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const std::string say = reply["say"].get<std::string>();
    if (c.say_bytes != 0) {
      EXPECT_EQ(say.size(), c.say_bytes);
    } else {
      EXPECT_EQ(say, c.say_start);
    }
    EXPECT_TRUE(say.starts_with(c.say_start));
    ASSERT_EQ(brain->state.history.size(), 2u);
    const std::string stored = brain->state.history.back()["content"].get<std::string>();
    EXPECT_LE(stored.size(), kMaxHistoryEntryBytes);
    // The history has a limit of its own, and what it stores is a beginning of the spoken text.
    EXPECT_TRUE(say.starts_with(stored));
    // Two entries at their limit, plus 200 bytes for the keys, roles and brackets around them.
    EXPECT_LE(file("history.json").size(), 2 * kMaxHistoryEntryBytes + 200);
  }
}

}  // namespace
}  // namespace ombrel::brain
