#include "bridge/usage/usage_report.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/pbp_command.h"
#include "base/text.h"
#include "bridge/json_member.h"
#include "bridge/usage/token_warning.h"
#include "pet/pet_view.h"

namespace ombrel::bridge {

namespace {

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

// A positive finite number, rounded half away from zero; beyond the 64-bit range the largest count.
std::optional<std::uint64_t> positive_count(double value) {
  if (!(value > 0.0) || !std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);
  if (rounded >= 18446744073709551616.0) return kMaxCount;  // 2^64
  return static_cast<std::uint64_t>(rounded);
}

// A decimal floating-point text: optional sign, digits, optional fraction and exponent.
std::optional<double> decimal_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars would also take "inf", "nan" and a second sign; the grammar starts with a digit or '.'.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) {
    return std::nullopt;
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out of range is either infinite or below the smallest double: neither is a finite count.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::uint64_t> count_of(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // A value built in memory holds non-negative integers as signed ones too.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  if (value->is_number()) return positive_count(value->get<double>());
  if (value->is_string()) {
    const auto number = decimal_number(trim_white_space(value->get_ref<const std::string&>()));
    return number ? positive_count(*number) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> token_count_from_args(const nlohmann::json& arguments) {
  if (auto n = count_of(json_member(arguments, "tokens"))) return n;
  if (auto n = count_of(json_member(arguments, "total_tokens"))) return n;
  const nlohmann::json* usage = json_member(arguments, "usage");
  if (usage == nullptr || !usage->is_object()) return std::nullopt;
  if (auto n = count_of(json_member(*usage, "total_tokens"))) return n;
  const std::uint64_t input = count_of(json_member(*usage, "input_tokens")).value_or(0);
  const std::uint64_t output = count_of(json_member(*usage, "output_tokens")).value_or(0);
  const std::uint64_t sum = input > kMaxCount - output ? kMaxCount : input + output;
  if (sum == 0) return std::nullopt;
  return sum;
}

std::uint64_t task_start_or_default(std::optional<std::uint64_t> recorded, std::uint64_t now) {
  if (recorded) return *recorded;
  return now >= kUnrecordedTaskSecs ? now - kUnrecordedTaskSecs : 0;
}

std::uint64_t estimate_task_tokens(std::uint64_t start, std::uint64_t now) {
  std::uint64_t elapsed = now > start ? now - start : 0;
  if (elapsed == 0) elapsed = 1;
  const std::uint64_t minutes = elapsed / 60 + (elapsed % 60 != 0 ? 1 : 0);
  // Past the cap the product could only overflow on the way to the same answer.
  if (minutes >= kEstimatedTokensMax / kEstimatedTokensPerMinute) return kEstimatedTokensMax;
  const std::uint64_t tokens = minutes * kEstimatedTokensPerMinute + kEstimatedTokensBase;
  return tokens < kEstimatedTokensMax ? tokens : kEstimatedTokensMax;
}

void report_agent_usage(const ToolServices& services, std::string_view agent, std::uint64_t count,
                        pet::TokenCount kind, Announce announce) {
  const std::uint64_t threshold = services.token_warn ? services.token_warn() : 0;
  const pet::TokenUsageResult usage =
      pet::report_token_usage(*services.pet, *services.clock, agent, count, threshold, kind);
  pet::emit_pet_state(*services.events, usage.view);
  if (announce == Announce::yes) {
    const std::string amount = format_token_count(count);
    std::string text = kind == pet::TokenCount::estimated ? "这活没拿到精确用量，先记作约 " + amount + " token～"
                                                          : "这活花了 " + amount + " token～";
    emit_pbp_command(*services.events, PbpCommand::say(std::move(text), "idle", Origin::own_remark));
  }
  if (usage.crossed) {
    say_daily_token_warning(*services.events, usage.view.tokens_today);
  }
}

}  // namespace ombrel::bridge
