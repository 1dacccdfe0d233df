#include "brain/endpoint_client.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json_sort.h"
#include "base/json_write.h"
#include "base/page_events.h"
#include "base/stderr_line.h"
#include "base/strict_json.h"
#include "base/text.h"
#include "brain/endpoint_prompt.h"
#include "brain/local_brain.h"
#include "brain/memory.h"
#include "system/curl_setup.h"
#include "system/http_get.h"
#include "system/http_stream.h"
#include "system/loopback_listener.h"

namespace ombrel::brain {
namespace {

using platform::HttpStreamOutcome;

constexpr JsonStyle kBodyStyle{JsonLayout::compact, JsonFloats::f64, JsonNonFinite::null};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool is_success(long status) { return status >= 200 && status <= 299; }

// A string member of an object, or null.
const std::string* string_member(const JsonValue& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Cuts the received bytes into lines and collects the reply text of either dialect. Bytes stay
// bytes until a whole line is there, so a character split between two pieces arrives whole. The
// spoken text goes out at most once per kDeltaInterval (timed from the end of the last send, so a
// slow sink gets fewer), always carrying the latest text; finish() sends what is still unsent.
class StreamReader {
 public:
  StreamReader(Dialect dialect, EventSink& events, const platform::TickClock& ticks)
      : dialect_(dialect), events_(events), ticks_(ticks) {}

  // False when a line carried an error that ends the turn (error() says which).
  bool take(std::string_view bytes) {
    if (start_.size() < kMaxErrorBodyBytes) start_.append(bytes.substr(0, kMaxErrorBodyBytes - start_.size()));
    pending_.append(bytes);
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = utf8_lossy(std::string_view(pending_).substr(start, end - start));
      const std::string_view trimmed = trim_white_space(line);
      if (!trimmed.empty() && !handle_line(trimmed)) return false;
    }
    pending_.erase(0, start);
    // A last line without a line feed is never handled; it need not grow without bound either.
    if (pending_.size() > kMaxReplyBytes) pending_.clear();
    if (!sent_at_ || ticks_.now() - *sent_at_ >= kDeltaInterval) send_spoken();
    return true;
  }

  void finish() { send_spoken(); }

  // A body that is neither the dialect's stream nor one JSON value (an HTML page, a proxy's text):
  // no line of the dialect came and its start does not read as JSON.
  bool is_foreign_body() const {
    return !dialect_line_seen_ && !is_blank(start_) && !parse_strict_json(utf8_lossy(start_)).ok();
  }

  const std::string& body_start() const { return start_; }
  const std::string& reply() const { return reply_; }
  const std::string& error() const { return error_; }

 private:
  void send_spoken() {
    if (reply_.size() == spoken_of_) return;  // nothing new since the last look
    spoken_of_ = reply_.size();
    std::string spoken = spoken_text(reply_);
    if (spoken.empty() || spoken == last_spoken_) return;
    events_.emit(kChatDeltaEvent, spoken);
    last_spoken_ = std::move(spoken);
    sent_at_ = ticks_.now();
  }

  bool handle_line(std::string_view line) {
    if (dialect_ == Dialect::ollama) {
      const Result<JsonValue> value = parse_strict_json(line);
      if (!value.ok()) return true;
      dialect_line_seen_ = true;
      if (const std::string* error = string_member(*value, "error")) {
        error_ = "Ollama 报错：" + *error;
        return false;
      }
      if (value->is_object()) {
        if (const auto m = value->find("message"); m != value->end())
          if (const std::string* content = string_member(*m, "content")) append(*content);
      }
      return true;
    }
    for (std::string_view field : {"event:", "id:", "retry:", ":"})
      if (line.starts_with(field)) dialect_line_seen_ = true;
    if (!line.starts_with("data:")) return true;  // event names, ids, comments
    dialect_line_seen_ = true;
    const std::string_view data = trim_white_space(line.substr(5));
    if (data == "[DONE]") return true;
    const Result<JsonValue> value = parse_strict_json(data);
    if (!value.ok() || !value->is_object()) return true;
    const auto choices = value->find("choices");
    if (choices == value->end() || !choices->is_array() || choices->empty()) return true;
    const JsonValue& first = choices->front();
    if (!first.is_object()) return true;
    if (const auto delta = first.find("delta"); delta != first.end())
      if (const std::string* content = string_member(*delta, "content")) append(*content);
    return true;
  }

  // Control characters of the model never reach the page, the history or the reply.
  void append(std::string_view piece) {
    if (reply_.size() >= kMaxReplyBytes) return;
    reply_.append(cut_to_bytes(without_control_characters(piece), kMaxReplyBytes - reply_.size()));
  }

  Dialect dialect_;
  EventSink& events_;
  const platform::TickClock& ticks_;
  std::string pending_;
  std::string reply_;
  std::string start_;  // the first bytes of the body, for the error text of a foreign body
  bool dialect_line_seen_ = false;
  std::string last_spoken_;
  std::size_t spoken_of_ = 0;  // the reply's size when its spoken text was last computed
  std::optional<std::chrono::milliseconds> sent_at_;
  std::string error_;
};

// One POST: a 2xx body goes through the reader, any other body is kept (bounded) for its message.
struct Sent {
  HttpStreamOutcome outcome;
  std::string error_body;
  std::string content_type;
};

Sent send(platform::HttpStreamClient& http, const std::string& url, const std::string& api_key,
          const std::string& body, StreamReader& reader) {
  std::vector<std::string> headers{"Content-Type: application/json"};
  if (!api_key.empty()) headers.push_back("Authorization: Bearer " + api_key);
  Sent sent;
  bool streaming = false;
  sent.outcome = http.post(
      url, headers, body,
      [&](long status, std::string_view type) {
        streaming = is_success(status);
        sent.content_type = type;
      },
      [&](std::string_view bytes) {
        if (streaming) return reader.take(bytes);
        if (sent.error_body.size() < kMaxErrorBodyBytes)
          sent.error_body.append(bytes.substr(0, kMaxErrorBodyBytes - sent.error_body.size()));
        return true;
      });
  return sent;
}

// A peer's text as one line of a log: control characters gone, each run of white space one
// blank, at most kShownBodyChars characters ("…" marks a cut).
std::string one_line(std::string_view bytes) {
  const std::string text = without_control_characters(utf8_lossy(bytes));
  std::string line;
  for (const char c : text) {
    if (c != '\n' && c != '\t') {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  const std::string_view shown = trim_white_space(line);
  const std::string_view cut = cut_code_points(shown, kShownBodyChars);
  return std::string(cut) + (cut.size() < shown.size() ? "…" : "");
}

// An error answer's body as its message shows it: the JSON written compactly, keys in byte
// order; other text as one line; null when there is none.
std::string error_body_text(const std::string& body) {
  if (is_blank(body)) return "null";
  const Result<JsonValue> value = parse_strict_json(utf8_lossy(body));
  return one_line(value.ok() ? write_json(sorted_json(*value)) : body);
}

void post_process_local(BrainReply& reply, const std::string& text) {
  reply.say = clean_reply_text(reply.say.value_or(""), text);
  if (!reply.emotion) {
    if (contains(text, "难过") || contains(text, "不开心")) {
      reply.emotion = "sad";
    } else if (contains(text, "你好") || contains(text, "谢谢") || contains(text, "开心")) {
      reply.emotion = "happy";
    } else {
      reply.emotion = "idle";
    }
  }
  reply.memory.reset();  // the small model's memories are not trusted
}

}  // namespace

bool guards_runtime_port(const std::string& url, std::uint16_t runtime_port) {
  return platform::loopback_port_of(url) == runtime_port;
}

bool is_local_runtime(const BrainConfig& config) {
  return config.provider == "local" || is_local_brain_url(config.base_url);
}

bool speaks_ollama(const BrainConfig& config) {
  return config.ollama_native ? *config.ollama_native : contains(config.base_url, "11434");
}

std::string chat_url(const std::string& base_url, Dialect dialect) {
  std::string base = base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (dialect == Dialect::openai) return base + "/chat/completions";
  if (std::string_view(base).ends_with("/v1")) base.resize(base.size() - 3);
  return base + "/api/chat";
}

nlohmann::json chat_body(const BrainConfig& config, bool local, Dialect dialect, nlohmann::json messages) {
  const double temperature = static_cast<double>(config.temperature);
  if (dialect == Dialect::ollama) {
    return {{"keep_alive", -1},
            {"messages", std::move(messages)},
            {"model", config.model},
            {"options", {{"temperature", temperature}}},
            {"stream", true},
            {"think", config.think}};
  }
  if (local) {
    return {{"max_tokens", 256},     {"messages", std::move(messages)}, {"min_p", 0},
            {"model", config.model}, {"presence_penalty", 1.5},          {"repeat_penalty", 1.12},
            {"stream", true},        {"temperature", 0.6},               {"top_k", 20},
            {"top_p", 0.95}};
  }
  return {{"messages", std::move(messages)}, {"model", config.model}, {"stream", true}, {"temperature", temperature}};
}

std::string chat_body_text(const nlohmann::json& body) { return write_json(body, kBodyStyle); }

std::string endpoint_status_text(long status) {
  std::string text = platform::http_status_text(status);
  if (text == std::to_string(status)) text += " <unknown status code>";
  return text;
}

Result<BrainReply> llm_chat(const std::string& text, const PetContext& pet, BrainState& state, EventSink& events) {
  const BrainConfig& config = state.config;
  const bool local = is_local_runtime(config);
  const Dialect dialect = speaks_ollama(config) ? Dialect::ollama : Dialect::openai;
  const std::string url = chat_url(config.base_url, dialect);
  const PromptKind kind = local ? PromptKind::local_runtime : PromptKind::endpoint;
  nlohmann::json body =
      chat_body(config, local, dialect, endpoint_messages(kind, pet, state.memories, state.history, text));
  const auto no_response = [&url](const HttpStreamOutcome& outcome) {
    return make_error("连不上大脑端点（" + platform::url_for_display(url) + "）：" + outcome.error);
  };

  // Another user's program on the local runtime's port would read every line and memory. Other
  // loopback servers (an Ollama service under its own account) are the user's own choice.
  if (const std::uint16_t port = state.local_runtime_port;
      local && guards_runtime_port(url, port) &&
      platform::loopback_listener_owner(port) == platform::ListenerOwner::foreign)
    return make_error("本地大脑的端口 " + std::to_string(port) + " 被其他用户的程序占用");

  StreamReader reader(dialect, events, *state.ticks);
  Sent sent = send(*state.http, url, config.api_key, chat_body_text(body), reader);
  if (sent.outcome.failure == HttpStreamOutcome::Failure::no_response) return no_response(sent.outcome);
  if (dialect == Dialect::ollama && !is_success(sent.outcome.status)) {
    const std::string answer = utf8_lossy(sent.error_body);
    if (!contains(answer, "think")) return make_error("端点返回错误：" + one_line(answer));
    // Models without a thinking mode reject the option; they get one more try without it.
    body.erase("think");
    sent = send(*state.http, url, config.api_key, chat_body_text(body), reader);
    if (sent.outcome.failure == HttpStreamOutcome::Failure::no_response) return no_response(sent.outcome);
  }
  if (!is_success(sent.outcome.status))
    return make_error("端点返回 " + endpoint_status_text(sent.outcome.status) + "：" + error_body_text(sent.error_body));
  if (sent.outcome.failure == HttpStreamOutcome::Failure::stopped) return make_error(reader.error());
  if (sent.outcome.failure == HttpStreamOutcome::Failure::broken_stream)
    return make_error("流中断：" + sent.outcome.error);
  if (reader.is_foreign_body())
    return make_error("端点返回 " + endpoint_status_text(sent.outcome.status) + "，但不是对话流（" +
                      (sent.content_type.empty() ? std::string("没有 Content-Type") : sent.content_type) +
                      "）：" + one_line(reader.body_start()));
  reader.finish();  // the last text is always shown

  BrainReply reply = parse_brain_reply(reader.reply());
  if (local) post_process_local(reply, text);
  record_exchange(state, text, reply);  // stores the memories first, when the reply has any
  return reply;
}

std::optional<BrainReply> EndpointBrain::reply(const ChatTurn& turn, BrainState& state, EventSink& events) {
  Result<BrainReply> answer = llm_chat(turn.text, turn.pet, state, events);
  if (answer.ok()) return std::move(*answer);  // llm_chat stored the exchange
  write_stderr_line("Endpoint brain unavailable: " + answer.error().message);
  return std::nullopt;
}

}  // namespace ombrel::brain
