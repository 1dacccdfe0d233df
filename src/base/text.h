// Text in UTF-8: counting and cutting in Unicode code points, trimming of the Unicode White_Space
// characters, and lossy decoding of bytes that may not be UTF-8.
//
// Counting, cutting and trimming expect valid UTF-8 (every string that came through the JSON
// reader is); on invalid input they never read out of bounds, and each ill-formed sequence counts
// as one code point, as it would after utf8_lossy. Pure functions; callable from any thread. Views returned point into the argument.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel {

// The number of code points in text.
std::size_t count_code_points(std::string_view text);

// The longest prefix of text that holds at most max code points (never splits a code point).
std::string_view cut_code_points(std::string_view text, std::size_t max);

// The longest prefix of text within max bytes that never splits a code point.
std::string_view cut_to_bytes(std::string_view text, std::size_t max);

// Whether c has the Unicode White_Space property (tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// text without the White_Space characters at its start, its end, or both.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// text without the code points that strip selects at its start, its end, or both; an ill-formed
// sequence is never stripped.
using CodePointTest = bool (*)(char32_t);
std::string_view trim_start_if(std::string_view text, CodePointTest strip);
std::string_view trim_end_if(std::string_view text, CodePointTest strip);
std::string_view trim_if(std::string_view text, CodePointTest strip);

// True when text is empty or holds White_Space characters only.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// bytes as UTF-8, every ill-formed sequence replaced by U+FFFD: one replacement for each maximal
// prefix of a sequence that could have been valid, one for each other stray byte (the Unicode
// "maximal subpart" practice, as browsers and Rust's from_utf8_lossy do).
std::string utf8_lossy(std::string_view bytes);

// text without the control characters (U+0000 to U+001F, U+007F to U+009F) other than line feed
// and tab: what a peer's text may carry to the pages and files. Ill-formed bytes stay as they are.
std::string without_control_characters(std::string_view text);

// Leaves valid UTF-8 as it is (no copy) and makes anything else utf8_lossy of itself: for text on
// its way out of the program.
void make_valid_utf8(std::string& text);

// True when a and b differ at most in the case of ASCII letters (header names, host names).
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace ombrel
