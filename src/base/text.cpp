/*
 * Walks UTF-8 one code point at a time: decode_at reads forward, decode_before finds the last code
 * point before an offset, and nearly all the counting, cutting, trimming, validating and repairing
 * loops are built on these two. Both report how many bytes they covered, never zero, so every loop
 * advances even on ill-formed input. The functions returning string_view only narrow the caller's
 * buffer, so that buffer must outlive the result. There is no shared state.
 */
#include "base/text.h"

#include <cstdint>

namespace ombrel {
namespace {

// Lies far above U+10FFFF, so it can't collide with a decoded code point and fails every range
// test made on one.
constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t code_point;  // kInvalid for an ill-formed sequence
  std::size_t length;   // bytes taken; for an ill-formed sequence its maximal valid prefix (>= 1)
};

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the sequence at text[pos]. The ranges of the second byte exclude overlong forms,
// surrogates and code points above U+10FFFF (the table of well-formed sequences of Unicode §3.9).
Decoded decode_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  // C0 and C1 could only start overlong two-byte forms, so they fall through to the one-byte
  // invalid result, as do stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    // E0 80 80 would be an overlong form and ED A0 80 the surrogate U+D800; narrowing the second
    // byte stops both.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    // The same for four bytes: F0 80 is overlong, and F4 90 would begin U+110000.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kInvalid, 1};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= text.size()) return {kInvalid, i};
    const unsigned char b = byte(i);
    const bool ok = i == 1 ? (b >= lo && b <= hi) : is_continuation(b);
    // The offending byte is not counted, so it gets decoded afresh: E2 82 41 yields one invalid
    // unit of length 2, then the letter A.
    if (!ok) return {kInvalid, i};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1};
}

// Decodes the code point that ends at text[end - 1]; invalid input yields kInvalid.
Decoded decode_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
  const Decoded d = decode_at(text, start);
  // The sequence must finish exactly at end. In 41 80 the step back lands on 41, whose length 1
  // stops short of end, so the stray 80 is reported as invalid.
  if (d.code_point != kInvalid && start + d.length == end) return d;
  return {kInvalid, 1};
}

// Performs no validity check on cp. U+FFFD, for instance, takes the three-byte branch and becomes
// EF BF BD.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += decode_at(text, pos).length) ++n;
  return n;
}

// text[cut] is the first byte left out; while it is a continuation byte the cut would split a
// character, so it moves back. With E2 82 AC and max 2, the cut goes to 0 and the result is empty.
// The index stays in range because longer texts alone get past the first test.
std::string_view cut_to_bytes(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t cut = max;
  while (cut > 0 && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return text.substr(0, cut);
}

std::string_view cut_code_points(std::string_view text, std::size_t max) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max && pos < text.size(); ++n) pos += decode_at(text, pos).length;
  return text.substr(0, pos);
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020: case 0x0085:
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_start_if(std::string_view text, CodePointTest strip) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded d = decode_at(text, pos);
    if (d.code_point == kInvalid || !strip(d.code_point)) break;
    pos += d.length;
  }
  return text.substr(pos);
}

std::string_view trim_end_if(std::string_view text, CodePointTest strip) {
  std::size_t end = text.size();
  while (end > 0) {
    const Decoded d = decode_before(text, end);
    if (d.code_point == kInvalid || !strip(d.code_point)) break;
    end -= d.length;
  }
  return text.substr(0, end);
}

// If strip selects everything, the first pass leaves an empty view and the second has nothing to
// do.
std::string_view trim_if(std::string_view text, CodePointTest strip) {
  return trim_end_if(trim_start_if(text, strip), strip);
}

std::string_view trim_white_space_start(std::string_view text) { return trim_start_if(text, is_white_space); }
std::string_view trim_white_space_end(std::string_view text) { return trim_end_if(text, is_white_space); }
std::string_view trim_white_space(std::string_view text) { return trim_if(text, is_white_space); }

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    if (d.code_point == kInvalid) return false;
    pos += d.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a starting size: a single bad byte grows to the three bytes of U+FFFD, so the result can
  // be longer than the input.
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    if (d.code_point == kInvalid) {
      append_utf8(out, 0xFFFD);
    } else {
      out.append(bytes.substr(pos, d.length));
    }
    pos += d.length;
  }
  return out;
}

std::string without_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_at(text, pos);
    const char32_t c = d.code_point;
    // kInvalid is outside both ranges, which is why ill-formed bytes are copied through unchanged.
    const bool control = (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c <= 0x9F);
    if (!control) out.append(text.substr(pos, d.length));
    pos += d.length;
  }
  return out;
}

void make_valid_utf8(std::string& text) {
  if (!is_valid_utf8(text)) text = utf8_lossy(text);
}

// Folding one byte never changes the length, so unequal sizes settle it at once. Bytes outside A
// to Z, including those of non-ASCII letters, must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace ombrel
