// Lines on standard error, the program's only log: each goes out whole, in one write, as valid
// UTF-8 (bytes that are not UTF-8, from file names or system messages, become U+FFFD).
// Callable from any thread; blocks only on the write itself.
#pragma once

#include <string_view>

namespace ombrel {

// Writes `line` and a line feed to standard error in one write.
void write_stderr_line(std::string_view line);

}  // namespace ombrel
