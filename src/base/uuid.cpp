#include "base/uuid.h"

#include <sodium.h>

#include <cstdlib>

namespace ombrel {
namespace {

void ensure_sodium() {
  // sodium_init is itself thread-safe; the static only saves the repeated call.
  static const bool ready = [] {
    if (sodium_init() < 0) std::abort();  // no random source: nothing safe can go on
    return true;
  }();
  (void)ready;
}

std::string to_hex(const Uuid& id, HexCase letters, bool hyphens) {
  const char* digits = letters == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    out += digits[id.bytes[i] >> 4];
    out += digits[id.bytes[i] & 0xF];
  }
  return out;
}

}  // namespace

std::string Uuid::hex(HexCase letters) const { return to_hex(*this, letters, false); }
std::string Uuid::hyphenated(HexCase letters) const { return to_hex(*this, letters, true); }

Uuid random_uuid_v4() {
  ensure_sodium();
  Uuid id;
  randombytes_buf(id.bytes.data(), id.bytes.size());
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // variant 10
  return id;
}

}  // namespace ombrel
