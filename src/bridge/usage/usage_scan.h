// The usage scan: every 10 seconds, the lines the coding agents' session logs gained since the
// last look are counted (usage_lines.h) and booked on the pet per source, "Codex" or "Claude".
//
// How far each log has been read lives in usage-cursors.json (usage_cursors.h). At the very first
// start (no such file) every log's current size is taken as read, so usage from before the pet
// is never counted. A log is read from its offset to the size the walk saw, in chunks of
// kLogReadChunk bytes holding only the unfinished line, so memory stays the same whatever a log's
// size; only complete lines are consumed, and every complete line moves the offset past it,
// whether it counted or not. A log whose device and inode changed is read from its start; one
// shorter than its offset waits until it grows past it. A log that did not grow costs one stat.
// The cursor file is replaced atomically after a scan that moved any entry.
//
// Per source that counted anything: report_token_usage, under the pet lock (the day's warning
// threshold read first), then "pet-state", then "usage-changed" with a null payload, and, when
// that report was the first of the day to reach the threshold, the day's warning.
//
// Not thread-safe: one UsageScan belongs to one task thread. The pet lock is held only inside
// report_token_usage; events go out after it. Blocks on file I/O.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/clock.h"
#include "base/event_sink.h"
#include "base/result.h"
#include "base/sleeper.h"
#include "bridge/usage/usage_cursors.h"
#include "bridge/usage/usage_lines.h"
#include "pet/persisted.h"

namespace ombrel::bridge {

inline constexpr std::chrono::seconds kUsageScanPeriod{10};
inline constexpr std::size_t kLogReadChunk = std::size_t{1} << 20;
// A longer line is passed over unread (it counts 0): no agent writes one, and holding it would
// let one log take any amount of memory.
inline constexpr std::size_t kMaxLogLineBytes = std::size_t{16} << 20;

// What the scan reaches of the rest of the program.
struct UsageScanServices {
  pet::AppState& pet;
  const Clock& clock;
  EventSink& events;
  std::function<std::uint64_t()> token_warn;                     // the day's threshold, 0: none
  std::function<void(std::uint64_t tokens_today)> say_daily_warning;
};

// What one read of a log found: the tokens of its complete lines and the offset just past the
// last line break (the start when there was none).
struct LogTail {
  std::uint64_t tokens = 0;
  std::uint64_t end = 0;
};

// Reads an open file's bytes from start up to end in chunks and counts its complete lines, a
// buffer kept between calls. Fails only when the file cannot be read.
class LogTailReader {
 public:
  Result<LogTail> read(int fd, std::uint64_t start, std::uint64_t end, UsageSource source);

 private:
  std::vector<char> buffer_;
};

class UsageScan {
 public:
  UsageScan(std::filesystem::path app_dir, std::filesystem::path home_dir, UsageScanServices services);

  // Reads the cursor file, or takes the baseline when there is none. Call once, first.
  void start();
  // One scan of every log.
  void scan_once();

  const CursorState& cursors() const { return cursors_; }

 private:
  void save();

  std::filesystem::path cursor_file_;
  std::filesystem::path home_dir_;
  UsageScanServices services_;
  CursorState cursors_;
  bool unsaved_ = false;  // cursors_ holds what the file does not
  LogTailReader reader_;
};

// The task's body: start, then a scan every kUsageScanPeriod after the last one ended, until the
// sleeper is stopped (a sleeper stopped beforehand ends it before it starts). A failure of one
// scan is written to standard error and the next one goes on; a failed start ends the task.
void scan_usage(UsageScan& scan, Sleeper& sleeper);

}  // namespace ombrel::bridge
