/*
 * Converts the brain settings from and to their JSON text. Both directions name the same nine keys
 * by hand, so a field added to the struct has to be added to the reader and the writer, or it is
 * lost at the next save.
 */
#include "brain/brain_config.h"

#include "base/json_write.h"
#include "base/strict_json.h"
#include "brain/json_object.h"

namespace ombrel::brain {

Status read_value(const JsonValue& v, BrainConfig& out) {
  // Comes first, so a text that gives "model" twice is turned down before a field of out is
  // filled.
  OMBREL_TRY(reject_repeated_keys(v));
  return FieldReader(v, RecordForm::object)
      .optional("provider", out.provider)
      .optional("preferred_agent", out.preferred_agent)
      .optional("onboarding_done", out.onboarding_done)
      .optional("base_url", out.base_url)
      .optional("model", out.model)
      .optional("api_key", out.api_key)
      .optional("temperature", out.temperature)
      .optional("ollama_native", out.ollama_native)
      .optional("think", out.think)
      .finish();
}

BrainConfig default_brain_config() { return BrainConfig{}; }

Result<BrainConfig> parse_brain_config(std::string_view text) { return read_json_text<BrainConfig>(text); }

std::string brain_config_file_text(const BrainConfig& config) {
  // Keeps the order of insertion, so the assignments below fix the key order of the file; plain
  // nlohmann::json would sort the keys.
  nlohmann::ordered_json object;
  object["provider"] = config.provider;
  // No value is written as null, not left out.
  object["preferred_agent"] = config.preferred_agent ? nlohmann::ordered_json(*config.preferred_agent) : nullptr;
  object["onboarding_done"] = config.onboarding_done;
  object["base_url"] = config.base_url;
  object["model"] = config.model;
  object["api_key"] = config.api_key;
  object["temperature"] = config.temperature;
  object["ollama_native"] = config.ollama_native ? nlohmann::ordered_json(*config.ollama_native) : nullptr;
  object["think"] = config.think;
  // A temperature that is not finite cannot come from the reader; clamped, the file still reads.
  return write_json(object, JsonStyle{JsonLayout::pretty, JsonFloats::f32});
}

}  // namespace ombrel::brain
