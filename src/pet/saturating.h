// Arithmetic for the pet's counters and scores that can never corrupt the record.
//
// Counters the rules leave uncapped (tokens, company seconds, task counts, levels) stop at their
// type's largest value instead of wrapping round to a small one. Scores are single-precision
// floats; none may become infinite or NaN, since JSON has no text for those and petstate.json
// would no longer read back. Pure functions, callable from any thread.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>

namespace ombrel::pet {

template <std::unsigned_integral T>
constexpr T saturating_add(T a, std::type_identity_t<T> b) {
  const T max = std::numeric_limits<T>::max();
  return a > max - b ? max : static_cast<T>(a + b);
}

// Narrows a wide count to T, stopping at T's largest value.
template <std::unsigned_integral T, std::unsigned_integral U>
constexpr T saturating_cast(U value) {
  const T max = std::numeric_limits<T>::max();
  return value > max ? max : static_cast<T>(value);
}

// value when finite; an infinity becomes the largest finite float of its sign, NaN becomes 0.
inline float finite(float value) {
  if (std::isnan(value)) return 0.0f;
  if (std::isinf(value)) return value > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
  return value;
}

// Score arithmetic of the growth rules: a sum without bound (bond), a sum capped at 1.0 and a
// difference floored at 0.1 (mood and energy).
inline float finite_add(float value, float delta) { return finite(value + delta); }
inline float add_capped(float value, float delta) { return finite(std::fmin(value + delta, 1.0f)); }
inline float sub_floored(float value, float delta) { return finite(std::fmax(value - delta, 0.1f)); }

}  // namespace ombrel::pet
