// The pet's words on the day's tokens: the count written short (999, 1.2k, 1.5M) and the warning
// said once a day when today's tokens reach the user's threshold. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/event_sink.h"

namespace ombrel::bridge {

inline constexpr const char* kDailyTokenWarningEmotion = "alert";

// Below 1000 the integer; below 1,000,000 thousands with one decimal and "k"; else millions with
// one decimal and "M". The decimal is rounded from the double's exact value, ties to even.
std::string format_token_count(std::uint64_t n);

// "今天已经用掉 {} token 咯，注意悠着点儿～" with today's total written short.
std::string daily_token_warning_text(std::uint64_t tokens_today);

// Has the pet say that warning as its own remark.
void say_daily_token_warning(EventSink& events, std::uint64_t tokens_today);

}  // namespace ombrel::bridge
