// EmbeddedFile: one file that the build placed inside the program, keyed by its URL path.
// The tables are generated (cmake/OmbrelEmbed.cmake) and sorted by path; they are constant data,
// readable from any thread.
#pragma once

#include <span>
#include <string_view>

namespace ombrel::config {

struct EmbeddedFile {
  std::string_view path;   // absolute request path, "/index.html"
  std::string_view bytes;  // the file's bytes as built
};

// The program's pages, pictures and vendored scripts (web/ and the npm files the pages import).
std::span<const EmbeddedFile> embedded_web_files();

}  // namespace ombrel::config
