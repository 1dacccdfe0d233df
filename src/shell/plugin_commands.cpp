/*
 * Answers page calls that carry the plug-in prefix, from one static table that maps a bare command
 * name to its argument help and a lambda. invoke_plugin_command checks the permission, strips the
 * two prefixes, finds the entry, resolves the calling window and runs the lambda, whose Result
 * becomes the reply. window_command_list reads the same table, so help and dispatch cannot drift
 * apart. The lambdas share read_pair for sizes and positions, and scale_of to convert between
 * logical and physical units.
 */
#include "shell/plugin_commands.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "config/permissions.h"
#include "shell/command_call.h"

namespace ombrel::shell {

namespace {

using nlohmann::json;

using WindowCommand = std::function<Result<json>(CommandCall&, platform::Window&)>;

struct WindowEntry {
  std::string_view arguments;  // for the help, in its "KEY:KIND" form
  WindowCommand run;
};

// No monitor is an ordinary answer, null; a failed query has already left the lambda as an error
// through OMBREL_TRY.
json monitor_json(const std::optional<platform::Monitor>& monitor) {
  if (!monitor) return nullptr;
  return json{{"name", monitor->name},
              {"position", {{"x", monitor->position.x}, {"y", monitor->position.y}}},
              {"size", {{"width", monitor->size.width}, {"height", monitor->size.height}}},
              {"scale_factor", monitor->scale_factor}};
}

// A failed query, no monitor or a factor that is not positive all give 1.0, so set_size can divide
// by the result without meeting zero.
double scale_of(platform::Window& window) {
  auto monitor = window.current_monitor();
  if (monitor.ok() && monitor.value() && monitor.value()->scale_factor > 0)
    return monitor.value()->scale_factor;
  return 1.0;
}

// {"type": "Logical" | "Physical", <a>: number, <b>: number}; answers the two numbers and
// whether they are physical.
struct Pair {
  double a = 0, b = 0;
  bool physical = false;
};

Result<Pair> read_pair(CommandCall& call, const char* a, const char* b) {
  auto value = OMBREL_TRY(call.value("value"));
  auto invalid = [&](const std::string& why) {
    return make_error("invalid args `value` for command `" + call.command() + "`: " + why);
  };
  if (!value.is_object()) return invalid("expected an object");
  auto type = value.find("type");
  if (type == value.end() || !type->is_string() ||
      (*type != "Logical" && *type != "Physical"))
    return invalid("expected type Logical or Physical");
  auto first = value.find(a), second = value.find(b);
  if (first == value.end() || !first->is_number() || second == value.end() || !second->is_number())
    return invalid(std::string("expected numbers ") + a + " and " + b);
  Pair pair{first->get<double>(), second->get<double>(), *type == "Physical"};
  // A NaN would fail both range tests in clamp_i32 and reach its cast.
  if (!std::isfinite(pair.a) || !std::isfinite(pair.b)) return invalid("expected finite numbers");
  return pair;
}

// Saturates before rounding, because casting an out-of-range value would not keep it: 3e9 gives
// 2147483647. Halves round away from zero, so -10.5 gives -11.
std::int32_t clamp_i32(double v) {
  if (v >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::lround(v));
}

// Turns a call that yields no value into a command result: success resolves as JSON null.
Result<json> done(Status status) {
  if (!status.ok()) return std::move(status).error();
  return json(nullptr);
}

// Built on the first call and never changed, so iterators into it stay valid. std::less<> lets
// find take a string_view without building a string.
const std::map<std::string, WindowEntry, std::less<>>& window_commands() {
  static const std::map<std::string, WindowEntry, std::less<>> commands = {
      {"set_size",
       {R"(value:{"type":"Logical"|"Physical","width":NUMBER,"height":NUMBER})",
        [](CommandCall& call, platform::Window& w) -> Result<json> {
          auto size = OMBREL_TRY(read_pair(call, "width", "height"));
          // The window takes logical sizes, so physical ones are divided: 960 at scale 2.0 becomes
          // 480.
          double scale = size.physical ? scale_of(w) : 1.0;
          return done(w.set_size({size.a / scale, size.b / scale}));
        }}},
      {"set_position",
       {R"(value:{"type":"Logical"|"Physical","x":NUMBER,"y":NUMBER})",
        [](CommandCall& call, platform::Window& w) -> Result<json> {
          auto at = OMBREL_TRY(read_pair(call, "x", "y"));
          // Positions go the other way, since the window takes physical pixels: logical 100 at
          // scale 1.5 becomes 150.
          double scale = at.physical ? 1.0 : scale_of(w);
          return done(w.set_position({clamp_i32(at.a * scale), clamp_i32(at.b * scale)}));
        }}},
      {"outer_position",
       {"", [](CommandCall&, platform::Window& w) -> Result<json> {
          auto at = OMBREL_TRY(w.outer_position());
          return json{{"x", at.x}, {"y", at.y}};
        }}},
      {"outer_size",
       {"", [](CommandCall&, platform::Window& w) -> Result<json> {
          auto size = OMBREL_TRY(w.outer_size());
          return json{{"width", size.width}, {"height", size.height}};
        }}},
      {"set_always_on_top",
       {"value:boolean",
        [](CommandCall& call, platform::Window& w) -> Result<json> {
          bool on = OMBREL_TRY(call.boolean("value"));
          return done(w.set_stacking(on ? platform::Stacking::always_on_top : platform::Stacking::normal));
        }}},
      {"start_dragging", {"", [](CommandCall&, platform::Window& w) { return done(w.start_dragging()); }}},
      {"show", {"", [](CommandCall&, platform::Window& w) { return done(w.show()); }}},
      {"hide", {"", [](CommandCall&, platform::Window& w) { return done(w.hide()); }}},
      {"set_focus", {"", [](CommandCall&, platform::Window& w) { return done(w.focus()); }}},
      {"close", {"", [](CommandCall&, platform::Window& w) { return done(w.close()); }}},
      {"current_monitor",
       {"", [](CommandCall&, platform::Window& w) -> Result<json> {
          return monitor_json(OMBREL_TRY(w.current_monitor()));
        }}},
      {"primary_monitor",
       {"", [](CommandCall& call, platform::Window&) -> Result<json> {
          return monitor_json(OMBREL_TRY(call.app().primary_monitor()));
        }}},
  };
  return commands;
}

constexpr std::string_view kWindowPlugin = "window|";

}  // namespace

std::vector<ShellCommand> window_command_list() {
  std::vector<ShellCommand> list;
  for (const auto& [name, entry] : window_commands())
    list.push_back({std::string(kPluginPrefix) + std::string(kWindowPlugin) + name, entry.arguments});
  return list;
}

bool invoke_plugin_command(platform::App& app, const Clock& clock, platform::Invocation& invocation) {
  std::string_view key = invocation.command;
  if (key.substr(0, kPluginPrefix.size()) != kPluginPrefix) return false;
  // Moved out only after the prefix has matched, so a false return leaves the invocation whole for
  // another handler. From here on each path must answer the reply and return true.
  platform::Reply reply = std::move(invocation.reply);
  // Pages reach the native side only from the program's own scheme (the platform refuses the
  // rest), so every call that gets here comes from a local page.
  if (Status allowed = config::check_shell_command(config::program_permissions(), invocation.window,
                                                   config::PageOrigin::local, key);
      !allowed) {
    reply.reject(allowed.message());
    return true;
  }
  std::string_view rest = key.substr(kPluginPrefix.size());
  const auto& commands = window_commands();
  // "plugin:window|show" leaves "window|show" here and looks up "show". The prefix test must come
  // first: substr throws when its start lies past the end, as it would for a bare "plugin:".
  auto found = rest.substr(0, kWindowPlugin.size()) == kWindowPlugin
                   ? commands.find(rest.substr(kWindowPlugin.size()))
                   : commands.end();
  if (found == commands.end()) {
    reply.reject("Command " + std::string(key) + " not found");
    return true;
  }
  // The call gets the bare name, such as "set_size", which is what read_pair's errors quote.
  CommandCall call(app, clock, found->first, std::move(invocation.payload),
                   invocation.window);
  auto window = call.window();
  if (!window.ok()) {
    reply.reject(window.message());
    return true;
  }
  auto answer = found->second.run(call, window.value());
  // Text that is not valid UTF-8, in a monitor name for instance, gets replacement characters;
  // dump's default handler would throw instead.
  if (answer.ok())
    reply.resolve(answer->dump(-1, ' ', false, json::error_handler_t::replace));
  else
    reply.reject(answer.message());
  return true;
}

}  // namespace ombrel::shell
