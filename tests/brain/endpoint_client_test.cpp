#include "brain/endpoint_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brain/brain_fixture.h"
#include "system/support/loopback_http_server.h"

namespace ombrel::brain {
namespace {

using namespace std::chrono_literals;
using ombrel::testing::LoopbackHttpServer;
using Ending = LoopbackHttpServer::Ending;
using Reply = LoopbackHttpServer::Reply;

BrainConfig config_of(std::string provider, std::string base_url, std::optional<bool> ollama_native) {
  BrainConfig config;
  config.provider = std::move(provider);
  config.base_url = std::move(base_url);
  config.ollama_native = ollama_native;
  return config;
}

TEST(EndpointRoute, local_runtime_dialect_and_url_follow_the_settings) {
  struct Case {
    const char* provider;
    const char* base_url;
    std::optional<bool> ollama_native;
    bool local;
    const char* url;
  };
  const Case cases[] = {
      {"auto", "http://127.0.0.1:9421/v1", std::nullopt, true, "http://127.0.0.1:9421/v1/chat/completions"},
      {"auto", "http://localhost:9421/v1", std::nullopt, true, "http://localhost:9421/v1/chat/completions"},
      {"auto", "http://127.0.0.1:9421", std::nullopt, false, "http://127.0.0.1:9421/chat/completions"},
      {"local", "http://127.0.0.1:9421", std::nullopt, true, "http://127.0.0.1:9421/chat/completions"},
      {"auto", "http://127.0.0.1:11434/v1", std::nullopt, false, "http://127.0.0.1:11434/api/chat"},
      {"auto", "http://127.0.0.1:11434/v1", false, false, "http://127.0.0.1:11434/v1/chat/completions"},
      {"local", "http://127.0.0.1:11434/v1", std::nullopt, true, "http://127.0.0.1:11434/api/chat"},
      {"endpoint", "https://api.example.com/v1///", std::nullopt, false, "https://api.example.com/v1/chat/completions"},
      {"endpoint", "https://api.example.com/v1/", true, false, "https://api.example.com/api/chat"},
      {"endpoint", "http://gpu.lan:8080", true, false, "http://gpu.lan:8080/api/chat"},
  };
  for (const Case& c : cases) {
    const BrainConfig config = config_of(c.provider, c.base_url, c.ollama_native);
    EXPECT_EQ(is_local_runtime(config), c.local) << c.provider << " " << c.base_url;
    EXPECT_EQ(chat_url(config.base_url, speaks_ollama(config) ? Dialect::ollama : Dialect::openai), c.url)
        << c.provider << " " << c.base_url;
  }
}

TEST(EndpointRoute, each_dialect_sends_its_body_byte_for_byte) {
  BrainConfig config;
  config.model = "m";
  const nlohmann::json messages = nlohmann::json::array({{{"content", "嗨"}, {"role", "user"}}});
  const std::string sent = R"("messages":[{"content":"嗨","role":"user"}],"model":"m",)";
  EXPECT_EQ(chat_body_text(chat_body(config, false, Dialect::openai, messages)),
            "{" + sent + R"("stream":true,"temperature":0.699999988079071})");
  EXPECT_EQ(chat_body_text(chat_body(config, true, Dialect::openai, messages)),
            R"({"max_tokens":256,)" + sent.substr(0, sent.find("\"model\"")) + R"("min_p":0,"model":"m",)" +
                R"("presence_penalty":1.5,"repeat_penalty":1.12,"stream":true,"temperature":0.6,"top_k":20,"top_p":0.95})");
  config.think = true;
  EXPECT_EQ(chat_body_text(chat_body(config, true, Dialect::ollama, messages)),
            R"({"keep_alive":-1,)" + sent + R"("options":{"temperature":0.699999988079071},"stream":true,"think":true})");
  config.temperature = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(chat_body_text(chat_body(config, false, Dialect::openai, messages)),
            "{" + sent + R"("stream":true,"temperature":null})");
}

TEST(EndpointRoute, status_texts_carry_the_reason_phrase) {
  EXPECT_EQ(endpoint_status_text(404), "404 Not Found");
  EXPECT_EQ(endpoint_status_text(400), "400 Bad Request");
  EXPECT_EQ(endpoint_status_text(599), "599 <unknown status code>");
}

std::string sse(std::string_view content) {
  return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump() + "\n";
}
std::string ndjson(std::string_view content) {
  return nlohmann::json{{"message", {{"content", content}, {"role", "assistant"}}}}.dump() + "\n";
}

Reply streamed(std::vector<std::string> pieces, Ending ending = Ending::finish) {
  return Reply::event_stream(std::move(pieces), ending, 5ms);
}

// Splits text inside its first multi-byte character, so the character straddles two pieces.
std::vector<std::string> split_inside_a_character(const std::string& text) {
  const std::size_t at = text.find("\xe5\xa5\xbd");  // 好
  return {text.substr(0, at + 1), text.substr(at + 1)};
}

class EndpointChatTest : public ombrel::brain::testing::BrainFixture {
 protected:
  EndpointChatTest() : state(load()) { pet = {"豆豆", 0.8f, 0.6f, false}; }

