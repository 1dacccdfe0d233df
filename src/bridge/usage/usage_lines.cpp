#include "bridge/usage/usage_lines.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstring>
#include <span>

#include "base/strict_json.h"
#include "base/text.h"
#include "pet/saturating.h"

namespace ombrel::bridge {

namespace {

// The members a rule reads, each a slot of the scan's result.
enum Slot : int { kType, kPayloadType, kTotalTokens, kInput, kOutput, kCacheCreation, kCacheRead, kSlotCount };

// One member a rule looks at: a value it keeps (slot), or an object it looks into (members).
struct Member {
  std::string_view key;
  int slot;
  std::span<const Member> members;
};

constexpr Member kLastTokenUsage[] = {{"total_tokens", kTotalTokens, {}}};
constexpr Member kInfo[] = {{"last_token_usage", -1, kLastTokenUsage}};
constexpr Member kPayload[] = {{"type", kPayloadType, {}}, {"info", -1, kInfo}};
constexpr Member kCodexLine[] = {{"type", kType, {}}, {"payload", -1, kPayload}};

constexpr Member kUsage[] = {{"input_tokens", kInput, {}},
                             {"output_tokens", kOutput, {}},
                             {"cache_creation_input_tokens", kCacheCreation, {}},
                             {"cache_read_input_tokens", kCacheRead, {}}};
constexpr Member kMessage[] = {{"usage", -1, kUsage}};
constexpr Member kClaudeLine[] = {{"type", kType, {}}, {"message", -1, kMessage}};

// A decoded string, kept only as far as it could still equal one of the rules' ASCII words: a
// longer one is marked too long, a code point beyond ASCII is kept as 0xFF, which no word holds.
class ShortText {
 public:
  void push(char c) {
    if (length_ < kCapacity) {
      bytes_[length_++] = c;
    } else {
      too_long_ = true;
    }
  }
  void push_non_ascii() { push('\xff'); }
  bool is(std::string_view word) const { return !too_long_ && std::string_view(bytes_.data(), length_) == word; }

 private:
  static constexpr std::size_t kCapacity = 32;
  std::array<char, kCapacity> bytes_{};
  std::size_t length_ = 0;
  bool too_long_ = false;
};

struct Leaf {
  enum class Kind { absent, text, count, other };
  Kind kind = Kind::absent;
  ShortText text;
  std::uint64_t count = 0;

  bool is(std::string_view word) const { return kind == Kind::text && text.is(word); }
  std::uint64_t count_or_zero() const { return kind == Kind::count ? count : 0; }
};

using Leaves = std::array<Leaf, kSlotCount>;

void reset(const Member& member, Leaves& leaves) {
  if (member.slot >= 0) {
    leaves[static_cast<std::size_t>(member.slot)] = Leaf{};
    return;
  }
  for (const Member& inner : member.members) reset(inner, leaves);
}

const Member* find_member(std::span<const Member> members, const ShortText& key) {
  for (const Member& m : members) {
    if (key.is(m.key)) return &m;
  }
  return nullptr;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether any of the 8 bytes ends a plain run of string text: a quotation mark, a reverse solidus,
// a control character or a byte beyond ASCII. Exact for "any", which is all it is asked.
bool has_special_byte(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t high = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & high; };
  const std::uint64_t below_space = (v - ones * 0x20) & ~v & high;
  return (has_zero(v ^ (ones * '"')) | has_zero(v ^ (ones * '\\')) | below_space | (v & high)) != 0;
}

// Reads one JSON value over a line, checking it whole as the strict reader would (UTF-8, escapes,
// surrogate pairs, depth), and keeps the values of the wanted members in their slots.
class Scanner {
 public:
  Scanner(std::string_view text, Leaves& leaves) : p_(text.data()), end_(text.data() + text.size()), leaves_(leaves) {}

  bool document(const Member& top) {
    skip_white_space();
    if (!value(0, &top)) return false;
    skip_white_space();
    return p_ == end_;
  }

 private:
  // want: null to pass over the value, a leaf to keep it, or an object's members to look into.
  bool value(int depth, const Member* want) {
    if (p_ == end_) return false;
    Leaf* leaf = want != nullptr && want->slot >= 0 ? &leaves_[static_cast<std::size_t>(want->slot)] : nullptr;
    switch (*p_) {
      case '{':
        return object(depth + 1, want != nullptr && want->slot < 0 ? want->members : std::span<const Member>{});
      case '[':
        return array(depth + 1);
      case '"':
        if (leaf == nullptr) return string(nullptr);
        leaf->kind = Leaf::Kind::text;
        return string(&leaf->text);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number(leaf);
    }
  }

  bool object(int depth, std::span<const Member> members) {
    if (depth > kMaxJsonDepth) return false;
    ++p_;
    skip_white_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_white_space();
      if (p_ == end_ || *p_ != '"') return false;
      const Member* match = nullptr;
      if (members.empty()) {
        if (!string(nullptr)) return false;
      } else {
        ShortText key;
        if (!string(&key)) return false;
        match = find_member(members, key);
      }
      skip_white_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_white_space();
      if (match != nullptr) reset(*match, leaves_);  // a member given again counts by its last value
      if (!value(depth, match)) return false;
      if (!next_or_close('}')) return false;
      if (closed_) return true;
    }
  }

  bool array(int depth) {
    if (depth > kMaxJsonDepth) return false;
    ++p_;
    skip_white_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_white_space();
      if (!value(depth, nullptr)) return false;
      if (!next_or_close(']')) return false;
      if (closed_) return true;
    }
  }

