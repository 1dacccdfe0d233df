// LineWriter: hands lines to a sink (standard output) on a thread of its own, through an
// OutputQueue, so that a thread that writes a line waits on the reader only when a kept line
// finds the queue full; a latest line ("chat-delta") never waits, so a stalled reader cannot hold
// a brain's exchange past its deadline. The sink gets each line whole, in the order written
// (latest lines possibly superseded while they waited).
//
// Thread-safe: write() and seal() may be called from any thread; the sink runs on the writer's
// thread alone, one line at a time. The destructor stops that thread after the line in hand
// (lines still waiting are dropped), so a sink that blocks for good blocks the destructor too.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "shell/headless/output_queue.h"

namespace ombrel::shell {

class LineWriter {
 public:
  // Writes one line and its line feed, and flushes.
  using Sink = std::function<void(std::string_view line)>;

  explicit LineWriter(Sink sink, std::size_t bound = kOutputQueueLines);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Queues the line; waits only while a kept line finds the queue full. Dropped after seal().
  void write(LineKind kind, std::string line);
  // Waits until every line queued so far has reached the sink, then writes no more, so that no
  // line is torn while the process ends.
  void seal();

 private:
  void run();

  Sink sink_;
  std::mutex mutex_;
  std::condition_variable queued_;  // a line came, or the writer stops
  std::condition_variable moved_;   // a line left the queue, or the sink finished one
  OutputQueue queue_;
  bool writing_ = false;  // the sink has a line in hand
  bool sealed_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace ombrel::shell