  void point_at(std::string provider, std::string base_url, std::optional<bool> ollama_native) {
    state.config.provider = std::move(provider);
    state.config.base_url = std::move(base_url);
    state.config.ollama_native = ollama_native;
  }
  Result<BrainReply> chat(const std::string& text) { return llm_chat(text, pet, state, events); }
  std::vector<std::string> deltas() const {
    std::vector<std::string> out;
    for (const auto& e : events.events) {
      EXPECT_EQ(e.name, "chat-delta");
      out.push_back(nlohmann::json::parse(e.payload).get<std::string>());
    }
    return out;
  }
  // Every delta is the whole spoken text so far, growing, never repeated, never metadata.
  void expect_growing_deltas_ending_in(const std::string& last) {
    const std::vector<std::string> seen = deltas();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), last);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(last.rfind(seen[i], 0), 0u) << seen[i];
      if (i > 0) {
        EXPECT_NE(seen[i], seen[i - 1]);
      }
    }
  }

  LoopbackHttpServer server;
  BrainState state;
  PetContext pet;
};

TEST_F(EndpointChatTest, an_openai_stream_shows_its_speech_and_stores_the_turn) {
  std::vector<std::string> pieces = {": keep-alive\n", "event: message\nid: 1\n",
                                     R"(data: {"choices":[{"delta":{"role":"assistant"}}]})" "\n"};
  for (std::string& piece : split_inside_a_character(sse("你好"))) pieces.push_back(piece);
  pieces.push_back("data: [DONE]\n\n");  // reading goes on to the end of the body
  pieces.push_back("data:" + sse("呀！").substr(5, std::string::npos));
  pieces.push_back(sse("\n{\"emotion\":\"happy\",\"actions\":[\"wave\"],\"memory\":[\"用户喜欢猫\"]}"));
  pieces.push_back("data: not json\n");
  pieces.push_back(sse("never handled").substr(0, sse("never handled").size() - 1));  // no line feed
  server.serve("/v1/chat/completions", streamed(pieces));
  point_at("endpoint", server.url("/v1/"), false);
  state.config.api_key = "sk-test";

  const Result<BrainReply> reply = chat("我喜欢猫");
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(brain_reply_json(*reply), R"({"say":"你好呀！","emotion":"happy","actions":["wave"],"memory":["用户喜欢猫"]})");
  expect_growing_deltas_ending_in("你好呀！");

  const auto requests = server.received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].head.rfind("POST /v1/chat/completions HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[0].head.find("\r\nAuthorization: Bearer sk-test\r\n"), std::string::npos);
  EXPECT_NE(requests[0].head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(requests[0].head.find("Expect"), std::string::npos);
  EXPECT_EQ(requests[0].head.find("User-Agent"), std::string::npos);  // only the headers above
  const nlohmann::json body = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(body["messages"].back().dump(), R"({"content":"我喜欢猫","role":"user"})");
  EXPECT_EQ(requests[0].body.find("sk-test"), std::string::npos);

  EXPECT_EQ(file("history.json"),
            R"([{"content":"我喜欢猫","role":"user"},{"content":"你好呀！","role":"assistant"}])");
  ASSERT_EQ(state.memories.size(), 1u);
  EXPECT_EQ(state.memories[0].content, "用户喜欢猫");
  EXPECT_NE(file("memories.json").find("用户喜欢猫"), std::string::npos);
}

TEST_F(EndpointChatTest, an_ollama_server_that_rejects_think_is_asked_once_more_without_it) {
  std::vector<std::string> pieces = split_inside_a_character(ndjson("晚安好梦"));
  pieces.push_back("not json\n");
  pieces.push_back(R"({"done":true,"message":{"content":"","role":"assistant"}})" "\n");
  pieces.push_back(ndjson("\n{\"emotion\":\"sleepy\"}"));  // after the done line: still read
  server.serve_in_turn("/api/chat", {{400, "Bad Request", R"({"error":"\"m\" does not support thinking"})"},
                                     streamed(pieces)});
  point_at("auto", server.url("/v1"), true);
  state.config.think = true;

  const Result<BrainReply> reply = chat("晚安");
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->say, "晚安好梦");
  EXPECT_EQ(reply->emotion, "sleepy");
  expect_growing_deltas_ending_in("晚安好梦");

  const auto requests = server.received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].head.find("Authorization"), std::string::npos);  // no key, no header
  nlohmann::json first = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(first["think"], true);
  first.erase("think");
  EXPECT_EQ(requests[1].body, chat_body_text(first));
  EXPECT_EQ(state.history.size(), 2u);
}

