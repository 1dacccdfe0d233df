#include "shell/headless/json_lines.h"

#include <unistd.h>

#include <cerrno>
#include <thread>
#include <variant>

#include "base/json_write.h"
#include "base/page_events.h"
#include "shell/headless/request_line.h"

namespace ombrel::shell {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Lines of any length from a file descriptor, read with read(2): no stdio stream, so no stream
// lock is held while the reader waits, and the process can end under it at any time.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // False at the end of input (or a read error); a last line without a line feed still counts.
  bool next(std::string& line) {
    for (;;) {
      if (auto end = buffer_.find('\n', scanned_); end != std::string::npos) {
        line.assign(buffer_, 0, end);
        buffer_.erase(0, end + 1);
        scanned_ = 0;
        return true;
      }
      scanned_ = buffer_.size();
      char chunk[kReadChunk];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (buffer_.empty()) return false;
        line = std::move(buffer_);
        buffer_.clear();
        scanned_ = 0;
        return true;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
};

}  // namespace

JsonLinesDriver::JsonLinesDriver(std::FILE* out)
    : writer_([out](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), out);
        std::fputc('\n', out);
        std::fflush(out);
      }) {}

void JsonLinesDriver::observe(platform::headless::HeadlessApp& app) {
  app.set_emit_observer([this](std::string_view event, const std::string& payload) {
    std::string line = "{\"event\":";
    append_json_string(line, event);
    // Each "chat-delta" carries the whole reply so far: a newer one may stand in for one unread.
    writer_.write(event == kChatDeltaEvent ? LineKind::latest : LineKind::kept,
                  line + ",\"payload\":" + payload + "}");
  });
}

void JsonLinesDriver::attach(platform::headless::HeadlessApp& app, int in_fd) {
  observe(app);
  std::thread reader([this, &app, in_fd] {
    LineReader input(in_fd);
    std::string line;
    while (input.next(line)) {
      if (!app.run_on_main_thread([this, &app, line] { handle_line(app, line); }).ok()) return;
    }
    (void)app.run_on_main_thread([this, &app] { end_of_input(app); });
  });
  reader.detach();
}

void JsonLinesDriver::end_of_input(platform::headless::HeadlessApp& app) {
  {
    std::lock_guard lock(pending_mutex_);
    input_ended_ = true;
    if (pending_replies_ > 0) {
      // A task that never answers must not keep the program alive.
      app.start_timer(kEndOfInputGrace, [&app] { (void)app.request_exit(0); });
      return;
    }
  }
  (void)app.request_exit(0);
}

void JsonLinesDriver::reply_sent(platform::headless::HeadlessApp& app) {
  std::lock_guard lock(pending_mutex_);
  if (--pending_replies_ == 0 && input_ended_) (void)app.request_exit(0);
}

void JsonLinesDriver::handle_line(platform::headless::HeadlessApp& app, std::string_view line) {
  RequestLine request = read_request_line(line);
  if (auto* refused = std::get_if<RefusedLine>(&request)) return write_line(refused->reply);
  if (auto* menu = std::get_if<MenuClick>(&request)) {
    if (Status clicked = app.click_menu(menu->item_id); !clicked.ok()) {
      std::string reply = "{\"menu\":";
      append_json_string(reply, menu->item_id);
      reply += ",\"ok\":false,\"error\":";
      append_json_string(reply, clicked.message());
      write_line(reply + "}");
    }
    return;
  }
  auto* call = std::get_if<CommandRequest>(&request);
  if (!call) return;  // a blank line
  auto prefix = "{\"id\":" + output_json(call->id);
  {
    std::lock_guard lock(pending_mutex_);
    ++pending_replies_;
  }
  app.invoke(call->window, std::move(call->cmd), std::move(call->args),
             platform::Reply([this, &app, prefix](platform::ReplyMessage reply) {
               bool ok = reply.outcome == platform::ReplyMessage::Outcome::resolved;
               write_line(prefix + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":") + reply.json + "}");
               reply_sent(app);
             }));
}

}  // namespace ombrel::shell
