#include "bridge/usage/usage_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "base/page_events.h"
#include "base/stderr_line.h"
#include "bridge/usage/session_logs.h"
#include "pet/agent_work.h"
#include "pet/pet_view.h"
#include "pet/saturating.h"

namespace ombrel::bridge {

namespace {

std::string_view without_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// An open file descriptor, closed when it goes.
class OpenFile {
 public:
  explicit OpenFile(const std::filesystem::path& path)
      // O_NONBLOCK: a FIFO put in a log's place must not block the open.
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Whether fd is still the regular file the walk saw.
bool is_listed_file(int fd, const SessionLog& log) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return identity_of(info) == log.identity;
}

}  // namespace

Result<LogTail> LogTailReader::read(int fd, std::uint64_t start, std::uint64_t end, UsageSource source) {
  LogTail tail{0, start};
  std::size_t held = 0;     // the unfinished line, at the buffer's front
  bool passing = false;     // inside a line too long to hold
  std::uint64_t pos = start;
  while (pos < end) {
    if (buffer_.size() < held + kLogReadChunk) buffer_.resize(held + kLogReadChunk);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kLogReadChunk, end - pos));
    const ssize_t got = ::pread(fd, buffer_.data() + held, want, static_cast<off_t>(pos));
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error(std::string("the log could not be read: ") + std::strerror(errno));
    }
    if (got == 0) break;  // cut short while being read: what was read stands
    pos += static_cast<std::uint64_t>(got);
    const std::size_t length = held + static_cast<std::size_t>(got);
    const std::uint64_t buffer_offset = pos - length;  // the file offset of buffer_[0]
    const char* data = buffer_.data();
    std::size_t line_start = 0;
    std::size_t search = held;  // the held bytes hold no line break
    while (const void* found = std::memchr(data + search, '\n', length - search)) {
      const auto line_end = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      if (!passing && line_end - line_start <= kMaxLogLineBytes) {
        const std::string_view line(data + line_start, line_end - line_start);
        tail.tokens = pet::saturating_add(tail.tokens, line_tokens(source, without_carriage_return(line)));
      }
      passing = false;
      line_start = search = line_end + 1;
      tail.end = buffer_offset + line_start;
    }
    const std::size_t rest = length - line_start;
    if (passing || rest > kMaxLogLineBytes) {
      passing = true;
      held = 0;
    } else {
      std::memmove(buffer_.data(), data + line_start, rest);
      held = rest;
    }
  }
  // A very long line grew the buffer; give the memory back.
  if (buffer_.size() > 2 * kLogReadChunk) {
    buffer_.resize(kLogReadChunk);
    buffer_.shrink_to_fit();
  }
  return tail;
}

UsageScan::UsageScan(std::filesystem::path app_dir, std::filesystem::path home_dir, UsageScanServices services)
    : cursor_file_(std::move(app_dir) / kUsageCursorsFile), home_dir_(std::move(home_dir)),
      services_(std::move(services)) {}

void UsageScan::start() {
  // A file that cannot even be looked at counts as present: no baseline over it.
  std::error_code ec;
  const bool missing =
      std::filesystem::symlink_status(cursor_file_, ec).type() == std::filesystem::file_type::not_found;
  if (!missing) {
    if (auto read = read_cursor_state(cursor_file_, services_.clock.now())) {
      cursors_ = std::move(*read);
    } else {
      unsaved_ = true;  // kept aside, or unreadable: every log is read from its start
    }
    return;
  }
  for (const SessionLog& log : list_session_logs(home_dir_)) {
    cursors_.offsets[log.key] = log.size;
    cursors_.identities[log.key] = log.identity;
  }
  unsaved_ = true;
  save();
}

void UsageScan::scan_once() {
  std::uint64_t sums[2] = {0, 0};  // by UsageSource
  for (const SessionLog& log : list_session_logs(home_dir_)) {
    const auto offset = cursors_.offsets.find(log.key);
    const auto identity = cursors_.identities.find(log.key);
    const bool known = identity != cursors_.identities.end();
    const bool replaced = known && identity->second != log.identity;
    std::uint64_t start = offset != cursors_.offsets.end() && !replaced ? offset->second : 0;
    if (offset != cursors_.offsets.end() && !known) {
      // An offset from a file written without identities: it belongs to the file there now.
      cursors_.identities[log.key] = log.identity;
      unsaved_ = true;
    }
    start = std::min(start, log.size);
    if (start >= log.size) continue;

    const OpenFile file(log.path);
    if (file.fd() < 0 || !is_listed_file(file.fd(), log)) continue;
    const Result<LogTail> tail = reader_.read(file.fd(), start, log.size, log.source);
    if (!tail.ok()) continue;  // read again from the same offset at the next scan
    auto& sum = sums[static_cast<int>(log.source)];
    sum = pet::saturating_add(sum, tail->tokens);
    if (tail->end != start || replaced) {
      cursors_.offsets[log.key] = tail->end;
      cursors_.identities[log.key] = log.identity;
      unsaved_ = true;
    }
  }
  save();

  for (const UsageSource source : {UsageSource::codex, UsageSource::claude}) {
    const std::uint64_t tokens = sums[static_cast<int>(source)];
    if (tokens == 0) continue;
    const std::uint64_t threshold = services_.token_warn ? services_.token_warn() : 0;
    const pet::TokenUsageResult result = pet::report_token_usage(
        services_.pet, services_.clock, usage_source_name(source), tokens, threshold, pet::TokenCount::reported);
    pet::emit_pet_state(services_.events, result.view);
    services_.events.emit(kUsageChangedEvent, nullptr);
    if (result.crossed && services_.say_daily_warning) services_.say_daily_warning(result.view.tokens_today);
  }
}

void UsageScan::save() {
  if (!unsaved_) return;
  if (save_cursor_state(cursor_file_, cursors_).ok()) unsaved_ = false;
}

void scan_usage(UsageScan& scan, Sleeper& sleeper) {
  const auto guarded = [](const char* what, const std::function<void()>& step) {
    try {
      step();
      return true;
    } catch (const std::exception& e) {
      write_stderr_line(std::string("[usage] ") + what + " failed: " + e.what());
      return false;
    }
  };
  if (!sleeper.sleep_for(Sleeper::Duration(0))) return;
  // Without its offsets the scan would count every log from its start: it ends instead.
  if (!guarded("reading the cursor file", [&] { scan.start(); })) return;
  while (sleeper.sleep_for(kUsageScanPeriod)) guarded("the scan", [&] { scan.scan_once(); });
}

}  // namespace ombrel::bridge
