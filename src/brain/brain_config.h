// BrainConfig: which brain answers the chat and how the language-model endpoint is reached,
// stored as brain.json in the per-user folder. The file holds the endpoint's API key: it is
// written 0600 and its text never goes to a log, an event or a reply.
//
// Pure functions; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ombrel::brain {

inline constexpr const char* kBrainConfigFile = "brain.json";

// Fields in the key order of brain.json.
struct BrainConfig {
  std::string provider = "auto";  // "auto", "agent", "local", "offline"; "endpoint" from edited files
  std::optional<std::string> preferred_agent;
  bool onboarding_done = false;
  std::string base_url = "http://127.0.0.1:11434/v1";
  std::string model = "qwen3.6:35b-a3b";
  std::string api_key;  // empty: none
  float temperature = 0.7f;
  std::optional<bool> ollama_native;  // none: decided from base_url
  bool think = false;

  bool operator==(const BrainConfig&) const = default;
};

BrainConfig default_brain_config();

// One JSON object: known keys in any order, each with its own type (null only for
// preferred_agent and ollama_native), unknown keys skipped, missing ones at their defaults. A key
// given twice, a byte-order mark, trailing text or any type fault rejects the whole text.
Result<BrainConfig> parse_brain_config(std::string_view text);

// Two-space pretty JSON in field order, temperature as its shortest single-precision text, no
// line feed at the end.
std::string brain_config_file_text(const BrainConfig& config);

}  // namespace ombrel::brain
