// llm_chat: one chat turn against the language-model endpoint of the brain configuration: the
// local runtime, an Ollama server in its native dialect, or any OpenAI-compatible server. The
// answer streams in (server-sent events, or Ollama's JSON lines); the spoken part so far goes to
// every window as "chat-delta" when it changed, at most once per kDeltaInterval, and the last
// spoken text always; the whole text, control characters removed, becomes a BrainReply, and the
// exchange (with any new memories) is stored. A successful answer that is neither the dialect's
// stream nor JSON (an HTML page) is a failure of the endpoint.
//
// Runs in the chat task with the brain lock held; blocks on the network for up to the client's
// whole-exchange deadline, twice at most (one resend). A turn that fails stores nothing. The API
// key goes out only in the Authorization header; error texts carry the URL without credentials.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/event_sink.h"
#include "base/result.h"
#include "brain/brain.h"
#include "brain/brain_config.h"
#include "brain/brain_reply.h"
#include "brain/brain_state.h"
#include "brain/pet_context.h"

namespace ombrel::brain {

// The reply text kept of one stream; the rest of the stream is still read, and dropped.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;
// How long a failed endpoint is skipped.
inline constexpr std::uint64_t kEndpointParkSeconds = 120;
// How much of an error answer's body is kept for its message.
inline constexpr std::size_t kMaxErrorBodyBytes = 64 * 1024;
// How much of a body an error text shows, in characters.
inline constexpr std::size_t kShownBodyChars = 300;
// The shortest time between two "chat-delta" events of one turn.
inline constexpr std::chrono::milliseconds kDeltaInterval{50};

// The program's own local runtime: provider "local", or a base_url on its port.
bool is_local_runtime(const BrainConfig& config);
// Whether a chat URL is on loopback at the local runtime's own port, which no other user's
// program may hold (other loopback servers, such as an Ollama service, may run under any account).
bool guards_runtime_port(const std::string& url, std::uint16_t runtime_port);
// Ollama's native chat: ollama_native when set, else a base_url containing "11434".
bool speaks_ollama(const BrainConfig& config);

enum class Dialect { openai, ollama };

std::string chat_url(const std::string& base_url, Dialect dialect);
// The request body, keys in byte order; messages as given.
nlohmann::json chat_body(const BrainConfig& config, bool local, Dialect dialect, nlohmann::json messages);
// Compact, the temperature the 32-bit setting widened to double (0.7 goes out 0.699999988079071),
// a non-finite number as null.
std::string chat_body_text(const nlohmann::json& body);

// "404 Not Found"; "599 <unknown status code>" for a code without a reason phrase.
std::string endpoint_status_text(long status);

// The reply, or the error text the chat writes to standard error before it falls back.
Result<BrainReply> llm_chat(const std::string& text, const PetContext& pet, BrainState& state, EventSink& events);

// The endpoint as a brain: llm_chat; a failed turn writes its error text to standard error and
// declines.
class EndpointBrain final : public Brain {
 public:
  std::string_view id() const override { return kEndpointBrainId; }
  std::uint64_t park_seconds() const override { return kEndpointParkSeconds; }
  std::optional<BrainReply> reply(const ChatTurn& turn, BrainState& state, EventSink& events) override;
};

}  // namespace ombrel::brain
