/*
 * Shortens a token count to a few characters, puts it into the warning sentence and emits that as
 * a say command.
 */
#include "bridge/usage/token_warning.h"

#include <charconv>

#include "base/pbp_command.h"

namespace ombrel::bridge {

namespace {

std::string one_decimal(double value, const char* unit) {
  // to_chars, unlike printf, keeps the point whatever locale the toolkit has set.
  char text[64];
  // The largest count, in millions, takes 16 characters, so the buffer suffices; to_chars writes
  // no terminator, hence the end pointer.
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return std::string(text, written.ptr) + unit;
}

}  // namespace

std::string format_token_count(std::uint64_t n) {
  if (n < 1000) return std::to_string(n);
  // 1250 becomes 1.25, an exact tie, and gives "1.2k"; 1350 becomes a double just above 1.35 and
  // gives "1.4k".
  if (n < 1'000'000) return one_decimal(static_cast<double>(n) / 1000.0, "k");
  return one_decimal(static_cast<double>(n) / 1'000'000.0, "M");
}

std::string daily_token_warning_text(std::uint64_t tokens_today) {
  return "今天已经用掉 " + format_token_count(tokens_today) + " token 咯，注意悠着点儿～";
}

void say_daily_token_warning(EventSink& events, std::uint64_t tokens_today) {
  emit_pbp_command(events, PbpCommand::say(daily_token_warning_text(tokens_today), kDailyTokenWarningEmotion,
                                           Origin::own_remark));
}

}  // namespace ombrel::bridge
