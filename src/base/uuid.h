// Random version-4 UUIDs (RFC 9562): 122 bits from libsodium's cryptographic random source, the
// version digit 4 and the variant bits 10. Thread-safe; never blocks once the system's random
// source is seeded (libsodium is initialised on first use).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ombrel {

enum class HexCase { lower, upper };

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // The 32 hex digits in the standard order: "1b4e28ba2fa1411d8c6e0f4d3c2b1a09".
  std::string hex(HexCase letters = HexCase::lower) const;
  // The 8-4-4-4-12 form: "1b4e28ba-2fa1-411d-8c6e-0f4d3c2b1a09".
  std::string hyphenated(HexCase letters = HexCase::lower) const;

  bool operator==(const Uuid&) const = default;
};

Uuid random_uuid_v4();

}  // namespace ombrel
