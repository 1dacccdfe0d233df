#include "shell/headless/json_lines.h"

#include <memory>
#include <thread>

#include "base/json_write.h"
#include "base/text.h"

namespace ombrel::shell {

namespace {

using nlohmann::json;

std::string text(const json& value) {
  return write_json(value, JsonStyle{JsonLayout::compact, JsonFloats::f64, JsonNonFinite::null});
}

std::string error_line(const json& id, const std::string& message) {
  return "{\"id\":" + text(id) + ",\"ok\":false,\"error\":" + text(json(message)) + "}";
}

// Reads one line of any length; false at the end of input.
bool read_line(std::FILE* in, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(in)) != EOF) {
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
}

}  // namespace

void JsonLinesDriver::write_line(const std::string& line) {
  std::lock_guard lock(out_mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void JsonLinesDriver::seal() {
  out_mutex_.lock();  // never unlocked: the process is ending
  std::fflush(out_);
}

void JsonLinesDriver::observe(platform::headless::HeadlessApp& app) {
  app.set_emit_observer([this](std::string_view event, const std::string& payload) {
    write_line("{\"event\":" + text(json(std::string(event))) + ",\"payload\":" + payload + "}");
  });
}

void JsonLinesDriver::attach(platform::headless::HeadlessApp& app, std::FILE* in) {
  observe(app);
  std::thread reader([this, &app, in] {
    std::string line;
    while (read_line(in, line)) {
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
  if (is_blank(line)) return;
  json request = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!request.is_object()) {
    write_line(error_line(nullptr, "a request is one JSON object per line"));
    return;
  }
  if (auto menu = request.find("menu"); menu != request.end()) {
    if (!menu->is_string()) {
      write_line("{\"menu\":" + text(*menu) + ",\"ok\":false,\"error\":\"a menu item id is a string\"}");
      return;
    }
    if (Status clicked = app.click_menu(menu->get<std::string>()); !clicked.ok())
      write_line("{\"menu\":" + text(*menu) + ",\"ok\":false,\"error\":" + text(json(clicked.message())) + "}");
    return;
  }
  json id = request.value("id", json(nullptr));
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    write_line(error_line(id, "a request needs \"cmd\", a command name"));
    return;
  }
  json args = request.value("args", json::object());
  json window = request.value("window", json("pet"));
  if (!window.is_string()) {
    write_line(error_line(id, "\"window\" is a window label"));
    return;
  }
  auto prefix = "{\"id\":" + text(id);
  {
    std::lock_guard lock(pending_mutex_);
    ++pending_replies_;
  }
  app.invoke(window.get<std::string>(), cmd->get<std::string>(), std::move(args),
             platform::Reply([this, &app, prefix](platform::ReplyMessage reply) {
               bool ok = reply.outcome == platform::ReplyMessage::Outcome::resolved;
               write_line(prefix + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":") + reply.json + "}");
               reply_sent(app);
             }));
}

}  // namespace ombrel::shell
