/*
 * Builds the JSON objects that instruct the pet and hands them to an event sink. Each factory
 * fills a fresh object and moves it into the private constructor. Optional values that are absent,
 * and numbers that are not finite, stay in the object as null, so their keys are still there for a
 * listener.
 */
#include "base/pbp_command.h"

#include <cmath>

#include "base/page_events.h"

namespace ombrel {

namespace {

nlohmann::json optional_text(std::optional<std::string> text) {
  return text ? nlohmann::json(std::move(*text)) : nlohmann::json(nullptr);
}

// No non-finite number goes out: JSON has no text for it.
nlohmann::json number(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr); }

}  // namespace

PbpCommand PbpCommand::say(std::string text, std::optional<std::string> emotion, Origin origin) {
  nlohmann::json object = {{"type", "say"}, {"text", std::move(text)}, {"emotion", optional_text(std::move(emotion))}};
  // A relayed text has no "local" key at all, rather than one that is false.
  if (origin == Origin::own_remark) object["local"] = true;
  return PbpCommand(std::move(object));
}

PbpCommand PbpCommand::emote(std::string emotion, double intensity) {
  // nlohmann makes an object of a braced list only when every element is a pair that opens with a
  // string; one element of another shape would turn the whole list into an array.
  return PbpCommand({{"type", "emote"}, {"emotion", std::move(emotion)}, {"intensity", number(intensity)}});
}

PbpCommand PbpCommand::act(std::string action) {
  return PbpCommand({{"type", "act"}, {"action", std::move(action)}});
}

PbpCommand PbpCommand::notify(std::string title, std::optional<std::string> body, std::string level) {
  return PbpCommand({{"type", "notify"},
                     {"title", std::move(title)},
                     {"body", optional_text(std::move(body))},
                     {"level", std::move(level)}});
}

PbpCommand PbpCommand::task_progress(std::string task_id, std::optional<std::string> title,
                                     std::string status, std::optional<double> progress,
                                     std::optional<std::string> detail) {
  // The test on progress asks whether a value is present, so 0.0 stays a number, while an absent
  // progress and a NaN both become null.
  return PbpCommand({{"type", "task_progress"},
                     {"task_id", std::move(task_id)},
                     {"title", optional_text(std::move(title))},
                     {"status", std::move(status)},
                     {"progress", progress ? number(*progress) : nlohmann::json(nullptr)},
                     {"detail", optional_text(std::move(detail))}});
}

void emit_pbp_command(EventSink& events, const PbpCommand& command) {
  events.emit(kPbpCommandEvent, command.json());
}

}  // namespace ombrel