  // After a member or element: a comma (closed_ false) or the closing bracket (closed_ true).
  bool next_or_close(char close) {
    skip_white_space();
    if (p_ == end_) return false;
    closed_ = *p_ == close;
    if (*p_ != ',' && !closed_) return false;
    ++p_;
    return true;
  }

  // p_ at the opening quotation mark; out, when given, gets the decoded text.
  bool string(ShortText* out) {
    ++p_;
    for (;;) {
      if (out == nullptr) skip_plain_text();
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c < 0x20) {
        return false;
      } else if (c >= 0x80) {
        // A run of bytes beyond ASCII holds whole sequences when the text is valid.
        const char* run_end = p_;
        while (run_end != end_ && static_cast<unsigned char>(*run_end) >= 0x80) ++run_end;
        if (!is_valid_utf8(std::string_view(p_, static_cast<std::size_t>(run_end - p_)))) return false;
        if (out != nullptr) out->push_non_ascii();
        p_ = run_end;
      } else {
        if (out != nullptr) out->push(static_cast<char>(c));
        ++p_;
      }
    }
  }

  // Moves p_ to the next byte that ends a plain run of string text, or near the end.
  void skip_plain_text() {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end_ - p_ >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      // Signed, bytes beyond ASCII are below the space too.
      const __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      if (mask != 0) {
        p_ += __builtin_ctz(mask);
        return;
      }
      p_ += 16;
    }
#endif
    while (end_ - p_ >= 8) {
      std::uint64_t v;
      std::memcpy(&v, p_, 8);
      if (has_special_byte(v)) return;
      p_ += 8;
    }
  }

  bool escape(ShortText* out) {
    ++p_;
    if (p_ == end_) return false;
    const char e = *p_++;
    char plain = 0;
    switch (e) {
      case '"': case '\\': case '/': plain = e; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        int unit = hex4();
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          const int low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) return false;
          unit = 0x80;  // beyond ASCII, all that matters here
        }
        if (out != nullptr) {
          if (unit < 0x80) {
            out->push(static_cast<char>(unit));
          } else {
            out->push_non_ascii();
          }
        }
        return true;
      }
      default:
        return false;
    }
    if (out != nullptr) out->push(plain);
    return true;
  }

  int hex4() {
    if (end_ - p_ < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(*p_++);
      if (h < 0) return -1;
      unit = unit * 16 + h;
    }
    return unit;
  }

  bool number(Leaf* out) {
    bool integer = true;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* digits = p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    const char* digits_end = p_;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (!skip_digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!skip_digits()) return false;
    }
    if (out == nullptr) return true;
    out->kind = Leaf::Kind::other;
    if (negative || !integer) return true;
    std::uint64_t n = 0;
    for (const char* d = digits; d != digits_end; ++d) {
      const auto digit = static_cast<std::uint64_t>(*d - '0');
      if (n > (UINT64_MAX - digit) / 10) return true;  // beyond 64 bits: not a count
      n = n * 10 + digit;
    }
    out->kind = Leaf::Kind::count;
    out->count = n;
    return true;
  }

  bool skip_digits() {
    const char* start = p_;
    while (p_ != end_ && is_digit(*p_)) ++p_;
    return p_ != start;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  void skip_white_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  const char* p_;
  const char* end_;
  Leaves& leaves_;
  bool closed_ = false;
};

bool contains(std::string_view text, std::string_view word) {
  return memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
}

// Whether line holds word (two bytes or more), or a \u escape through which a string could spell
// it. Most lines of a log hold neither, so this one pass over them is most of the scan's work:
// 16 bytes at a time, a candidate where both ends of the word match.
bool may_name(std::string_view line, std::string_view word) {
  std::size_t at = 0;
#if defined(__SSE2__)
  const std::size_t last = word.size() - 1;
  const char* s = line.data();
  const __m128i first_byte = _mm_set1_epi8(word.front());
  const __m128i last_byte = _mm_set1_epi8(word.back());
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i letter_u = _mm_set1_epi8('u');
  for (; at + last + 16 <= line.size(); at += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
    const __m128i at_last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + last));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + 1));
    if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, backslash), _mm_cmpeq_epi8(next, letter_u))) != 0) {
      return true;
    }
    auto candidates = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, first_byte), _mm_cmpeq_epi8(at_last, last_byte))));
    for (; candidates != 0; candidates &= candidates - 1) {
      const auto start = at + static_cast<std::size_t>(__builtin_ctz(candidates));
      if (std::memcmp(s + start + 1, word.data() + 1, last - 1) == 0) return true;
    }
  }
#endif
  const std::string_view rest = line.substr(at);
  return contains(rest, word) || contains(rest, "\\u");
}

}  // namespace

std::string_view usage_source_name(UsageSource source) { return source == UsageSource::codex ? "Codex" : "Claude"; }

std::uint64_t line_tokens(UsageSource source, std::string_view line) {
  const bool codex = source == UsageSource::codex;
  // A line that counts names its rule's word, literally or through a \u escape.
  if (!may_name(line, codex ? "token_count" : "assistant")) return 0;
  Leaves leaves{};
  const Member top{"", -1, codex ? std::span<const Member>(kCodexLine) : std::span<const Member>(kClaudeLine)};
  if (!Scanner(line, leaves).document(top)) return 0;
  if (codex) {
    if (!leaves[kType].is("event_msg") || !leaves[kPayloadType].is("token_count")) return 0;
    return leaves[kTotalTokens].count_or_zero();
  }
  if (!leaves[kType].is("assistant")) return 0;
  std::uint64_t sum = 0;
  for (const Slot slot : {kInput, kOutput, kCacheCreation, kCacheRead}) {
    sum = pet::saturating_add(sum, leaves[slot].count_or_zero());
  }
  return sum;
}

}  // namespace ombrel::bridge
