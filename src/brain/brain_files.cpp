/*
 * Strips quoted file content from error messages, and saves a file after moving a rejected
 * predecessor aside.
 */
#include "brain/brain_files.h"

#include "base/state_file.h"

namespace ombrel::brain {

std::string reason_without_content(std::string_view message) {
  // Without the marker, find gives npos and the whole message is kept.
  std::string out(message.substr(0, message.find("; last read")));
  // "found the integer 42": the number may be what the user typed as a key.
  constexpr std::string_view kInteger = "the integer ";
  for (std::size_t at = out.find(kInteger); at != std::string::npos; at = out.find(kInteger, at)) {
    std::size_t end = at + kInteger.size();
    while (end < out.size() && (out[end] == '-' || (out[end] >= '0' && out[end] <= '9'))) ++end;
    // "the integer -42" becomes "an integer", which no longer matches kInteger, so searching on
    // from the same place ends.
    out.replace(at, end - at, "an integer");
  }
  return out;
}

Status save_brain_file(const std::filesystem::path& file, std::string_view bytes,
                       std::optional<FileRejection>& rejected, std::uint64_t now, std::string_view what_follows) {
  if (rejected) {
    keep_rejected_file(file, now, rejected->reason, rejected->bytes, what_follows, FileAccess::private_);
    // Cleared before the write, so a save after a failed write does not move the file aside again.
    rejected.reset();
  }
  return replace_file_atomically(file, bytes, FileAccess::private_);
}

}  // namespace ombrel::brain
