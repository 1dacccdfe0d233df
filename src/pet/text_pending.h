// Stand-in for the shared text helpers of src/base until they land; replaced by them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ombrel::pet::pending {

// Reads the sequence length from the top bits of the lead byte: 0xE4 >> 4 is 0xE, so 3. A stray
// continuation byte counts as 1, which keeps the callers' loops advancing.
inline std::size_t code_point_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The caller must ensure that i + n stays within s. The masks strip the UTF-8 marker bits: E3 80
// 80 becomes 0x3000, the ideographic space.
inline char32_t decode_at(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (n) {
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default: return b(0);
  }
}

inline std::string trim(std::string_view s) {
  std::size_t begin = 0, end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = code_point_length(static_cast<unsigned char>(s[i]));
    // A sequence cut off by the end of the text is taken byte by byte, so decode_at does not read
    // past it.
    if (i + n > s.size()) n = 1;
    if (!is_white_space(decode_at(s, i, n))) {
      if (!seen) begin = i;
      seen = true;
      // Moves only on visible characters, so inner spaces stay and trailing ones drop off.
      end = i + n;
    }
    i += n;
  }
  return seen ? std::string(s.substr(begin, end - begin)) : std::string();
}

// Counts code points, not bytes: two from "🌰ab" are five bytes.
inline std::string cut(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < count && i < s.size(); ++k) {
    std::size_t n = code_point_length(static_cast<unsigned char>(s[i]));
    i = i + n > s.size() ? s.size() : i + n;
  }
  return std::string(s.substr(0, i));
}

}  // namespace ombrel::pet::pending
