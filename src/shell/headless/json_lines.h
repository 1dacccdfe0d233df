// The JSON-lines driver of `ombrel --headless`: standard input stands in for the pages and the
// user's clicks, standard output for what the pages would see.
//
//   in:  {"id": ANY, "cmd": NAME, "args": JSON, "window": "pet"|"settings"}  (args default {},
//        window default "pet")  ->  out: {"id": ANY, "ok": true, "value": REPLY}
//                                    or {"id": ANY, "ok": false, "error": TEXT}
//   in:  {"menu": ITEM_ID}  clicks that native menu item (an error line only when it cannot)
//   a line that is no such object (not JSON, not UTF-8) ->
//        {"id": null, "ok": false, "error": "a request is one JSON object per line"}
//   a line nested past kMaxRequestDepth ->
//        {"id": null, "ok": false, "error": "a request nests deeper than 130 levels"}
//   out: every event as {"event": NAME, "payload": JSON}, in emission order; of "chat-delta"
//        events that wait unread one after the other only the newest goes out
//   end of input: the program quits as the quit command does, once the replies still owed to
//        earlier lines have gone out (at most kEndOfInputGrace later), so a piped script gets
//        every answer.
//
// Lines are handled on the main thread, one at a time, in input order (read_request_line reads
// each); replies of task commands arrive when their task ends. Output lines go out through a
// LineWriter, each whole and flushed, replies and events in one order; a reader that stops
// reading holds up only a thread with a reply or a non-"chat-delta" event to write, and that
// only once kOutputQueueLines lines wait. Quitting ends the process once the lines written so far
// are out, with input still open.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/headless/headless_app.h"
#include "shell/headless/line_writer.h"

namespace ombrel::shell {

inline constexpr std::chrono::seconds kEndOfInputGrace{60};

class JsonLinesDriver {
 public:
  // Starts the writer of `out` on a thread of its own.
  explicit JsonLinesDriver(std::FILE* out);

  // Routes the app's events to the output and starts the reader of the file descriptor `in_fd`
  // on a thread of its own. It reads with read(2), never through a stdio stream, so that ending
  // the process never waits for a stream the reader holds.
  void attach(platform::headless::HeadlessApp& app, int in_fd);
  // Only routes the app's events to the output; lines then come through handle_line alone.
  void observe(platform::headless::HeadlessApp& app);

  // Handles one input line (main thread).
  void handle_line(platform::headless::HeadlessApp& app, std::string_view line);

  // Waits until the lines written so far are out, then writes no more, so that no line is torn
  // while the process ends.
  void seal() { writer_.seal(); }

 private:
  void write_line(std::string line) { writer_.write(LineKind::kept, std::move(line)); }
  void end_of_input(platform::headless::HeadlessApp& app);  // main thread
  void reply_sent(platform::headless::HeadlessApp& app);    // any thread

  LineWriter writer_;

  std::mutex pending_mutex_;
  int pending_replies_ = 0;  // invocations not yet answered
  bool input_ended_ = false;
};

}  // namespace ombrel::shell
