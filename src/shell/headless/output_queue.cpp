/*
 * Appends or merges at the back and takes from the front; add() does not check the bound itself.
 */
#include "shell/headless/output_queue.h"

#include <utility>

namespace ombrel::shell {

void OutputQueue::add(LineKind kind, std::string line) {
  // Looks at the back alone: latest, kept, latest stays three lines.
  if (kind == LineKind::latest && !lines_.empty() && lines_.back().kind == LineKind::latest) {
    lines_.back().text = std::move(line);
    return;
  }
  lines_.push_back({kind, std::move(line)});
}

std::optional<std::string> OutputQueue::take() {
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front().text);
  lines_.pop_front();
  return line;
}

}  // namespace ombrel::shell