TEST_F(EndpointChatTest, failures_give_their_error_text_and_store_nothing) {
  struct Case {
    const char* name;
    bool ollama;
    std::vector<Reply> replies;
    std::string error;  // the whole text, or its start when it ends in "…"
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"status with a JSON body", false, {{404, "Not Found", R"({"z":1,"a":"没有"})"}},
       R"(端点返回 404 Not Found：{"a":"没有","z":1})", 1},
      {"unknown status, body not JSON", false, {{599, "", "oops"}}, "端点返回 599 <unknown status code>：oops", 1},
      {"status without a body", false, {{503, "Service Unavailable", ""}}, "端点返回 503 Service Unavailable：null", 1},
      {"ollama error without think", true, {{500, "Internal Server Error", "model \"m\" not found"}},
       "端点返回错误：model \"m\" not found", 1},
      {"ollama rejects think twice", true, {{400, "Bad Request", R"({"error":"think"})"}},
       R"(端点返回 400 Bad Request：{"error":"think"})", 2},
      {"ollama error line", true, {streamed({ndjson("半句"), R"({"error":"out of memory"})" "\n"})},
       "Ollama 报错：out of memory", 1},
      {"cut stream", false, {streamed({sse("半句"), "data: {"}, Ending::cut)}, "流中断：…", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer fake;
    fake.serve_in_turn(c.ollama ? "/api/chat" : "/v1/chat/completions", c.replies);
    point_at("endpoint", fake.url("/v1"), c.ollama);
    const Result<BrainReply> reply = chat("你好");
    ASSERT_FALSE(reply.ok());
    if (c.error.ends_with("…")) {
      EXPECT_EQ(reply.error().message.rfind(c.error.substr(0, c.error.size() - 3), 0), 0u) << reply.error().message;
    } else {
      EXPECT_EQ(reply.error().message, c.error);
    }
    EXPECT_EQ(fake.received().size(), c.requests);
  }
  EXPECT_TRUE(state.history.empty());
  EXPECT_EQ(file("history.json"), "<missing>");
  EXPECT_EQ(file("memories.json"), "<missing>");
}

TEST_F(EndpointChatTest, no_response_names_the_url_without_its_credentials) {
  const std::string port = std::to_string(ombrel::testing::unused_loopback_port());
  point_at("endpoint", "http://me:hunter2@127.0.0.1:" + port + "/v1", false);
  const Result<BrainReply> reply = chat("你好");
  ASSERT_FALSE(reply.ok());
  const std::string prefix = "连不上大脑端点（http://127.0.0.1:" + port + "/v1/chat/completions）：";
  EXPECT_EQ(reply.error().message.rfind(prefix, 0), 0u) << reply.error().message;
  EXPECT_GT(reply.error().message.size(), prefix.size());
  EXPECT_EQ(reply.error().message.find("hunter2"), std::string::npos);
}

