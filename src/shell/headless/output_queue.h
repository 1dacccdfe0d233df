// OutputQueue: the lines `ombrel --headless` owes its reader, in the order they were given, with
// a bound. A `latest` line (a "chat-delta" event: each carries the whole reply text so far)
// replaces the line at the back when that one is `latest` too, so a reader that falls behind
// skips steps of a streamed reply, never text. Every other line is kept. At the bound a kept line
// has no room until a line is taken; a latest line always has: it replaces the back or takes the
// one place kept beyond the bound, so the queue never holds more than bound + 1 lines.
//
// A plain value: no lock, no thread (LineWriter guards and drains it).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace ombrel::shell {

// Lines that wait for a reader that has stopped reading (at most, and one "chat-delta" beyond).
inline constexpr std::size_t kOutputQueueLines = 1024;

enum class LineKind {
  kept,    // a reply or an event that must reach the reader
  latest,  // superseded by the next latest line while both wait
};

class OutputQueue {
 public:
  explicit OutputQueue(std::size_t bound = kOutputQueueLines) : bound_(bound) {}

  // Whether add(kind, ...) may go now; always for a latest line.
  bool has_room(LineKind kind) const { return kind == LineKind::latest || lines_.size() < bound_; }
  // Requires has_room(kind).
  void add(LineKind kind, std::string line);
  // The oldest line, taken out; nothing when none waits.
  std::optional<std::string> take();

  bool empty() const { return lines_.empty(); }
  std::size_t size() const { return lines_.size(); }

 private:
  struct Line {
    LineKind kind;
    std::string text;
  };
  std::size_t bound_;
  std::deque<Line> lines_;
};

}  // namespace ombrel::shell