TEST_F(EndpointChatTest, a_stalled_stream_breaks_at_the_whole_exchange_deadline) {
  state.http->set_timeouts_for_testing({.connect = 2000ms, .whole_exchange = 1500ms});
  server.serve("/v1/chat/completions", streamed({sse("嗯")}, Ending::stall));
  point_at("endpoint", server.url("/v1"), false);
  const Result<BrainReply> reply = chat("你好");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message.rfind("流中断：", 0), 0u) << reply.error().message;
  EXPECT_EQ(deltas(), std::vector<std::string>{"嗯"});  // what was shown stays shown
}

// Every other test shortens the deadline; a real turn runs under the state's own client as built.
TEST_F(EndpointChatTest, a_turn_runs_under_a_whole_exchange_deadline_of_45_seconds) {
  EXPECT_EQ(state.http->timeouts().whole_exchange, 45s);
  EXPECT_EQ(state.http->timeouts().connect, 2s);
}

TEST_F(EndpointChatTest, a_non_streaming_answer_gives_an_empty_reply) {
  server.serve("/v1/chat/completions", {200, "OK", R"({"choices":[{"message":{"content":"hi"}}]})"});
  point_at("endpoint", server.url("/v1"), false);
  const Result<BrainReply> remote = chat("你好");
  ASSERT_TRUE(remote.ok());
  EXPECT_EQ(brain_reply_json(*remote), R"({"say":null,"emotion":null,"actions":null,"memory":null})");
  EXPECT_TRUE(events.events.empty());

  point_at("local", server.url("/v1"), false);
  const Result<BrainReply> local = chat("在吗");
  ASSERT_TRUE(local.ok());
  EXPECT_EQ(local->say, "我在听呢，你可以再说详细一点～");
  EXPECT_EQ(local->emotion, "idle");
}

TEST_F(EndpointChatTest, the_local_runtime_cleans_its_speech_picks_an_emotion_and_keeps_no_memory) {
  server.serve("/v1/chat/completions",
               streamed({sse("助手：助手：抱抱你"), sse("\n{\"memory\":[\"用户难过\"]}")}));
  point_at("local", server.url("/v1"), false);
  struct Case {
    const char* text;
    const char* emotion;
  };
  for (const Case& c : {Case{"我不开心", "sad"}, Case{"你好", "happy"}, Case{"今天下雨", "idle"}}) {
    const Result<BrainReply> reply = chat(c.text);
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(brain_reply_json(*reply),
              std::string(R"({"say":"抱抱你","emotion":")") + c.emotion + R"(","actions":null,"memory":null})");
  }
  EXPECT_TRUE(state.memories.empty());
  EXPECT_EQ(state.history.size(), 6u);
  const nlohmann::json body = nlohmann::json::parse(server.received().back().body);
  EXPECT_EQ(body["max_tokens"], 256);
  EXPECT_EQ(body["messages"].size(), 6u);  // the system prompt, four stored entries, the text
}

TEST_F(EndpointChatTest, a_huge_reply_is_capped_and_the_stream_still_read_to_its_end) {
  const std::string block(64 * 1024, 'a');
  std::vector<std::string> pieces;
  for (std::size_t sent = 0; sent <= kMaxReplyBytes + block.size(); sent += block.size()) pieces.push_back(sse(block));
  pieces.push_back(sse("tail"));
  Reply reply = streamed(pieces);
  reply.pause = 0ms;
  server.serve("/v1/chat/completions", reply);
  point_at("endpoint", server.url("/v1"), false);
  const Result<BrainReply> answer = chat("长");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(answer->say->size(), kMaxReplyBytes);
  EXPECT_EQ(answer->say->find("tail"), std::string::npos);
}

}  // namespace
}  // namespace ombrel::brain
